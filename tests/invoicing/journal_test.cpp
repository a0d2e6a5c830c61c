// The stored-invoice search, the journal search and the journal details.
#include "invoicing/fixture.hpp"
#include "support/three_years.hpp"

#include <fmt/format.h>

namespace kv::test::invoicing {
namespace {

// Ledger rows of every kind, on a few days of 2024 and 2025.
void seed_ledger(TestDb& db) {
  // Customer ids vary in case and padding (' c200', 'c100 '), so header-to-customer matching must
  // trim and ignore case. The MAINT, RCV-, YTD-INIT, STORED and WEB rows test which kinds each
  // search keeps.
  takeover_schema(db);
  db.exec(R"(
INSERT INTO customers (customer_id, name, phone1) VALUES
  ('C100', 'JANE SMITH', '555-0100'), (' c200', 'BOB JONES', '555-SMI1'), ('C300', NULL, NULL);
INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total,
  tax_amount, status, make, model, work_desc, sale_type, subtotal, labor_charges,
  delivery_charges) VALUES
  ('SAL-1', '5012', '03/14/2025', 'c100 ', 111.7, 6.2, 'COMPLETED', 'HUSQ', 'YTH24', 'BLADES', '2', 25.5, 80, 0),
  ('SAL-2', '5002', '03/02/2025', 'C200', 50, 0, 'COMPLETED', NULL, NULL, NULL, '1', 50, 0, 0),
  ('SAL-3', '5003', '04/01/2025', '', 40, 0, 'COMPLETED', '', '', '', '1', 0, 40, 0),
  ('WEB-1', 'W-5001', '03/20/2025', 'WEB-GUEST', 106, 6, 'PENDING', NULL, NULL, NULL, 'WEB', 100, 0, 0),
  ('WEB-2', 'W-5002', '03/21/2025', 'C100', 53, 3, 'CANCELLED', NULL, NULL, NULL, 'WEB', 50, 0, 0),
  ('STR-1', 'S-00042', '03/15/2025', 'C100', 70, 0, 'STORED', 'TORO', NULL, NULL, '2', 40, 30, 0),
  ('STR-2', 'S-00043', '12/01/2024', 'ZZZ', 10, 0, 'STORED', NULL, NULL, NULL, NULL, 10, 0, 0),
  ('STR-3', 'S-00044', '01/15/2025', 'SMITHCO', 5, 0, 'STORED', NULL, NULL, NULL, '1', 5, 0, 0),
  ('STR-4', '5100', '03/16/2025', 'C200', 9, 0, 'STORED', NULL, NULL, NULL, '1', 9, 0, 0),
  ('STR-5', 'S-00045', '03/17/2025', NULL, 9, 0, 'STORED', NULL, NULL, NULL, '1', 9, 0, 0),
  ('MNT-1', 'MAINT', '03/14/2025', 'PART INITIAL CREATION', 0, 0, 'COMPLETED', NULL, NULL, NULL, NULL, 0, 0, 0),
  ('RCV-1', 'RCV-PO7', '03/14/2025', 'VENDOR RCV', 0, 0, 'COMPLETED', NULL, NULL, NULL, NULL, 0, 0, 0),
  ('YTD-2025', 'YTD-INIT', '01/01/2025', 'CASH', 500, 0, 'COMPLETED', NULL, NULL, NULL, NULL, 0, 0, 0);
INSERT INTO sales_items (sale_id, part_number, description, quantity, sell_price, line_total) VALUES
  ('SAL-1', 'BLADE-1', 'MOWER BLADE', 2, 5, 10),
  ('SAL-1', 'SYS:LABOR', 'MECHANICAL LABOR SERVICE CHARGE', 1, 80, 80),
  ('SAL-1', 'FILTER-2', 'AIR FILTER', 1, 15.5, 15.5),
  ('SAL-3', 'SYS:LABOR', 'MECHANICAL LABOR SERVICE CHARGE', 1, 40, 40),
  ('WEB-1', 'SYS:NOTE', 'WEB ORDER BY: WEB GUEST CHECKOUT', 0, 0, 0),
  ('WEB-1', 'BLADE-1', 'MOWER BLADE', 4, 25, 100),
  ('STR-1', 'FILTER-2', 'AIR FILTER', 1, 10, 10),
  ('STR-1', 'SYS:LABOR', 'MECHANICAL LABOR SERVICE CHARGE', 1, 30, 30),
  ('STR-1', 'BLADE-1', NULL, 3, 10, 30),
  ('STR-1', 'BAD-QTY', 'UNREADABLE', 'abc', 1, 1);
)");
}

TestServerOptions ledger() {
  return seeded(seed_ledger);
}

// Takes one string field from each element of a JSON array, in order. as_array and as_string throw
// if the reply has another shape.
std::vector<std::string> numbers(const boost::json::value& list, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& e : list.as_array()) out.emplace_back(e.at(key).as_string());
  return out;
}

using Numbers = std::vector<std::string>;

TEST(StoredInvoices, ListsHeldInvoicesForReloading) {
  TestServer s(ledger());
  auto r = s.get("/api/invoice/stored");
  ASSERT_EQ(r.status, 200);
  // Newest first by the calendar: 12/01/2024 comes after the 2025 dates. The one with a
  // NULL customer id cannot be read and is left out; the status alone decides (5100).
  auto list = parse(r);
  // Newest first by date: 5100 (03/16/2025), S-00042 (03/15), S-00044 (01/15/2025), S-00043
  // (12/01/2024). STR-5 has a NULL customer id and is left out. 5100 has a plain invoice number
  // but is listed because its status is STORED.
  EXPECT_EQ(numbers(list, "invoice_id"), (Numbers{"5100", "S-00042", "S-00044", "S-00043"}));
  // ZZZ matches no customer, so the name falls back to CASH SALE. NULL make, model and work_desc
  // come out as empty strings, and with no item lines items is [].
  EXPECT_NE(
      r.body.find(
          R"({"invoice_id":"S-00043","created_at":"12/01/2024","customer_id":"ZZZ",)"
          R"("customer_name":"CASH SALE","make":"","model":"","work_desc":"","sale_type":"1",)"
          R"("subtotal":10,"labor_charges":0,"delivery_charges":0,"tax_amount":0,)"
          R"("total_amount":10,"items":[]})"),
      std::string::npos)
      << r.body;
  // The labour line travels in labor_charges; the unreadable line is dropped and logged.
  const auto& held = list.as_array()[1];
  EXPECT_EQ(held.at("customer_name"), "JANE SMITH");
  EXPECT_EQ(jnum(held.at("labor_charges")), 30);
  EXPECT_NE(
      r.body.find(R"("items":[{"part_number":"FILTER-2","description":"AIR FILTER","qty":1,)"
                  R"("unit_price":10,"line_total":10},{"part_number":"BLADE-1","description":"",)"
                  R"("qty":3,"unit_price":10,"line_total":30}]})"),
      std::string::npos);
  EXPECT_EQ(held.at("invoice_id"), "S-00042");
  EXPECT_TRUE(s.log_contains(">> WARNING: SILENT ITEM DROP CAUGHT - "));

  // "smi" finds 5100 through the phone 555-SMI1 of customer ' c200' (header 'C200'), S-00042
  // through JANE SMITH, and S-00044 through the id SMITHCO. The query " jane " is trimmed before
  // matching.
  struct Case {
    const char* query;
    Numbers want;
  } cases[] = {
      {"smi", {"5100", "S-00042", "S-00044"}},  // phone, name, customer id
      {"%20jane%20", {"S-00042"}},
      {"nobody", {}},
  };
  for (const Case& c : cases) {
    auto found = s.get(std::string("/api/invoice/stored?query=") + c.query);
    EXPECT_EQ(numbers(parse(found), "invoice_id"), c.want) << c.query;
  }
  // No match gives an empty array followed by a newline.
  EXPECT_EQ(s.get("/api/invoice/stored?query=nobody").body, "[]\n");
}

// With no filter, 5003 (04/01) comes first and 5002 (03/02) last. Month dates must be zero-padded
// MM/YYYY; "3/2025", "03/25" and ISO dates match nothing. invoice= also finds a row by sale_id
// (SAL-2 gives 5002). Unlike the stored search, "smi" does not find 5002 through its customer's
// phone. "cash" finds nothing, because the CASH SALE fallback name is not searched.
TEST(Journal, SearchByNumberDateAndCustomer) {
  TestServer s(ledger());
  struct Case {
    const char* query;
    Numbers want;
  } cases[] = {
      // Revenue rows only: web orders of any status, never stored, MAINT, RCV- or YTD-INIT.
      {"", {"5003", "W-5002", "W-5001", "5012", "5002"}},
      {"date=03/2025", {"W-5002", "W-5001", "5012", "5002"}},
      {"date=%2003/14/2025%20", {"5012"}},
      {"date=3/2025", {}},
      {"date=03/25", {}},
      {"date=2025-03-14", {}},
      {"invoice=SAL-2", {"5002"}},
      {"invoice=5012", {"5012"}},
      {"invoice=S-00042", {}},
      {"customer=smi", {"W-5002", "5012"}},
      {"customer=c200", {"5002"}},
      {"customer=cash", {}},
      {"date=03/2025&customer=jane", {"W-5002", "5012"}},
  };
  for (const Case& c : cases) {
    auto r = s.get(std::string("/api/journal/search?") + c.query);
    ASSERT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(numbers(parse(r), "invoice_number"), c.want) << c.query;
  }
  // SAL-3 has an empty customer id, so the name falls back to CASH SALE and the empty make, model
  // and work_desc stay empty.
  auto r = s.get("/api/journal/search?invoice=5003");
  EXPECT_EQ(r.body,
            R"([{"invoice_number":"5003","date_created":"04/01/2025","customer_name":"CASH SALE",)"
            R"("make":"","model":"","work_desc":"","final_total":40,"subtotal":0,)"
            R"("labor_amount":0,"delivery_amount":0,"tax_amount":0}])"
            "\n");
  EXPECT_EQ(s.get("/api/journal/search?invoice=nope").body, "[]\n");
}

// A customer's few rows are read through the ledger's customer keys, which triggers keep
// for every writer of the file: rows written after start-up, by the server or by another
// connection, and a header moved to another account are found like the rows at start-up;
// a store file without the keys table (restored from an older server) is walked instead.
TEST(Journal, CustomerSearchFindsRowsWrittenAfterStartUp) {
  TestServer s(ledger());
  // Before any search or write, the key table already holds one row for C100.
  ASSERT_EQ(s.db().scalar("SELECT COUNT(*) FROM kv_ledger_customer_keys WHERE key = 'C100'"), "1");
  // The first writer is the server: a COMPLETED sale for customer zq9, dated by the server.
  ASSERT_EQ(
      s.post("/api/invoice/psi", R"({"status":"COMPLETED","customer_id":"zq9","customer_name":"",)"
                                 R"("sale_type":"1","subtotal":5,"total_amount":5,"items":[]})")
          .status,
      200);
  // A separate connection adds a new customer and a header with ' zq7', then moves SAL-8 from C300
  // to 'XQ8 '. The searches must see all three changes.
  s.db().exec(R"(
INSERT INTO customers (customer_id, name) VALUES ('ZQ7', 'PAT QUILLER');
INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, status)
  VALUES ('SAL-7', '5007', '03/03/2025', ' zq7', 7, 'COMPLETED'),
         ('SAL-8', '5008', '03/04/2025', 'C300', 8, 'COMPLETED');
UPDATE sales_history SET customer_id = 'XQ8 ' WHERE sale_id = 'SAL-8';
)");
  // Read back rather than fixed, because the server picks the number for the sale it just posted.
  const std::string posted = parse(s.get("/api/journal/search?customer=zq9"))
                                 .as_array()
                                 .at(0)
                                 .at("invoice_number")
                                 .as_string()
                                 .c_str();
  // "q" in 03/2025 finds SAL-8 (03/04) before SAL-7 (03/03). The zq9 sale is left out because its
  // date is the day the server posted it, not March 2025.
  struct Case {
    const char* query;
    Numbers want;
  } cases[] = {
      {"customer=zq9", {posted}},
      {"customer=quill", {"5007"}},      // the new customer's name
      {"customer=%20zq7%20", {"5007"}},  // its id, trimmed as the header's
      {"customer=xq8", {"5008"}},        // the id it was moved to
      {"customer=smi", {"W-5002", "5012"}},
      {"date=03/2025&customer=q", {"5008", "5007"}},
      {"customer=nobody", {}},
  };
  // An ASSERT failure inside the lambda returns only from the lambda; the caller carries on to its
  // next step.
  auto check = [&](const char* when) {
    for (const Case& c : cases) {
      auto r = s.get(std::string("/api/journal/search?") + c.query);
      ASSERT_EQ(r.status, 200) << when << " " << c.query;
      EXPECT_EQ(numbers(parse(r), "invoice_number"), c.want) << when << " " << c.query;
    }
  };
  check("with the keys");
  const std::string with_keys = s.get("/api/journal/search?customer=q").body;
  // With the key table dropped, the same cases run again and the "q" reply must match the earlier
  // one byte for byte.
  s.db().exec("DROP TABLE kv_ledger_customer_keys");
  check("without the keys");
  EXPECT_EQ(s.get("/api/journal/search?customer=q").body, with_keys);
}

// The header's account and sale type ride along so a reprinted invoice can show them.
TEST(Journal, DetailsSplitChargesFromPartLines) {
  TestServer s(ledger());
  // The detail keys come out in alphabetical order. Each part line repeats the header's account,
  // sale type, totals and labour (80); the SYS:LABOR line itself is not listed.
  const std::string blade =
      R"({"customer_id":"c100 ","delivery_amount":0,"description":"MOWER BLADE","labor_amount":80,)"
      R"("line_total":10,"make":"HUSQ","model":"YTH24","part_number":"BLADE-1","qty":2,)"
      R"("sale_type":"2","subtotal":25.5,)"
      R"("tax_amount":6.2,"unit_price":5,"work_desc":"BLADES"})";
  const std::string filter =
      R"({"customer_id":"c100 ","delivery_amount":0,"description":"AIR FILTER","labor_amount":80,)"
      R"("line_total":15.5,"make":"HUSQ","model":"YTH24","part_number":"FILTER-2","qty":1,)"
      R"("sale_type":"2","subtotal":25.5,)"
      R"("tax_amount":6.2,"unit_price":15.5,"work_desc":"BLADES"})";
  auto r = s.get("/api/journal/details?invoice=5012");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Objects are joined by "\n," and closed by "\n]", with no newline after the bracket.
  EXPECT_EQ(r.body, "[" + blade + "\n," + filter + "\n]");
  // Looking up by sale_id gives the same reply as looking up by invoice number.
  EXPECT_EQ(s.get("/api/journal/details?invoice=SAL-1").body, r.body);

  // Labour only: one placeholder with the labour filled in.
  EXPECT_EQ(s.get("/api/journal/details?invoice=5003").body,
            R"([{"customer_id":"","delivery_amount":0,"description":"NO PARTS ON RECORD",)"
            R"("labor_amount":40,"line_total":0,"make":"","model":"","part_number":"","qty":0,)"
            R"("sale_type":"1","subtotal":0,)"
            R"("tax_amount":0,"unit_price":0,"work_desc":""})"
            "\n]");
  // A web order's note line is a part line.
  auto web = s.get("/api/journal/details?invoice=W-5001");
  ASSERT_EQ(web.body.front(), '[');
  // W-5001 has a note line and a blade line; two newlines mean two objects.
  EXPECT_EQ(std::count(web.body.begin(), web.body.end(), '\n'), 2);
  EXPECT_NE(web.body.find(R"("subtotal":100)"), std::string::npos);

  // An unknown invoice answers bare brackets with no newline, and the failed header read is
  // logged.
  EXPECT_EQ(s.get("/api/journal/details?invoice=9999").body, "[]");
  EXPECT_TRUE(
      s.log_contains(">> IJE METADATA ACCESSIBILITY EXCEPTION: sql: no rows in result set"));
  // A missing invoice parameter and one that is only a space (%20) both answer bare brackets.
  EXPECT_EQ(s.get("/api/journal/details").body, "[]");
  EXPECT_EQ(s.get("/api/journal/details?invoice=%20").body, "[]");
}

TEST(Journal, FailedQueriesAnswerBareBrackets) {
  TestServer s(ledger());
  TestDb& db = s.db();
  const auto expect_failed = [&](const char* target, const char* log) {
    auto r = s.get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body, "[]") << target;
    EXPECT_EQ(r.header("Content-Type"), "application/json") << target;
    EXPECT_TRUE(s.log_contains(log)) << log;
  };
  // Lines that cannot be read: the details fail; the stored invoices are still listed,
  // without items and silently.
  db.exec("ALTER TABLE sales_items RENAME COLUMN sell_price TO price");
  expect_failed("/api/journal/details?invoice=5012",
                ">> IJE DETAIL SCAN EXCEPTION: no such column: sell_price");
  auto stored = parse(s.get("/api/invoice/stored"));
  ASSERT_EQ(stored.as_array().size(), 4u);
  for (const auto& inv : stored.as_array()) EXPECT_TRUE(inv.at("items").as_array().empty());
  EXPECT_FALSE(s.log_contains("SILENT ITEM DROP"));

  // With customers.name renamed, both the stored search and the journal search fail on their join
  // and log the error.
  db.exec("ALTER TABLE customers RENAME COLUMN name TO full_name");
  expect_failed("/api/invoice/stored?query=smi",
                ">> STORED INVOICE SEARCH ERROR: no such column: c.name");
  expect_failed("/api/journal/search?date=03/2025",
                ">> IJE QUERY EXCEPTION: no such column: c.name");
  // With work_desc renamed, the header read in details fails and logs the error.
  db.exec("ALTER TABLE sales_history RENAME COLUMN work_desc TO work");
  expect_failed("/api/journal/details?invoice=5012",
                ">> IJE METADATA ACCESSIBILITY EXCEPTION: no such column: work_desc");
}

// add_three_years fills each store from its ThreeYears settings. The journal search is checked
// newest first against a cut of 1000 rows, and the stored list against 50.
TEST(Journal, NewestFirstByTheCalendarWhereTheLimitCuts) {
  TestServer s;
  ThreeYears posted;
  posted.older = 998;
  add_three_years(s.db(), posted);
  expect_newest_first(s.get("/api/journal/search").body, posted, 1000, "invoice_number",
                      "date_created");

  TestServer held_store;
  ThreeYears held;
  // The held set uses STORED rows with invoice numbers starting "S-", the kind the stored list
  // reads.
  held.older = 48;
  held.status = "STORED";
  held.prefix = "S-";
  add_three_years(held_store.db(), held);
  expect_newest_first(held_store.get("/api/invoice/stored").body, held, 50, "invoice_id",
                      "created_at");
}

}  // namespace
}  // namespace kv::test::invoicing
