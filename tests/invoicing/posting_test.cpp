// Posting and storing invoices through /api/invoice/psi.
#include "common/clock.hpp"
#include "invoicing/fixture.hpp"
#include "support/triggers.hpp"

#include <fmt/format.h>
#include <chrono>
#include <set>
#include <thread>

namespace kv::test::invoicing {
namespace {

// Builds the schema, then seeds two parts and two customers. FILTER-2 has a NULL stock, and the
// customer keyed by a single space has to stay untouched by sales whose customer id is blank.
void seed_masters(TestDb& db) {
  takeover_schema(db);
  db.exec(
      "INSERT INTO parts (part_number, description, quantity_on_hand, cost) VALUES "
      "('BLADE-1', 'MOWER BLADE', 10, 4.5), ('FILTER-2', 'AIR FILTER', NULL, 2.0);"
      "INSERT INTO customers (customer_id, name, phone1) VALUES "
      "('C100', 'JANE SMITH', '555-0100'), (' ', 'BLANK KEY ROW', '');");
}

// Most tests below start from these masters, so each begins with 10 blades on hand, a NULL filter
// stock and zero customer totals.
TestServerOptions masters() {
  return seeded(seed_masters);
}

// A 200 reply yields its invoice_id; any other reply yields the raw body. A failed post then shows
// its error text in the comparison that follows, instead of being parsed as JSON.
std::string number_of(const HttpResponse& r) {
  return r.status == 200 ? std::string(parse(r).at("invoice_id").as_string()) : r.body;
}

// Three lines (one of them a manual line not in the master), labour 0, delivery 45.5.
constexpr std::string_view kSale = R"({
  "status": "COMPLETED", "customer_id": " c100 ", "customer_name": " jane smith ",
  "sale_type": "2", "make": "HUSQVARNA", "model": "YTH24", "work_desc": "BLADES",
  "salesman": "AL", "po_number": "PO-9", "ship_via": "TRUCK",
  "subtotal": 100, "labor_charges": 0, "delivery_charges": 45.5, "tax_amount": 6,
  "total_amount": 151.5,
  "items": [
    {"part_number": " blade-1 ", "description": "MOWER BLADE", "qty": 2, "unit_price": 20, "line_total": 40},
    {"part_number": "filter-2", "description": "AIR FILTER", "qty": 3, "unit_price": 10, "line_total": 30},
    {"part_number": "MISC", "description": "SHOP SUPPLIES", "qty": 1, "unit_price": 30, "line_total": 30}
  ]})";

// Posts kSale to an empty ledger and checks every table it touches. With no counter row and no
// ledger rows, the number handed out is 5001.
TEST(InvoicePosting, PostsHeaderLinesStockAndCustomer) {
  TestServer s(masters());
  auto r = s.post("/api/invoice/psi", kSale);
  ASSERT_EQ(r.status, 200) << r.body;
  // The reply is compared byte for byte, so key order and the trailing newline are part of the
  // contract.
  EXPECT_EQ(r.body, "{\"invoice_id\":\"5001\",\"success\":true}\n");
  EXPECT_EQ(r.header("Content-Type"), "application/json");

  TestDb& db = s.db();
  const std::string today = today_mmddyyyy();
  auto header = db.rows(
      "SELECT substr(sale_id, 1, 4), length(sale_id), sale_date, customer_id, final_total, status, "
      "make, sale_type, subtotal, labor_charges, delivery_charges, tax_amount "
      "FROM sales_history WHERE invoice_number = '5001'");
  // Only the SAL- prefix and the total length of 23 characters are checked, because the rest of
  // the sale id is not fixed by the request.
  ASSERT_EQ(header.size(), 1u);
  EXPECT_EQ(header[0][0], "SAL-");
  EXPECT_EQ(header[0][1], "23");
  EXPECT_EQ(header[0][2], today);
  // The request's " c100 " is trimmed and upper-cased to reach the master key C100. Part numbers
  // such as " blade-1 " are handled the same way below.
  EXPECT_EQ(header[0][3], "C100");
  // This equals the request's total_amount: subtotal 100 + labour 0 + delivery 45.5 + tax 6 =
  // 151.5.
  EXPECT_EQ(header[0][4], "151.5");
  EXPECT_EQ(header[0][5], "COMPLETED");
  EXPECT_EQ(header[0][6], "HUSQVARNA");
  EXPECT_EQ(header[0][7], "2");
  // Index 10 is delivery_charges in the SELECT list above.
  EXPECT_EQ(header[0][10], "45.5");

  // Request lines in order, then the delivery line only (no labour charge).
  auto lines = db.rows(
      "SELECT part_number, description, quantity, sell_price, line_total FROM sales_items "
      "WHERE sale_id = (SELECT sale_id FROM sales_history WHERE invoice_number = '5001') "
      "ORDER BY item_id");
  // There are three request lines plus one system line. Labour is 0 and adds no line; delivery
  // 45.5 adds a single SYS:DELIVERY line at quantity 1.0.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0][0], "BLADE-1");
  EXPECT_EQ(lines[1][0], "FILTER-2");
  EXPECT_EQ(lines[2][0], "MISC");
  // The whole row is compared as optional strings, so a NULL in any column would fail against the
  // expected text.
  EXPECT_EQ(lines[3],
            (std::vector<std::optional<std::string>>{
                "SYS:DELIVERY", "PICKUP/DELIVERY TRANSPORTATION CHARGE", "1.0", "45.5", "45.5"}));

  // Stock: 10 - 2; NULL - 3 = -3 with old_on_hand 0; units sold this year.
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 8);
  EXPECT_EQ(num(db, "SELECT old_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 10);
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'FILTER-2'"), -3);
  EXPECT_EQ(num(db, "SELECT old_on_hand FROM parts WHERE part_number = 'FILTER-2'"), 0);
  // On a part, ytd_sales counts units sold (3 filters). On a customer it counts money (151.5).
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM parts WHERE part_number = 'FILTER-2'"), 3);
  auto stamp = db.rows(
      "SELECT last_sale_date, last_invoice, customer_name FROM parts WHERE part_number = "
      "'BLADE-1'");
  // The part is stamped with today's date, the invoice number and the request's customer_name, "
  // jane smith " trimmed and upper-cased.
  EXPECT_EQ(stamp[0], (std::vector<std::optional<std::string>>{today, "5001", "JANE SMITH"}));

  // The customer: money sold, last sale, and the account charge of sale type "2"; the
  // row with a blank key is not the cash customer and is left alone.
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM customers WHERE customer_id = 'C100'"), 151.5);
  // The balance grows by the total because sale_type is "2"; ReturnsAndSaleTypes shows other types
  // leave it at 0.
  EXPECT_EQ(num(db, "SELECT account_balance FROM customers WHERE customer_id = 'C100'"), 151.5);
  EXPECT_EQ(text(db, "SELECT last_invoice FROM customers WHERE customer_id = 'C100'"), "5001");
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM customers WHERE customer_id = ' '"), 0);
  // The counter row holds the next number to hand out, one past the invoice just posted.
  EXPECT_EQ(text(db, "SELECT value FROM system_config WHERE key = 'next_invoice_number'"), "5002");
}

// Status is matched exactly. Lower case, a leading space and an empty string all post as
// COMPLETED. Each of those takes the next number, 5001 to 5003, and takes one more blade from
// stock.
TEST(InvoicePosting, OnlyExactStoredStatusStores) {
  TestServer s(masters());
  TestDb& db = s.db();
  struct Case {
    const char* status;
    bool stores;
  } cases[] = {{"stored", false}, {" STORED", false}, {"", false}, {"STORED", true}};
  int posted = 0;
  for (const Case& c : cases) {
    // Braces are doubled so that fmt emits literal JSON braces around the one substituted status.
    auto r = s.post("/api/invoice/psi",
                    fmt::format(R"({{"status":"{}","customer_id":"C100","total_amount":10,
                      "labor_charges":25,"items":[{{"part_number":"BLADE-1","qty":1}}]}})",
                                c.status));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string number = number_of(r);
    const std::string where = " FROM sales_history WHERE invoice_number = '" + number + "'";
    if (c.stores) {
      // A held number is "S-" plus five digits, 7 characters, and is not drawn from the posting
      // counter.
      EXPECT_TRUE(number.size() == 7 && number.rfind("S-", 0) == 0) << number;
      EXPECT_EQ(text(db, "SELECT status" + where), "STORED");
      EXPECT_EQ(text(db, "SELECT substr(sale_id, 1, 4)" + where), "STR-");
      // A stored invoice carries its labour line too, and moves nothing.
      EXPECT_EQ(text(db,
                     "SELECT COUNT(*) FROM sales_items WHERE part_number = 'SYS:LABOR' AND "
                     "sale_id = (SELECT sale_id" +
                         where + ")"),
                "1");
    } else {
      ++posted;
      EXPECT_EQ(number, std::to_string(5000 + posted)) << c.status;
      EXPECT_EQ(text(db, "SELECT status" + where), "COMPLETED");
    }
    // This check runs after every case. Storing moves no stock, so the expected value depends only
    // on how many cases posted.
    EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"),
              10 - posted)
        << c.status;
    // Storing leaves the counter alone: after the STORED case it still reads 5004.
    EXPECT_EQ(text(db, "SELECT value FROM system_config WHERE key = 'next_invoice_number'"),
              std::to_string(5001 + posted));
  }
}

// The next number is the counter's digits, e.g. "INV-5123" or " 5123 " gives 5123. With ledger
// rows 5001..5010 present, a counter that is unreadable, absent, already held by the ledger,
// negative or out of range gives 5011, one past the largest posted number. A free number such as
// 17 is used as given. With no ledger rows, an unreadable or out-of-range counter falls back to
// 5001.
TEST(InvoicePosting, NumberFromCounterOrLedger) {
  struct Case {
    const char* name;
    std::optional<std::string> counter;
    bool ledger_rows;
    const char* number;
    const char* next;
  } cases[] = {
      {"prefixed", "INV-5123", false, "5123", "5124"},
      {"plain", " 5123 ", false, "5123", "5124"},
      {"unreadable", "abc", false, "5001", "5002"},
      {"empty counter uses the ledger", "", true, "5011", "5012"},
      {"no counter uses the ledger", std::nullopt, true, "5011", "5012"},
      // A number the ledger holds is never handed out again, whatever the counter says.
      {"unreadable over a ledger holding 5001", "abc", true, "5011", "5012"},
      {"lowered", "5003", true, "5011", "5012"},
      {"lowered below the ledger", "17", true, "17", "18"},
      {"largest", "9223372036854775807", true, "5011", "5012"},
      {"beyond the series", "1000000000", false, "5001", "5002"},
      {"negative", "-4", true, "5011", "5012"},
  };
  for (const Case& c : cases) {
    // A fresh server and database per case, so no counter or ledger row leaks from one case into
    // the next.
    TestServer s(seeded([&](TestDb& db) {
      takeover_schema(db);
      // The table is created here so the counter row can be seeded; it is left empty for the case
      // with no counter.
      db.exec("CREATE TABLE system_config (key TEXT PRIMARY KEY, value TEXT)");
      if (c.counter)
        db.exec("INSERT INTO system_config VALUES ('next_invoice_number', '" + *c.counter + "')");
      if (!c.ledger_rows) return;
      // Posted 5001..5010, and numbers of other series that must not count.
      for (int n = 5001; n <= 5010; ++n)
        db.exec(
            fmt::format("INSERT INTO sales_history (sale_id, invoice_number) VALUES "
                        "('SAL-{0}', '{0}')",
                        n));
      // None of these is a plain number in the posted series. The expected 5011 shows none of them
      // is taken as the ledger's highest number.
      db.exec(
          "INSERT INTO sales_history (sale_id, invoice_number, status) VALUES "
          "('STR-1', 'S-99999', 'STORED'), ('WEB-1', 'W-9000', 'PENDING'), "
          "('MNT-1', 'MAINT', NULL), ('RCV-1', 'RCV-PO7', NULL)");
    }));
    // A posting with no items and no customer still takes a number and advances the counter.
    auto r = s.post("/api/invoice/psi", R"({"status":"COMPLETED","total_amount":1})");
    ASSERT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(number_of(r), c.number) << c.name;
    // In every case the counter ends one past the number handed out.
    EXPECT_EQ(text(s.db(), "SELECT value FROM system_config WHERE key = 'next_invoice_number'"),
              c.next)
        << c.name;
  }
}

// Adds a held invoice S-00042, with sale id STR-1, a total of 50 and a blade line plus a labour
// line. Its rows are inserted directly, so BLADE-1 stock stays at 10.
void seed_stored(TestDb& db) {
  seed_masters(db);
  db.exec(
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, "
      "status) VALUES ('STR-1', 'S-00042', '01/02/2025', 'C100', 50, 'STORED');"
      "INSERT INTO sales_items (sale_id, part_number, quantity, line_total) VALUES "
      "('STR-1', 'BLADE-1', 1, 20), ('STR-1', 'SYS:LABOR', 1, 30);");
}

// Two servers from the same seed. Posting a recalled held invoice consumes it under a new number;
// storing it again rewrites it under its own number.
TEST(InvoicePosting, RecalledStoredInvoiceIsPostedOrStoredAgain) {
  {
    TestServer s(seeded(seed_stored));
    auto r = s.post("/api/invoice/psi", R"({"invoice_id":"S-00042","status":"COMPLETED",
      "customer_id":"C100","total_amount":50,"items":[{"part_number":"BLADE-1","qty":1}]})");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(number_of(r), "5001");
    TestDb& db = s.db();
    // The held header and both of its lines are removed, so the held invoice cannot be recalled
    // again. Stock falls from 10 to 9 for the one blade posted.
    EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_history WHERE invoice_number = 'S-00042'"), "0");
    EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_items WHERE sale_id = 'STR-1'"), "0");
    EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 9);
  }
  {
    TestServer s(seeded(seed_stored));
    auto r = s.post("/api/invoice/psi", R"({"invoice_id":"S-00042","status":"STORED",
      "customer_id":"C100","total_amount":70,"items":[{"part_number":"FILTER-2","qty":4}]})");
    ASSERT_EQ(r.status, 200);
    // Storing keeps the held number and replaces its contents: one FILTER-2 line instead of two
    // lines, and the new total.
    EXPECT_EQ(number_of(r), "S-00042");
    TestDb& db = s.db();
    auto rows = db.rows(
        "SELECT h.final_total, i.part_number FROM sales_history h JOIN sales_items i "
        "ON i.sale_id = h.sale_id WHERE h.invoice_number = 'S-00042'");
    ASSERT_EQ(rows.size(), 1u);
    // The header carries the request's total, which reads back as the real 70.0.
    EXPECT_EQ(rows[0][0], "70.0");
    EXPECT_EQ(rows[0][1], "FILTER-2");
    // Neither the 4 filters nor the old blade line moved stock, and no counter row was created.
    EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 10);
    EXPECT_FALSE(db.scalar("SELECT value FROM system_config WHERE key = 'next_invoice_number'"));
  }
}

// Two counters recalled the same held invoice: the second post (or store) finds it gone
// and is refused, naming the invoice it became, with nothing written.
TEST(InvoicePosting, HeldInvoicePostsOnce) {
  // The seed holds S-00042. The first recall posts it as 5001 with sale type "2", charging C100
  // the total of 50.
  TestServer s(seeded(seed_stored));
  const std::string recall = R"({"invoice_id":"S-00042","status":"COMPLETED",
      "customer_id":"C100","sale_type":"2","total_amount":50,
      "items":[{"part_number":"BLADE-1","qty":1}]})";
  auto first = s.post("/api/invoice/psi", recall);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(number_of(first), "5001");
  // Row counts are taken after the first posting, so the refusals below can be shown to add or
  // remove nothing.
  const std::string headers = row_count(s, "sales_history");
  const std::string lines = row_count(s, "sales_items");
  for (const char* status : {"COMPLETED", "STORED"}) {
    std::string again = recall;
    // Replaces the first "COMPLETED" (9 characters) with each status, so both the posting path and
    // the storing path meet the consumed invoice.
    again.replace(again.find("COMPLETED"), 9, status);
    auto second = s.post("/api/invoice/psi", again);
    EXPECT_EQ(second.status, 409) << status;
    EXPECT_EQ(second.body,
              "{\"error\": \"Stored invoice S-00042 was already posted as invoice 5001\"}\n");
  }
  // A held number that was never on file gets a different 409 message from one that was consumed
  // by posting.
  auto never = s.post("/api/invoice/psi", R"({"invoice_id":"S-12345","status":"COMPLETED"})");
  EXPECT_EQ(never.status, 409);
  EXPECT_EQ(never.body, "{\"error\": \"Stored invoice S-12345 is no longer held\"}\n");
  TestDb& db = s.db();
  EXPECT_EQ(row_count(s, "sales_history"), headers);
  EXPECT_EQ(row_count(s, "sales_items"), lines);
  // Stock 9, balance 50 and counter 5002 all reflect the first posting alone.
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 9);
  EXPECT_EQ(num(db, "SELECT account_balance FROM customers WHERE customer_id = 'C100'"), 50);
  EXPECT_EQ(text(db, "SELECT value FROM system_config WHERE key = 'next_invoice_number'"), "5002");
}

// The expectation assumes a new held number comes from the Unix seconds modulo 100000 and steps
// forward past numbers in use. Seeding now-1 to now+30 fills every value the clock can give during
// the test, so the first free value is now+31.
TEST(InvoicePosting, NewStoredInvoiceSkipsNumbersInUse) {
  // Every number the clock can give during the test is taken by some held invoice.
  const std::int64_t now = unix_seconds(std::chrono::system_clock::now());
  TestServer s(seeded([&](TestDb& db) {
    takeover_schema(db);
    // k starts at -1, so the second just before now is taken as well.
    for (int k = -1; k <= 30; ++k)
      db.exec(
          fmt::format("INSERT INTO sales_history (sale_id, invoice_number, status) VALUES "
                      "('STR-{0}', 'S-{1:05d}', 'STORED')",
                      k + 1, (now + k) % 100000));
  }));
  auto r = s.post("/api/invoice/psi", R"({"status":"STORED"})");
  ASSERT_EQ(r.status, 200);
  // Worked example: if now % 100000 is 99990, the seed fills S-99989 through S-00020, wrapping
  // past 99999, and the answer is S-00021.
  EXPECT_EQ(number_of(r), fmt::format("S-{:05d}", (now + 31) % 100000));
}

// A negative quantity returns stock: 10 - (-1) = 11, and the part's ytd_sales becomes -1. Only the
// exact sale type "2" charges the account, so "02" does not. The customer's ytd_sales takes the
// total of 80 in every case.
TEST(InvoicePosting, ReturnsAndSaleTypes) {
  struct Case {
    const char* sale_type;
    double qty;
    double balance;
  } cases[] = {{"2", -1, 80}, {"1", 2, 0}, {"", 2, 0}, {"02", 2, 0}};
  for (const Case& c : cases) {
    TestServer s(masters());
    auto r = s.post("/api/invoice/psi",
                    fmt::format(R"({{"customer_id":"C100","sale_type":"{}","total_amount":80,
                      "items":[{{"part_number":"BLADE-1","qty":{}}}]}})",
                                c.sale_type, c.qty));
    ASSERT_EQ(r.status, 200);
    TestDb& db = s.db();
    EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"),
              10 - c.qty);
    EXPECT_EQ(num(db, "SELECT ytd_sales FROM parts WHERE part_number = 'BLADE-1'"), c.qty);
    EXPECT_EQ(num(db, "SELECT account_balance FROM customers WHERE customer_id = 'C100'"),
              c.balance)
        << c.sale_type;
    EXPECT_EQ(num(db, "SELECT ytd_sales FROM customers WHERE customer_id = 'C100'"), 80);
  }
}

// A charge sale to an account that is not on file is refused before anything is written;
// the same id on a cash sale or a held invoice is taken as before.
TEST(InvoicePosting, ChargeSaleNeedsAnAccountOnFile) {
  // The refused id appears upper-cased in the error as NOBODY. The padded " c100 " matches C100
  // once trimmed. A cash sale or a STORED status with an unknown id is accepted.
  struct Case {
    const char* customer_id;
    const char* sale_type;
    const char* status;
    int code;
  } cases[] = {{"nobody", "2", "COMPLETED", 400},
               {" c100 ", "2", "COMPLETED", 200},
               {"nobody", "1", "COMPLETED", 200},
               {"nobody", "2", "STORED", 200}};
  for (const Case& c : cases) {
    TestServer s(masters());
    auto r = s.post("/api/invoice/psi",
                    fmt::format(R"({{"customer_id":"{}","sale_type":"{}","status":"{}",
                      "total_amount":80,"items":[{{"part_number":"BLADE-1","qty":1}}]}})",
                                c.customer_id, c.sale_type, c.status));
    ASSERT_EQ(r.status, c.code) << c.customer_id << " " << c.sale_type << " " << c.status;
    TestDb& db = s.db();
    // Only the refused case is checked for writes: no header, and blade stock still 10.
    if (c.code == 400) {
      EXPECT_EQ(r.body, "{\"error\": \"Charge account NOBODY is not on file\"}\n");
      EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_history"), "0");
      EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 10);
    }
  }
}

// A blank id is trimmed to "" on the header. Even with sale type "2", no customer row is charged
// or stamped, including the row keyed by a single space.
TEST(InvoicePosting, CashSaleChangesNoCustomer) {
  TestServer s(masters());
  auto r = s.post("/api/invoice/psi", R"({"customer_id":"  ","sale_type":"2","total_amount":12,
    "items":[{"part_number":"BLADE-1","qty":1}]})");
  ASSERT_EQ(r.status, 200);
  TestDb& db = s.db();
  EXPECT_EQ(text(db, "SELECT customer_id FROM sales_history WHERE invoice_number = '5001'"), "");
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 9);
  EXPECT_EQ(text(db,
                 "SELECT COUNT(*) FROM customers WHERE ytd_sales != 0 OR "
                 "account_balance != 0 OR last_invoice IS NOT NULL"),
            "0");
}

// Replacing a posted invoice takes the first sale back before posting the edit under 5002. Blades:
// 10 - 2 + 2 - 3 = 7. Filters: 0 - 1 + 1 = 0. C100: 100 - 100 + 150 = 150.
TEST(InvoicePosting, ReplacingPostedInvoiceCountsTheSaleOnce) {
  TestServer s(masters());
  auto first = s.post("/api/invoice/psi", R"({"customer_id":"C100","sale_type":"2",
    "total_amount":100,"labor_charges":30,"items":[{"part_number":"BLADE-1","qty":2},
    {"part_number":"FILTER-2","qty":1}]})");
  ASSERT_EQ(number_of(first), "5001");
  // Edited: the filter is dropped, three blades, a higher total.
  auto second = s.post("/api/invoice/psi", R"({"invoice_id":"5001","customer_id":"C100",
    "sale_type":"2","total_amount":150,"items":[{"part_number":"BLADE-1","qty":3}]})");
  ASSERT_EQ(second.status, 200);
  EXPECT_EQ(number_of(second), "5002");
  TestDb& db = s.db();
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_history WHERE invoice_number = '5001'"), "0");
  // No line is left pointing at a removed header.
  EXPECT_EQ(text(db,
                 "SELECT COUNT(*) FROM sales_items WHERE sale_id NOT IN "
                 "(SELECT sale_id FROM sales_history)"),
            "0");
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 7);
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM parts WHERE part_number = 'BLADE-1'"), 3);
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'FILTER-2'"), 0);
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM parts WHERE part_number = 'FILTER-2'"), 0);
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM customers WHERE customer_id = 'C100'"), 150);
  EXPECT_EQ(num(db, "SELECT account_balance FROM customers WHERE customer_id = 'C100'"), 150);

  // Storing the posted invoice again takes its sale back entirely.
  auto held = s.post("/api/invoice/psi", R"({"invoice_id":"5002","status":"STORED",
    "customer_id":"C100","sale_type":"2","total_amount":150,
    "items":[{"part_number":"BLADE-1","qty":3}]})");
  // Storing a posted invoice keeps its number, 5002, and undoes its stock, sales and charge,
  // bringing them back to 10, 0 and 0.
  EXPECT_EQ(number_of(held), "5002");
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 10);
  EXPECT_EQ(num(db, "SELECT ytd_sales FROM customers WHERE customer_id = 'C100'"), 0);
  EXPECT_EQ(num(db, "SELECT account_balance FROM customers WHERE customer_id = 'C100'"), 0);
}

// Only POST is accepted. Malformed bodies and wrongly typed fields get 400. Cases with a null
// reply check only the status.
TEST(InvoicePosting, BadRequestsWriteNothing) {
  TestServer s(masters());
  struct Case {
    const char* method;
    std::string body;
    int status;
    const char* reply;
  } cases[] = {
      {"GET", "", 405, "{\"error\": \"Method not allowed\"}\n"},
      {"OPTIONS", "", 405, "{\"error\": \"Method not allowed\"}\n"},
      {"POST", "", 400, "{\"error\": \"Invalid payload parameters\"}\n"},
      {"POST", "not json", 400, "{\"error\": \"Invalid payload parameters\"}\n"},
      {"POST", R"({"items":[{"part_number":"BLADE-1","qty":"2"}]})", 400, nullptr},
      {"POST", R"({"items":{"part_number":"BLADE-1"}})", 400, nullptr},
      {"POST", R"({"items":[1]})", 400, nullptr},
      {"POST", R"({"total_amount":1e309})", 400, nullptr},
      {"POST", R"({"salesman":7})", 400, nullptr},
      // Numbers shared by whole classes of ledger rows are not invoices to replace.
      {"POST", R"({"invoice_id":"MAINT"})", 400, nullptr},
      {"POST", R"({"invoice_id":"YTD-INIT","status":"STORED"})", 400, nullptr},
      {"POST", R"({"invoice_id":"rcv-PO7"})", 400, nullptr},
  };
  // These rows are seeded after start-up. The count of 2 at the end shows no request added a
  // header.
  s.db().exec(
      "INSERT INTO sales_history (sale_id, invoice_number, customer_id) VALUES "
      "('MNT-1', 'MAINT', 'PART INITIAL CREATION'), ('RCV-1', 'RCV-PO7', 'VENDOR RCV')");
  for (const Case& c : cases) {
    auto r = s.request(c.method, "/api/invoice/psi", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (c.reply) {
      EXPECT_EQ(r.body, c.reply) << c.body;
    }
  }
  TestDb& db = s.db();
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_history"), "2");
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_items"), "0");
  EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 10);
}

// The bound of 10^12 is inclusive and applies to line totals and to negative amounts. 1e12 and
// -1e12 pass, while 1e308 and -1.000001e12 are refused.
TEST(InvoicePosting, ExtremeButValidInput) {
  TestServer s(masters());
  // Amounts beyond 10^12 are refused whole, nothing written: two such postings would
  // overflow every report that sums them.
  for (const char* huge : {R"({"customer_id":"C100","total_amount":1e308})",
                           R"({"items":[{"part_number":"NOPE","line_total":-1.000001e12}]})"}) {
    auto refused = s.post("/api/invoice/psi", huge);
    EXPECT_EQ(refused.status, 400) << huge;
    EXPECT_EQ(refused.body, "{\"error\": \"Invalid payload parameters\"}\n");
  }
  EXPECT_EQ(text(s.db(), "SELECT COUNT(*) FROM sales_history"), "0");
  // The largest amounts, a part that is not in the master, an item of nulls.
  auto r = s.post("/api/invoice/psi", R"({"customer_id":"C100","total_amount":1e12,
    "items":[{"part_number":"NOPE","qty":1e12,"line_total":-1e12}, null]})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(text(s.db(), "SELECT COUNT(*) FROM sales_items"), "2");

  // About 1 MB of lines in one posting.
  std::string body = R"({"status":"COMPLETED","items":[)";
  // 12000 lines of quantity 0.001 take 12 blades: 10 - 12 = -2. EXPECT_NEAR allows for the inexact
  // sum of 0.001. The number is 5002 because the valid extreme posting above took 5001.
  const int n = 12000;
  for (int i = 0; i < n; ++i)
    body += fmt::format(R"({}{{"part_number":"BLADE-1","description":"LINE {}","qty":0.001,
      "unit_price":1,"line_total":1}})",
                        i ? "," : "", i);
  body += "]}";
  ASSERT_GT(body.size(), 1'000'000u);
  r = s.post("/api/invoice/psi", body);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(number_of(r), "5002");
  EXPECT_EQ(text(s.db(),
                 "SELECT COUNT(*) FROM sales_items WHERE sale_id = "
                 "(SELECT sale_id FROM sales_history WHERE invoice_number = '5002')"),
            std::to_string(n));
  EXPECT_NEAR(num(s.db(), "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), -2,
              1e-6);
}

// Judging by the replies, each fail_on makes that write fail with the given message when its
// condition holds. The customers trigger has no condition, so every ytd_sales update fails.
TEST(InvoicePosting, FailuresAtHeaderAndLines) {
  TestServer s(seeded([](TestDb& db) {
    seed_stored(db);
    fail_on(db, "sales_history", "INSERT", "header refused", "NEW.make = 'FAIL'");
    fail_on(db, "sales_items", "INSERT", "line refused", "NEW.part_number = 'BLADE-1'");
    fail_on(db, "parts", "UPDATE", "part refused", "NEW.part_number = 'FILTER-2'");
    fail_on(db, "customers", "UPDATE OF ytd_sales", "totals refused");
  }));
  TestDb& db = s.db();
  // The header fails: the replaced stored invoice stays, nothing moves.
  auto r = s.post("/api/invoice/psi", R"({"invoice_id":"S-00042","make":"FAIL",
    "items":[{"part_number":"FILTER-2","qty":1}]})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Failed to save invoice reference: header refused\n");
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_items WHERE sale_id = 'STR-1'"), "2");
  EXPECT_FALSE(db.scalar("SELECT quantity_on_hand FROM parts WHERE part_number = 'FILTER-2'"));
  EXPECT_FALSE(db.scalar("SELECT value FROM system_config WHERE key = 'next_invoice_number'"));

  // A line, a part update or the customer's totals fail: each is logged and the whole
  // posting goes back, answered as a failed save.
  const char* sale = R"({"customer_id":"C100","sale_type":"2","total_amount":12,
    "items":[{"part_number":"BOLT-9","qty":1},{"part_number":"PART","qty":1}]})";
  const struct {
    const char* part;
    const char* body;
    const char* log;
  } failures[] = {
      {"blade-1", "Failed to save invoice reference: line refused\n",
       ">> CRITICAL ERROR: FAILED TO SAVE PART [BLADE-1]: line refused"},
      {"FILTER-2", "Failed to save invoice reference: part refused\n",
       ">> CORE UPDATE EXCEPTION FOR PART [FILTER-2]: part refused"},
      {"MISC", "Failed to save invoice reference: totals refused\n",
       ">> CUSTOMER YTD UPDATE ERROR: totals refused"},
  };
  // The three failures are met in order: BLADE-1's line insert (written "blade-1", matched after
  // upper-casing), FILTER-2's stock update, and, when MISC lets lines and parts pass, the customer
  // totals.
  for (const auto& f : failures) {
    SCOPED_TRACE(f.part);
    std::string body = sale;
    // The first upper-case "PART" is the second item's value, since "part_number" is lower case.
    body.replace(body.find("PART"), 4, f.part);
    r = s.post("/api/invoice/psi", body);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, f.body);
    EXPECT_TRUE(s.log_contains(f.log));
    EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_history WHERE sale_id LIKE 'SAL-%'"), "0");
    EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_items WHERE part_number = 'BOLT-9'"), "0");
    EXPECT_EQ(num(db, "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"), 10);
    EXPECT_EQ(num(db, "SELECT account_balance FROM customers WHERE customer_id = 'C100'"), 0);
    EXPECT_FALSE(db.scalar("SELECT value FROM system_config WHERE key = 'next_invoice_number'"));
  }
  // Replacing the held invoice fails at its lines: the held invoice stays whole.
  r = s.post("/api/invoice/psi", R"({"invoice_id":"S-00042","status":"STORED",
    "items":[{"part_number":"BLADE-1","qty":1}]})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_items WHERE sale_id = 'STR-1'"), "2");
}

// The first posting adds the customer's columns; when it fails after that, they go back
// with it, and the next posting adds them again rather than trusting a cached list.
TEST(InvoicePosting, AFailedFirstPostingLeavesNoStaleColumns) {
  // customers starts with no account_balance column. The counter insert fails only while this
  // posting's FAIL header exists, so the failure comes after the posting has added its customer
  // columns.
  TestServer s(seeded([](TestDb& db) {
    takeover_schema(db, {.customers = "name TEXT"});
    db.exec(
        "INSERT INTO customers (customer_id, name) VALUES ('C1', 'ANN');"
        "CREATE TABLE system_config (key TEXT PRIMARY KEY, value TEXT)");
    // The condition reads sales_history inside the posting's own transaction. After the rollback
    // no FAIL header remains, so the second posting's counter insert passes.
    fail_on(db, "system_config", "INSERT", "counter refused",
            "(SELECT COUNT(*) FROM sales_history WHERE make = 'FAIL') > 0");
  }));
  auto r = s.post("/api/invoice/psi",
                  R"({"customer_id":"C1","sale_type":"2","make":"FAIL","total_amount":5})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Failed to save invoice reference: counter refused\n");
  // The added column is gone after the failed posting, so the second posting must add it again for
  // its charge of 7 to land.
  EXPECT_EQ(text(s.db(),
                 "SELECT COUNT(*) FROM pragma_table_info('customers') WHERE name = "
                 "'account_balance'"),
            "0");
  r = s.post("/api/invoice/psi", R"({"customer_id":"C1","sale_type":"2","total_amount":7})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(num(s.db(), "SELECT account_balance FROM customers"), 7);
  EXPECT_EQ(num(s.db(), "SELECT ytd_sales FROM customers"), 7);
}

// 4 threads make 5 postings each. The set of numbers must be exactly 5001..5020, since a duplicate
// would shrink the set and a gap would miss a value. Stock ends at 10 - 20 = -10.
TEST(InvoicePosting, SimultaneousPostingsTakeDistinctNumbers) {
  TestServer s(masters());
  constexpr int kThreads = 4, kEach = 5;
  // One vector per thread, so no two threads push into the same container.
  std::vector<std::string> numbers[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto r = s.post("/api/invoice/psi", R"({"customer_id":"C100","total_amount":1,
          "items":[{"part_number":"BLADE-1","qty":1}]})");
        numbers[t].push_back(number_of(r));
      }
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& v : numbers) all.insert(v.begin(), v.end());
  std::set<std::string> want;
  for (int n = 5001; n < 5001 + kThreads * kEach; ++n) want.insert(std::to_string(n));
  EXPECT_EQ(all, want);
  EXPECT_EQ(num(s.db(), "SELECT quantity_on_hand FROM parts WHERE part_number = 'BLADE-1'"),
            10 - kThreads * kEach);
  EXPECT_EQ(num(s.db(), "SELECT ytd_sales FROM customers WHERE customer_id = 'C100'"),
            kThreads * kEach);
}

// No takeover_schema here, and the table has no ytd_sales column. The request's "k1" reaches the
// row through cust_id's K1 rather than customer_id X1 or ID A1, and the sale total of 9 lands in
// ytd_sales.
TEST(InvoicePosting, CustomerKeyColumnOfOlderDatabases) {
  TestServer s(seeded([](TestDb& db) {
    db.exec(
        "CREATE TABLE customers (customer_id TEXT PRIMARY KEY, ID TEXT, cust_id TEXT, name TEXT);"
        "INSERT INTO customers VALUES ('X1', 'A1', 'K1', 'ACME');");
  }));
  ASSERT_EQ(s.post("/api/invoice/psi", R"({"customer_id":"k1","total_amount":9})").status, 200);
  EXPECT_EQ(num(s.db(), "SELECT ytd_sales FROM customers"), 9);
}

}  // namespace
}  // namespace kv::test::invoicing
