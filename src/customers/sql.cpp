#include "customers/sql.hpp"

#include "common/text.hpp"
#include "customers/customer_view.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/ledger_periods.hpp"
#include "store/values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kv::customers::sql {

namespace {

// cust_name too: takeover tables keep the account name there.
constexpr std::array<std::string_view, 7> kSearchable = {
    "name", "customer_name", "cust_name", "phone1", "phone2", "phone", "cust_phone"};

// Balances this small are rounding left over from paid accounts.
constexpr double kOwingThreshold = 0.001;

// The date part of a last-sale text: before a "T" (ISO date and time), else at most the
// ten bytes of MM/DD/YYYY.
std::string date_only(std::string text) {
  const auto t = text.find('T');
  if (t != std::string::npos) return text.substr(0, t);
  if (text.size() > 10) text.resize(10);
  return text;
}

}  // namespace

std::string customer_match(std::string_view key) {
  return ledger::key_match(key);
}

store::Statement find_customer(std::string_view key, const std::string& id) {
  return {"SELECT * FROM customers WHERE " + customer_match(key), {id}};
}

store::Statement customer_exists(std::string_view key, const std::string& id) {
  return {"SELECT 1 FROM customers WHERE " + customer_match(key), {id}};
}

store::Statement delete_customer(std::string_view key, const std::string& id) {
  return {"DELETE FROM customers WHERE " + customer_match(key), {id}};
}

store::Statement next_account_number(std::string_view key) {
  return {"SELECT IFNULL(MAX(CAST(" + store::quote_identifier(key) +
              " AS INTEGER)), 1000) + 1 FROM customers",
          {}};
}

std::optional<store::Statement> customer_search(const store::ColumnSet& columns,
                                                const std::string& text) {
  if (text.empty()) return store::Statement{"SELECT * FROM customers ORDER BY name ASC", {}};
  store::Statement q;
  std::string conditions;
  for (const std::string& name : columns.names()) {
    if (std::find(kSearchable.begin(), kSearchable.end(), name) == kSearchable.end()) continue;
    if (!conditions.empty()) conditions += " OR ";
    conditions += store::quote_identifier(name) + " LIKE '%' || ? || '%'";
    q.params.push_back(text);
  }
  if (conditions.empty()) return std::nullopt;
  q.sql = "SELECT * FROM customers WHERE " + conditions + " LIMIT 50";
  return q;
}

std::optional<json::SortedObject> read_customer_view(store::RowReader& r) {
  return customer_view(r.map());
}

// The IN list (the id itself and the ids of the accounts so named) only narrows the
// ledger to rows the condition after it can accept, so the kv_ indexes serve the lookup
// instead of a scan of every ledger row joined to its customer.
store::Statement customer_history(std::string_view key, const std::string& id) {
  return {
      fmt::format("SELECT COALESCE(NULLIF(TRIM(h.invoice_number), ''), '{}'), "
                  "COALESCE(NULLIF(TRIM(h.sale_date), ''), 'UNKNOWN'), IFNULL(h.final_total, 0.0) "
                  "FROM sales_history h{} WHERE TRIM(UPPER(h.customer_id)) IN (SELECT "
                  "TRIM(UPPER(?)) UNION ALL SELECT {} "
                  "FROM customers c WHERE TRIM(UPPER(c.name)) = TRIM(UPPER(?))) "
                  "AND (TRIM(UPPER(h.customer_id)) = TRIM(UPPER(?)) OR TRIM(UPPER(c.name)) = "
                  "TRIM(UPPER(?))) AND {} ORDER BY {} LIMIT 100",
                  ledger::kMaintNumber, ledger::join_customer(key), ledger::key_expr(key, "c"),
                  ledger::not_held_or_opening("h.invoice_number"),
                  // The invoice number only makes the order within a day repeatable.
                  ledger::newest_first("h.sale_date") + ", h.invoice_number DESC"),
      {id, id, id, id}};
}

store::Statement all_customers() {
  return {"SELECT * FROM customers", {}};
}

double account_balance(const store::RowMap& row) {
  return store::coalesceFloat(row, {"account_balance", "balance", "acct_balance"});
}

std::optional<double> read_account_balance(store::RowReader& r) {
  return account_balance(r.map());
}

std::optional<json::SortedObject> read_receivable(store::RowReader& r) {
  const store::RowMap row = r.map();
  const double balance = account_balance(row);
  if (!(balance > kOwingThreshold)) return std::nullopt;
  json::SortedObject view = customer_view(row);
  if (view["name"].as_string().empty()) view["name"] = "UNKNOWN";
  if (view["phone1"].as_string().empty()) view["phone1"] = "---";
  const std::string last_sale =
      date_only(store::coalesceString(row, {"last_sale_date", "last_sale", "last_payment"}));
  view["customer_name"] = view["name"];
  view["phone"] = view["phone1"];
  view["account_balance"] = balance;
  view["balance"] = balance;
  view["last_sale_date"] = json::value(last_sale);
  view["last_payment"] = json::value(last_sale);
  return view;
}

}  // namespace kv::customers::sql
