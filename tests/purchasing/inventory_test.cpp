// The physical inventory count through /api/pi and the count listings /api/reports/pad,
// /api/reports/bin and /api/reports/uncounted.
#include "common/clock.hpp"
#include "purchasing/fixture.hpp"
#include "support/triggers.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kv::test::purchasing {
namespace {

// The part numbers of a listing, in the order the reply gives them.
std::vector<std::string> numbers(const HttpResponse& r) {
  std::vector<std::string> out;
  const boost::json::value rows = parse(r);
  for (const auto& row : rows.as_array()) out.emplace_back(row.at("part_number").as_string());
  return out;
}

using Names = std::vector<std::string>;

TEST(InventoryCount, ReplacesStockAndBinAndWritesItsEntry) {
  TestServer s(
      with_rows("INSERT INTO parts (part_number, quantity_on_hand, bin_location) VALUES "
                "('BLADE-1', 3, 'OLD'), ('FILTER-2', 5, 'B-1')"));
  TestDb& db = s.db();
  const std::string today = today_mmddyyyy();
  struct Case {
    std::string_view body;
    std::string_view part;
    std::string stock_bin_date;  // of the part afterwards
    std::string activity;
  };
  // Part numbers are trimmed and uppercased, so " blade-1 " counts BLADE-1. " 7 EA" reads as 7 and
  // "none" as 0. The bin is stored in full, but the activity text is cut to 28 characters: "PI
  // UPD: QTY 7.00 BIN " is 21, leaving room for SHELF-L. Quantities appear with two decimals.
  const Case cases[] = {
      {R"({"part_number":" blade-1 ","quantity_on_hand":"12.5","bin_location":"A-3"})", "BLADE-1",
       "12.5|A-3|" + today, "PI UPD: QTY 12.50 BIN A-3"},
      {R"({"part_number":"FILTER-2","quantity_on_hand":" 7 EA","bin_location":"SHELF-LONG-NAME-42"})",
       "FILTER-2", "7.0|SHELF-LONG-NAME-42|" + today, "PI UPD: QTY 7.00 BIN SHELF-L"},
      {R"({"part_number":"FILTER-2","quantity_on_hand":"none","bin_location":""})", "FILTER-2",
       "0.0||" + today, "PI UPD: QTY 0.00 BIN "},
  };
  for (const Case& c : cases) {
    auto r = s.post("/api/pi", c.body);
    ASSERT_EQ(r.body, "{\"success\":true}\n") << c.body;
    EXPECT_EQ(text(db,
                   "SELECT quantity_on_hand || '|' || bin_location || '|' || pi_date "
                   "FROM parts WHERE part_number = '" +
                       std::string(c.part) + "'"),
              c.stock_bin_date)
        << c.body;
    // The newest item, joined to its history row, is the entry this count just wrote.
    auto entry = db.rows(
        "SELECT h.customer_id, h.invoice_number, substr(h.sale_id, 1, 3), i.part_number, "
        "i.description, i.quantity FROM sales_history h JOIN sales_items i "
        "ON i.sale_id = h.sale_id ORDER BY i.item_id DESC LIMIT 1");
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0][0], c.activity) << c.body;
    EXPECT_LE(entry[0][0]->size(), 28u);
    EXPECT_EQ(entry[0][1], "MAINT");
    EXPECT_EQ(entry[0][2], "PI-");
    EXPECT_EQ(entry[0][3], std::string(c.part));
    EXPECT_EQ(entry[0][4], "PHYSICAL INVENTORY COUNT");
  }

  // A part not in the master: nothing changes but the entry is still written.
  ASSERT_EQ(s.post("/api/pi", R"({"part_number":"GHOST","quantity_on_hand":"2"})").status, 200);
  // No part row is added for an unknown number, and the count's entry is still written.
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM parts"), "2");
  EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_items WHERE part_number = 'GHOST'"), "1");
}

TEST(InventoryCount, BadRequests) {
  TestServer s(with_rows("INSERT INTO parts (part_number, quantity_on_hand) VALUES ('P', 4)"));
  struct Case {
    std::string_view method, body;
    int status;
    std::string_view reply;
  };
  // A numeric quantity is refused, since the field must be a string, and so is "inf", although
  // unreadable text such as "none" counts as 0.
  const Case cases[] = {
      {"GET", "", 405, "{\"error\": \"Invalid method\"}\n"},
      {"POST", "{", 400, "{\"error\": \"Invalid payload\"}\n"},
      {"POST", R"({"part_number":"P","quantity_on_hand":5})", 400,
       "{\"error\": \"Invalid payload\"}\n"},
      {"POST", R"({"part_number":"  ","quantity_on_hand":"5"})", 400,
       "{\"error\": \"Part number required\"}\n"},
      {"POST", R"({"part_number":"P","quantity_on_hand":"inf"})", 400,
       "{\"error\": \"Invalid payload\"}\n"},
  };
  for (const Case& c : cases) {
    auto r = s.request(c.method, "/api/pi", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.reply) << c.body;
  }
  // Stock is stored as REAL, so the untouched 4 reads back as "4.0", and no refused request leaves
  // a history row.
  EXPECT_EQ(text(s.db(), "SELECT quantity_on_hand FROM parts"), "4.0");
  EXPECT_EQ(text(s.db(), "SELECT COUNT(*) FROM sales_history"), "0");
}

// One server through both failures: the second count runs with the first failure still
// in place. A count and its entry go together.
TEST(InventoryCount, AFailedUpdateOrEntryWritesNothing) {
  TestServer s(with_rows("INSERT INTO parts (part_number, quantity_on_hand) VALUES ('P', 4)"));
  TestDb& db = s.db();
  const struct {
    const char* table;
    const char* event;
    const char* message;
    const char* counted;
    int status;
    const char* body;  // nullptr: not checked, nor the log
    const char* log;
    const char* on_hand;
  } steps[] = {
      // The entry fails: the count goes back too.
      {"sales_items", "INSERT", "full", "6", 500, "{\"error\": \"Failed to update inventory\"}\n",
       ">> PI UPDATE ERROR: full", "4.0"},
      // The update fails: no entry either.
      {"parts", "UPDATE", "locked", "9", 500, "{\"error\": \"Failed to update inventory\"}\n",
       ">> PI UPDATE ERROR: locked", "4.0"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.table);
    // The failure armed in the first step is still active in the second, so there both the parts
    // update and the items insert fail; the log line carries the armed message.
    fail_on(db, step.table, step.event, step.message);
    auto r = s.post("/api/pi",
                    fmt::format(R"({{"part_number":"P","quantity_on_hand":"{}"}})", step.counted));
    ASSERT_EQ(r.status, step.status);
    if (step.body) {
      EXPECT_EQ(r.body, step.body);
      EXPECT_TRUE(s.log_contains(step.log));
    }
    // A history count of 0 after the first step shows the history row was rolled back along with
    // the count when the item insert failed.
    EXPECT_EQ(text(db, "SELECT quantity_on_hand FROM parts"), step.on_hand);
    EXPECT_EQ(text(db, "SELECT COUNT(*) FROM sales_history"), "0");
  }
}

// Six parts mixing NULL and blank values, upper and lower case with spaces in source and bin, zero
// and negative stock, and pi_dates that are NULL, blank, the word NEVER, or real dates on both
// sides of a year end.
constexpr std::string_view kShelves =
    "INSERT INTO parts (part_number, description, source, bin_location, stock_type, "
    "quantity_on_hand, cost, pi_date) VALUES "
    "('A', 'ALPHA', 'STE', 'A1', NULL, 2, 1.5, '02/28/2026'),"
    "('B', NULL, 'ste ', 'A10', '', 3, NULL, '03/01/2026'),"
    "('C', 'CHARLIE', 'HUS', 'A1-B', 'WG', 1, 2, NULL),"
    "('D', 'DELTA', 'HUS', NULL, 'ST', 0, 4, '  '),"
    "('E', 'ECHO', 'STE', 'B2', 'ST', -1, 1, 'NEVER'),"
    "('F', 'FOX', 'STE', 'a1x', 'ST', 5, 1, '12/31/2025')";

TEST(CountListings, SourceListingInPartOrder) {
  TestServer s(with_rows(std::string(kShelves)));
  // " all " is trimmed and matched without regard to case, so every part is listed.
  auto r = s.get("/api/reports/pad?source=%20all%20");
  EXPECT_EQ(numbers(r), (Names{"A", "B", "C", "D", "E", "F"}));
  // Rows as the encoder writes them: stock type ST for NULL, NEVER for a blank date.
  EXPECT_NE(
      r.body.find(
          R"({"part_number":"A","description":"ALPHA","bin_location":"A1","stock_type":"ST","qty":2,"cost":1.5,"extended":3,"pi_date":"02/28/2026"})"),
      std::string::npos)
      << r.body;
  // A NULL bin becomes "", a blank pi_date becomes NEVER, and extended is qty times cost (0 × 4 =
  // 0; for A, 2 × 1.5 = 3).
  EXPECT_NE(
      r.body.find(
          R"({"part_number":"D","description":"DELTA","bin_location":"","stock_type":"ST","qty":0,"cost":4,"extended":0,"pi_date":"NEVER"})"),
      std::string::npos)
      << r.body;
  // "ste" also matches B's 'ste ', so the source is trimmed and matched without regard to case.
  EXPECT_EQ(numbers(s.get("/api/reports/pad?source=ste")), (Names{"A", "B", "E", "F"}));
  EXPECT_EQ(s.get("/api/reports/pad?source=NONE").body, "[]\n");
  // A missing source gets "[]" with no trailing newline, unlike the "[]\n" for a source with no
  // matches.
  EXPECT_EQ(s.get("/api/reports/pad").body, "[]");
}

TEST(CountListings, BinListingByPrefixAndSource) {
  TestServer s(with_rows(std::string(kShelves)));
  // The order is by bin in byte order with NULL first: D (NULL), A1, A1-B, A10, B2, then a1x,
  // since lowercase sorts after uppercase.
  EXPECT_EQ(numbers(s.get("/api/reports/bin?bin=ALL")), (Names{"D", "A", "C", "B", "E", "F"}));
  // The bin is a prefix matched without regard to case, so "a1" takes A1, A1-B, A10 and a1x.
  EXPECT_EQ(numbers(s.get("/api/reports/bin?bin=a1")), (Names{"A", "C", "B", "F"}));
  EXPECT_EQ(numbers(s.get("/api/reports/bin?bin=A1&source=ste")), (Names{"A", "B", "F"}));
  // An empty bin does not narrow the listing, but a blank bin with an empty source below returns
  // nothing.
  EXPECT_EQ(numbers(s.get("/api/reports/bin?source=HUS&bin=")), (Names{"D", "C"}));
  EXPECT_EQ(s.get("/api/reports/bin?bin=%20&source=").body, "[]");
}

TEST(CountListings, UncountedBeforeTheCutOff) {
  TestServer s(with_rows(std::string(kShelves)));
  // B counted on the cut-off day, D and E without stock.
  EXPECT_EQ(numbers(s.get("/api/reports/uncounted?date=2026-03-01")), (Names{"A", "C", "F"}));
  // With the cut-off a day later, B's 03/01 count falls before it; C drops out as a HUS part.
  EXPECT_EQ(numbers(s.get("/api/reports/uncounted?date=2026-03-02&bin=A1&source=STE")),
            (Names{"A", "B", "F"}));
  // Only the NULL date and the 2025 count come before January 1; A's 02/28/2026 does not.
  EXPECT_EQ(numbers(s.get("/api/reports/uncounted?date=2026-01-01")), (Names{"C", "F"}));
  auto r = s.get("/api/reports/uncounted?bin=A1");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\": \"Missing PI Date\"}\n");
}

}  // namespace
}  // namespace kv::test::purchasing
