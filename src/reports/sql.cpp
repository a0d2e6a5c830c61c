#include "reports/sql.hpp"

#include "common/clock.hpp"
#include "common/text.hpp"
#include "store/ledger.hpp"
#include "store/ledger_periods.hpp"
#include "store/values.hpp"

#include <fmt/format.h>

#include <variant>

namespace kv::reports::sql {

namespace ledger = store::ledger;

namespace {

void append(store::Params& to, const store::Params& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// A column the driver reads as a number: NULL and text do not.
std::string is_number(std::string_view column) {
  return fmt::format("typeof({}) IN ('integer', 'real')", column);
}

// The ledger's lines with their headers; each line's part is joined in memory.
constexpr std::string_view kLines =
    " FROM sales_history h JOIN sales_items i ON i.sale_id = h.sale_id";

// The financial rows h of the current year (trimmed date ending with the year).
store::Statement financial_year_rows(const Today& t) {
  store::Statement year = ledger::ends_with_year(t.year);
  return {ledger::revenue_filter_financial() + " AND " + year.sql, std::move(year.params)};
}

}  // namespace

Today today() {
  const std::string d = today_mmddyyyy();
  return {d.substr(6), d.substr(0, 2)};
}

std::optional<std::vector<double>> read_numbers(store::RowReader& r) {
  std::vector<double> values;
  for (int i = 0; i < r.size(); ++i) values.push_back(r.number(i));
  return values;
}

// ---- Financial statements

store::Statement year_lines(const Today& t) {
  store::Statement rows = financial_year_rows(t);
  const std::string d = ledger::trimmed_sale_date();
  // Numbers come as SQLite's arithmetic reads them (text as its leading number), with a
  // bit per column saying whether it was stored as a number.
  rows.sql = "SELECT " + d + ", NULLIF(h.sale_date, " + d +
             "), h.invoice_number, h.tax_amount + 0, i.part_number, TRIM(UPPER(i.part_number)), "
             "i.quantity + 0, i.line_total + 0, i.rowid, (" +
             is_number("h.tax_amount") + ") + 2 * (" + is_number("i.quantity") + ") + 4 * (" +
             is_number("i.line_total") + ")" + std::string(kLines) + " WHERE " + rows.sql;
  return rows;
}

bool YearLine::in_month(std::string_view month) const {
  return date.size() > month.size() && date.substr(0, month.size()) == month &&
         date[month.size()] == '/';
}

int YearLine::month() const {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (date.size() < 2) return 0;
  if (digit(date[0]) && digit(date[1])) return (date[0] - '0') * 10 + (date[1] - '0');
  if (date[0] == '+' && digit(date[1])) return date[1] - '0';
  return 0;
}

namespace {

std::optional<double> optional_number(const store::Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return store::convertToFloat(v);
}

}  // namespace

bool for_each_year_line(store::Lease& conn, const Today& t, bool stock_type,
                        const std::function<void(const YearLine&)>& f, std::string& error) {
  auto costs = store::PartCosts::read(conn, error, stock_type);
  if (!costs) return false;
  auto c = conn.query(year_lines(t));
  std::string date, raw_date, number, part_number, key;
  while (c.next()) {
    const store::Row& row = c.row();
    YearLine l;
    date = row.text(0).value_or("");
    std::optional<std::string> raw = row.text(1);
    l.date = date;
    raw_date = raw ? std::move(*raw) : date;
    l.raw_date = raw_date;
    number = row.text(2).value_or("");
    l.number = number;
    l.tax = optional_number(row.value(3));
    std::optional<std::string> part = row.text(4);
    if (part) {
      part_number = std::move(*part);
      l.part_number = part_number;
    }
    key = row.text(5).value_or("");
    l.quantity = optional_number(row.value(6));
    l.line_total = optional_number(row.value(7));
    l.line = row.integer(8).value_or(0);
    const std::int64_t numbers = row.integer(9).value_or(0);
    l.tax_read = (numbers & 1) != 0;
    l.quantity_read = (numbers & 2) != 0;
    l.line_total_read = (numbers & 4) != 0;
    const std::size_t matched = part ? costs->each(key,
                                                   [&](const store::PartCost& p) {
                                                     l.part = &p;
                                                     f(l);
                                                   })
                                     : 0;
    if (matched == 0) {
      l.part = nullptr;
      f(l);
    }
  }
  if (!c.ok()) {
    error = c.error();
    return false;
  }
  return true;
}

store::Statement cash_takings(const Today& t) {
  store::Statement rows = financial_year_rows(t);
  rows.sql = "SELECT TOTAL(h.final_total) FROM sales_history h WHERE " + rows.sql +
             " AND IFNULL(h.sale_type, '') != '2'";
  return rows;
}

store::Statement receivables_as_real() {
  return {"SELECT IFNULL(SUM(CAST(account_balance AS REAL)), 0) FROM customers", {}};
}

store::Statement receivables() {
  return {"SELECT COALESCE(SUM(account_balance), 0) FROM customers", {}};
}

// ---- Analysis reports

store::Statement customer_sales(const Today& t) {
  const store::Statement month = ledger::begins_with_month(t.month, "h.sale_date");
  const store::Statement year = ledger::year_condition(t.year);
  store::Statement q;
  q.sql = fmt::format(
      "SELECT TRIM(UPPER(h.customer_id)), TOTAL(h.final_total), "
      "TOTAL(CASE WHEN {} THEN h.final_total END) FROM sales_history h WHERE {} AND {} "
      "AND h.customer_id IS NOT NULL AND {} GROUP BY TRIM(UPPER(h.customer_id))",
      month.sql, ledger::revenue_filter_no_status(), year.sql, is_number("h.final_total"));
  append(q.params, month.params);
  append(q.params, year.params);
  return q;
}

std::optional<CustomerSales> read_customer_sales(store::RowReader& r) {
  return CustomerSales{r.text(0), r.number(1), r.number(2)};
}

namespace {

// The first non-NULL of the candidate columns the table has, keeping its type.
std::string first_present(const store::ColumnSet& cols,
                          std::initializer_list<std::string_view> candidates) {
  std::string terms;
  for (std::string_view c : candidates) {
    if (!cols.contains(c)) continue;
    terms += store::quote_identifier(c) + ", ";
  }
  return terms.empty() ? "NULL" : "COALESCE(" + terms + "NULL)";
}

}  // namespace

store::Statement customer_contacts(const store::ColumnSet& cols) {
  std::string non_finite;
  for (const std::string& c : cols.names()) {
    const std::string q = store::quote_identifier(c);
    non_finite += fmt::format(" OR (typeof({0}) = 'real' AND {0} IN (9e999, -9e999))", q);
  }
  return {fmt::format("SELECT {}, {}, {} FROM customers WHERE NOT (0{})",
                      first_present(cols, {"customer_id", "id", "cust_id"}),
                      first_present(cols, {"name", "customer_name", "cust_name"}),
                      first_present(cols, {"phone1", "phone", "cust_phone"}), non_finite),
          {}};
}

std::optional<CustomerContact> read_customer_contact(store::RowReader& r) {
  return CustomerContact{trim(r.nullable_text(0)), trim(r.nullable_text(1)),
                         trim(r.nullable_text(2))};
}

namespace {

// A parts column read as a real number: 0.0 when NULL or the empty text.
std::string real_of(std::string_view column) {
  return fmt::format("CAST(COALESCE(NULLIF({}, ''), 0.0) AS REAL)", column);
}

void add_source(store::Statement& q, const std::string& source) {
  if (source.empty()) return;
  q.sql += " AND TRIM(UPPER(source)) = ?";
  q.params.push_back(source);
}

}  // namespace

store::Statement stock_on_hand(const std::string& source, const std::string& type) {
  store::Statement q{
      "SELECT COALESCE(part_number, ''), COALESCE(description, ''), COALESCE(source, ''), " +
          real_of("quantity_on_hand") + ", " + real_of("cost") +
          ", COALESCE(NULLIF(TRIM(last_sale_date), ''), 'NEVER') FROM parts WHERE " +
          real_of("quantity_on_hand") + " > 0",
      {}};
  if (!type.empty()) {
    q.sql += " AND COALESCE(NULLIF(stock_type, ''), 'ST') = ?";
    q.params.push_back(type);
  }
  add_source(q, source);
  q.sql += " ORDER BY source, part_number";
  return q;
}

std::optional<PSAReportRow> read_stock_row(store::RowReader& r) {
  PSAReportRow row;
  row.part_number = r.text(0);
  row.description = r.text(1);
  row.source = r.text(2);
  row.qty = r.number(3);
  row.cost = r.number(4);
  row.extended = row.qty * row.cost;
  row.last_sale_date = r.text(5);
  return row;
}

store::Statement fast_movers(const std::string& source) {
  store::Statement q{
      "SELECT COALESCE(part_number, ''), COALESCE(description, ''), COALESCE(source, ''), " +
          real_of("quantity_on_hand") + ", " + real_of("cost") + ", " + real_of("ytd_sales") +
          " FROM parts WHERE " + real_of("ytd_sales") + " > 0",
      {}};
  add_source(q, source);
  q.sql += " ORDER BY " + real_of("ytd_sales") + " DESC LIMIT 25";
  return q;
}

std::optional<json::SortedObject> read_fast_mover(store::RowReader& r) {
  json::SortedObject row;
  row["part_number"] = r.text(0);
  row["description"] = r.text(1);
  row["source"] = r.text(2);
  row["qty"] = r.number(3);
  row["cost"] = r.number(4);
  row["ytd_sales"] = r.number(5);
  return row;
}

}  // namespace kv::reports::sql
