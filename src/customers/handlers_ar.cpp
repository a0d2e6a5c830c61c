// /api/ar-balances: the accounts receivable list.
#include "common/log.hpp"
#include "customers/customer_view.hpp"
#include "customers/handlers.hpp"
#include "store/db.hpp"
#include "store/values.hpp"

#include <string>

namespace kv::customers {

namespace {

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

http::Response handleARBalances(const http::Request& /*req*/) {
  auto conn = store::db()->acquire();
  auto c = conn.query("SELECT * FROM customers");
  json::array owing;
  while (c.next()) {
    const store::RowMap row = c.row().map();
    const double balance =
        store::coalesceFloat(row, {"account_balance", "balance", "acct_balance"});
    if (!(balance > kOwingThreshold)) continue;
    json::Map r = customer_view(row);
    if (r["name"].as_string().empty()) r["name"] = "UNKNOWN";
    if (r["phone1"].as_string().empty()) r["phone1"] = "---";
    const std::string last_sale =
        date_only(store::coalesceString(row, {"last_sale_date", "last_sale", "last_payment"}));
    r["customer_name"] = r["name"];
    r["phone"] = r["phone1"];
    r["account_balance"] = balance;
    r["balance"] = balance;
    r["last_sale_date"] = json::value(last_sale);
    r["last_payment"] = json::value(last_sale);
    owing.push_back(json::to_object(r));
  }
  if (!c.ok()) {
    logf(">> ARBAL QUERY ERROR: {}", c.error());
    return http::empty_list();
  }
  return http::json_reply(owing);
}

}  // namespace kv::customers
