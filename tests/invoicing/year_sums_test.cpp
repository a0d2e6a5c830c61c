// The daily report's year figures, carried forward over the sales since they were taken,
// give the very bytes the whole statements give; any other change has them taken afresh.
#include "common/clock.hpp"
#include "invoicing/fixture.hpp"

#include <fmt/format.h>

namespace kv::test::invoicing {
namespace {

// Figures whose sums depend on the order they are added in: near 1e12 doubles lie 1.2e-4
// apart, so 1e12 + 5e-5 + 5e-5 is 1e12, while 5e-5 + 5e-5 + 1e12 is not.
void seed_year(TestDb& db) {
  takeover_schema(db, {.extra_parts = "stock_type TEXT"});
  const std::string year = today_mmddyyyy().substr(6);
  db.exec(fmt::format(R"(
INSERT INTO parts (part_number, description, quantity_on_hand, cost) VALUES
  ('AA', 'A', 10, 0.1), ('MM', 'M', 10, 0.7), ('ZZ', 'Z', 10, 1e12);
INSERT INTO customers (customer_id, name) VALUES ('C100', 'JANE SMITH');
INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total,
  tax_amount, status, subtotal, labor_charges, delivery_charges) VALUES
  ('SAL-1', '4001', '01/02/{0}', 'C100', 0.5, 0.1, 'COMPLETED', 0.5, 0.3, 0.2),
  ('SAL-2', '4002', '01/03/{0}', 'C100', 0.7, 0.2, 'COMPLETED', 0.7, 0.1, 0.7);
INSERT INTO sales_items (sale_id, part_number, description, quantity, sell_price, line_total)
VALUES ('SAL-1', 'MM', 'M', 1, 0.5, 0.5), ('SAL-2', 'AA', 'A', 3, 0.7, 0.7);
)",
                      year));
}

// A sale of today whose lines were entered out of part order.
constexpr std::string_view kSale = R"({"status": "COMPLETED", "customer_id": "C100",
  "subtotal": 0.00005, "labor_charges": 0.00005, "delivery_charges": 0.00005,
  "tax_amount": 0.00005, "total_amount": 0.00005, "items": [
    {"part_number": "ZZ", "description": "Z", "qty": 1, "unit_price": 1e12, "line_total": 1e12},
    {"part_number": "AA", "description": "A", "qty": 1, "unit_price": 1, "line_total": 0.00005},
    {"part_number": "MM", "description": "M", "qty": 1, "unit_price": 1, "line_total": 0.00005}]})";
constexpr std::string_view kSmallSale = R"({"status": "COMPLETED", "customer_id": "C100",
  "subtotal": 0.3, "labor_charges": 0.1, "delivery_charges": 0, "tax_amount": 0.2,
  "total_amount": 0.6, "items": [
    {"part_number": "MM", "description": "M", "qty": 2, "unit_price": 0.1, "line_total": 0.2},
    {"part_number": "AA", "description": "A", "qty": 1, "unit_price": 0.1, "line_total": 0.1}]})";

TEST(DailyYearFigures, CarriedForwardGiveTheWholeStatementsBytes) {
  TestServer s(seeded(seed_year));
  TestDb& db = s.db();
  const std::string year = today_mmddyyyy().substr(6);
  const std::string today = today_mmddyyyy();
  auto daily = [&] {
    auto r = s.get("/api/reports/daily");
    EXPECT_EQ(r.status, 200);
    return r.body;
  };
  // A rewrite of nothing has every figure taken from the whole statements.
  auto taken_whole = [&] {
    db.exec("UPDATE sales_history SET status = status WHERE sale_id = 'SAL-1'");
    return daily();
  };
  auto post = [&](std::string_view body) {
    auto r = s.post("/api/invoice/psi", body);
    ASSERT_EQ(r.status, 200) << r.body;
  };
  const std::string before = daily();

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"a sale", [&] { post(kSale); }},
      {"two sales", [&] { post(kSmallSale), post(kSale); }},
      {"a sale written by another program",
       [&] {
         db.exec(fmt::format(
             "INSERT INTO sales_history (sale_id, invoice_number, sale_date, final_total, "
             "tax_amount, status, labor_charges, delivery_charges) VALUES "
             "('EXT-1', '9001', '{}', 0.00005, 0.3, 'COMPLETED', 1, 0.1); "
             "INSERT INTO sales_items (sale_id, part_number, quantity, line_total) VALUES "
             "('EXT-1', 'AA', 1, 0.00005), ('EXT-1', 'ZZ', 1, 1e12)",
             today));
       }},
      // The year's walk reaches this header after today's: a sale of today is no longer
      // at the walk's end.
      {"a sale after one dated later in the year",
       [&] {
         db.exec(fmt::format(
             "INSERT INTO sales_history (sale_id, invoice_number, sale_date, final_total, "
             "tax_amount, status, labor_charges, delivery_charges) VALUES "
             "('LATE-1', '9900', '12/31/{}', 1e12, 1e12, 'COMPLETED', 1e12, 1e12)",
             year));
         daily();
         post(kSale);
         post(kSale);
       }},
      {"a line added to an old sale",
       [&] {
         db.exec(
             "INSERT INTO sales_items (sale_id, part_number, quantity, line_total) VALUES "
             "('SAL-1', 'AA', 1, 1)");
       }},
      {"a line deleted",
       [&] { db.exec("DELETE FROM sales_items WHERE sale_id = 'SAL-1' AND part_number = 'MM'"); }},
      {"a sale voided",
       [&] { db.exec("UPDATE sales_history SET status = 'CANCELLED' WHERE sale_id = 'SAL-2'"); }},
      {"a sale replaced",
       [&] {
         db.exec(
             "DELETE FROM sales_items WHERE sale_id = 'EXT-1'; "
             "DELETE FROM sales_history WHERE sale_id = 'EXT-1'; "
             "INSERT INTO sales_history (sale_id, invoice_number, sale_date, final_total, "
             "tax_amount, status) SELECT 'EXT-1', '9001', sale_date, 2, 0.7, 'COMPLETED' "
             "FROM sales_history WHERE sale_id = 'SAL-1'");
       }},
      {"a part's cost changed",
       [&] { db.exec("UPDATE parts SET cost = 0.3 WHERE part_number = 'ZZ'"); }},
      {"a part added that old lines name",
       [&] {
         post(kSmallSale);
         daily();
         db.exec("INSERT INTO parts (part_number, cost) VALUES ('zz ', 2)");
       }},
  };
  std::string last = before;
  for (const Step& step : steps) {
    step.change();
    const std::string carried = daily();
    EXPECT_EQ(carried, taken_whole()) << step.what;
    EXPECT_NE(carried, last) << step.what;
    last = carried;
  }
}

// A taken-over ledger whose line numbers compare without case: its lines' index holds
// them in that order, and the added lines are summed in it too.
TEST(DailyYearFigures, LinesOfAnotherCollationKeepTheirIndexOrder) {
  TestServer s(seeded([](TestDb& db) {
    seed_year(db);
    db.exec(
        "CREATE TABLE lines_nocase (item_id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id TEXT, "
        "part_number TEXT COLLATE NOCASE, description TEXT, quantity REAL, sell_price REAL, "
        "line_total REAL); "
        "INSERT INTO lines_nocase (sale_id, part_number, description, quantity, sell_price, "
        "line_total) SELECT sale_id, part_number, description, quantity, sell_price, line_total "
        "FROM sales_items ORDER BY rowid; "
        "DROP TABLE sales_items; ALTER TABLE lines_nocase RENAME TO sales_items;");
  }));
  TestDb& db = s.db();
  auto daily = [&] { return s.get("/api/reports/daily").body; };
  daily();
  // In byte order C, a, b; without case a, b, C.
  db.exec(fmt::format(
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, final_total, status) "
      "VALUES ('EXT-1', '9001', '{}', 1, 'COMPLETED'); "
      "INSERT INTO sales_items (sale_id, part_number, quantity, line_total) VALUES "
      "('EXT-1', 'b', 1, 0.00005), ('EXT-1', 'C', 1, 1e12), ('EXT-1', 'a', 1, 0.00005)",
      today_mmddyyyy()));
  const std::string carried = daily();
  db.exec("UPDATE sales_history SET status = status WHERE sale_id = 'SAL-1'");
  EXPECT_EQ(carried, daily());
}

}  // namespace
}  // namespace kv::test::invoicing
