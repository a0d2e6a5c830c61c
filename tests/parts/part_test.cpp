// /api/part over real HTTP: lookup, save and purge, on fresh and takeover databases.
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <regex>
#include <string>

namespace kv::test {
namespace {

namespace json = boost::json;

// A takeover parts table: older column names, a blob, an integer, NULLs, text numbers.
void seed_takeover_parts(TestDb& db) {
  // "desc" is quoted because DESC is an SQL keyword. The description of abc-1 is a blob, which the
  // lookup returns as text. on_hand holds an integer and a text number, and months_no_sale holds
  // '3 EA'.
  db.exec(
      "CREATE TABLE parts (part_number TEXT PRIMARY KEY, \"desc\" TEXT, on_hand, last_cust TEXT, "
      "notes2 TEXT, cost REAL, web_store TEXT, months_no_sale);"
      "INSERT INTO parts VALUES ('abc-1 ', X'42454C54', 7, 'SMITH, JOHN', NULL, NULL, NULL, "
      "'3 EA');"
      "INSERT INTO parts VALUES ('N-1', 'STORE ONLY', '2.5', 'X', 'kept', 1.5, 'N', NULL);"
      "INSERT INTO parts VALUES ('E-1', 'EMPTY FLAG', 1, NULL, NULL, 2, '', NULL);");
}

// The key " abc-1" is trimmed and matched without regard to case against the stored 'abc-1 ', and
// part_number comes back trimmed. Each takeover column appears under its own name and also fills
// its reply key: desc gives description, on_hand gives quantity_on_hand, and last_cust gives
// customer_name. '3 EA' reads as its leading number, 3. A NULL web_store reads "Y", and with no
// purchase order lines order_number is "" and on_order is 0.
TEST(PartLookup, TakeoverColumnsFillTheReplyKeys) {
  TestServer srv(seeded(seed_takeover_parts));
  auto r = srv.get("/api/part?part_number=%20abc-1");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  auto o = object_of(r);
  EXPECT_EQ(o.at("found"), true);
  EXPECT_EQ(o.at("part_number"), "abc-1");
  // Stored columns come back under their own names, blob as text, alongside the keys.
  EXPECT_EQ(o.at("desc"), "BELT");
  EXPECT_EQ(o.at("description"), "BELT");
  EXPECT_EQ(o.at("on_hand"), 7);
  EXPECT_EQ(o.at("quantity_on_hand"), 7);
  EXPECT_EQ(o.at("last_cust"), "SMITH, JOHN");
  EXPECT_EQ(o.at("customer_name"), "SMITH, JOHN");
  EXPECT_EQ(o.at("months_no_sale"), 3);
  // A NULL reply key reads 0; a NULL column that is no reply key stays null.
  EXPECT_EQ(o.at("cost"), 0);
  EXPECT_TRUE(o.at("notes2").is_null());
  EXPECT_EQ(o.at("web_store"), "Y");
  EXPECT_EQ(o.at("order_number"), "");
  EXPECT_EQ(o.at("on_order"), 0);

  auto n = object_of(srv.get("/api/part?part_number=n-1"));
  // The text '2.5' stays text under on_hand but becomes the number 2.5 under quantity_on_hand.
  EXPECT_EQ(n.at("quantity_on_hand"), 2.5);
  EXPECT_EQ(n.at("on_hand"), "2.5");
  EXPECT_EQ(n.at("cost"), 1.5);
  EXPECT_EQ(n.at("web_store"), "N");
  EXPECT_EQ(n.at("notes2"), "kept");
  // An empty web_store also reads "Y".
  EXPECT_EQ(object_of(srv.get("/api/part?part_number=E-1")).at("web_store"), "Y");
}

// A blank number gets 400 with a JSON-looking body sent as text/plain. An unknown number gets 200
// with found false.
TEST(PartLookup, MissingAndUnknownParts) {
  TestServer srv;
  auto missing = srv.get("/api/part?part_number=%20%20");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "{\"error\": \"Missing part number\"}\n");
  EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");
  auto unknown = srv.get("/api/part?part_number=NOPE");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, "{\"found\":false}\n");
}

// P-1 has two open lines, backorder 2 on PO1 through 'p-1 ' and 3 on PO2. The reply takes PO2's,
// with on_order 3. A zero-backorder line counts as closed.
TEST(PartLookup, NewestOpenPurchaseOrderLine) {
  TestServer srv;
  // order_number and order_date, which purchasing writes, are there from start-up.
  srv.db().exec(
      "INSERT INTO parts (part_number, on_order, order_number, order_date) VALUES "
      "('P-1', 9, 'OWN', '01/01/2020'), ('P-2', 4, 'OWN-2', '02/02/2020');"
      "INSERT INTO purchase_orders (po_number, date_created) VALUES ('PO1', '01/05/2026'), "
      "('PO2', NULL);"
      "INSERT INTO po_items (po_number, part_number, qty_backordered) VALUES "
      "('PO1', 'p-1 ', 2), ('PO2', 'P-1', 3), ('PO1', 'P-1', 0), ('PO1', 'P-2', 0);");
  auto p1 = object_of(srv.get("/api/part?part_number=P-1"));
  EXPECT_EQ(p1.at("order_number"), "PO2");
  EXPECT_EQ(p1.at("on_order"), 3);
  // order_date falls back to the part's own until PO2 gets a date.
  EXPECT_EQ(p1.at("order_date"), "01/01/2020");  // PO2 has no date: the part's own stays

  srv.db().exec("UPDATE purchase_orders SET date_created = '03/04/2026' WHERE po_number = 'PO2'");
  EXPECT_EQ(object_of(srv.get("/api/part?part_number=P-1")).at("order_date"), "03/04/2026");

  // Only closed lines: the part's own columns.
  auto p2 = object_of(srv.get("/api/part?part_number=P-2"));
  EXPECT_EQ(p2.at("order_number"), "OWN-2");
  EXPECT_EQ(p2.at("on_order"), 4);
}

// activity holds sales_history.customer_id, the column where maintenance entries keep their text.
struct MaintenanceRow {
  std::string sale_id, invoice_number, sale_date, activity, final_total;
  std::string part_number, description, quantity, sell_price, line_total;
};

// The LEFT JOIN keeps a header that has no items, with its item fields read as "NULL". A header
// with several items yields one row per item, in header rowid order.
std::vector<MaintenanceRow> maintenance(TestServer& srv) {
  std::vector<MaintenanceRow> out;
  for (auto& row : srv.db().rows(
           "SELECT h.sale_id, h.invoice_number, h.sale_date, h.customer_id, h.final_total, "
           "i.part_number, i.description, i.quantity, i.sell_price, i.line_total "
           "FROM sales_history h LEFT JOIN sales_items i ON i.sale_id = h.sale_id "
           "ORDER BY h.rowid")) {
    std::vector<std::string> v;
    for (auto& c : row) v.push_back(c.value_or("NULL"));
    out.push_back({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]});
  }
  return out;
}

// The number is trimmed and upper-cased to "AB-1". The unknown keys qty and price become new TEXT
// columns. Creating a part writes one entry with zero final and line totals. Its quantity and sell
// price come from qty and price.
TEST(PartSave, CreateStoresTheNormalisedNumberAndAddsColumns) {
  TestServer srv;
  auto r = srv.post("/api/part", R"({"part_number": " ab-1 ", "qty": 5, "price": 12.5})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"success\":true}\n");
  EXPECT_EQ(srv.db().scalar("SELECT part_number || '|' || qty || '|' || price FROM parts"),
            "AB-1|5.0|12.5");
  EXPECT_EQ(srv.db().scalar("SELECT type FROM pragma_table_info('parts') WHERE name = 'qty'"),
            "TEXT");

  auto m = maintenance(srv);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m[0].sale_id.starts_with("MNT-")) << m[0].sale_id;
  EXPECT_EQ(m[0].invoice_number, "MAINT");
  EXPECT_TRUE(std::regex_match(m[0].sale_date, std::regex(R"(\d\d/\d\d/\d{4})")));
  EXPECT_EQ(m[0].activity, "PART INITIAL CREATION");
  EXPECT_EQ(m[0].final_total, "0.0");
  EXPECT_EQ(m[0].part_number, "AB-1");
  EXPECT_EQ(m[0].description, "INITIAL ACQUISITION ENTRY");
  EXPECT_EQ(m[0].quantity, "5.0");
  EXPECT_EQ(m[0].sell_price, "12.5");
  EXPECT_EQ(m[0].line_total, "0.0");
}

TEST(PartSave, ChangesWriteTheChangeText) {
  TestServer srv;
  srv.db().exec("INSERT INTO parts (part_number, description) VALUES ('ab-1 ', 'OLD')");

  // Only the number: no UPDATE, an entry of "UPD: " with nothing recorded.
  ASSERT_EQ(srv.post("/api/part", R"({"part_number": "AB-1"})").status, 200);
  // The text is cut to 28 bytes, ending with the blank after FILTER.
  ASSERT_EQ(
      srv.post("/api/part", R"({"part_number": "ab-1", "description": "AIR FILTER ASSEMBLY"})")
          .status,
      200);
  // Quantity and price come from keys containing the words, read as leading numbers.
  ASSERT_EQ(srv.post("/api/part", R"({"part_number": "AB-1", "on_hand_count": 3,
                                      "sell_price": "4.5 EA"})")
                .status,
            200);

  // Three saves give three entries, including the save that changes nothing.
  auto m = maintenance(srv);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_TRUE(m[0].sale_id.starts_with("MNT-"));
  EXPECT_EQ(m[0].activity, "UPD: ");
  EXPECT_EQ(m[0].description, "MAINTENANCE SYSTEM LOG ENTRY");
  EXPECT_EQ(m[0].part_number, "AB-1");
  EXPECT_EQ(m[0].quantity, "0.0");
  EXPECT_EQ(m[0].sell_price, "0.0");
  // The text is cut at 28 bytes: "UPD: " is 5, "DESCRIPTION:" is 12, and "AIR FILTER " is 11.
  EXPECT_EQ(m[1].activity, "UPD: DESCRIPTION:AIR FILTER ");
  // "UPD: " plus "ON_HAND_COUNT:3 " is 21 bytes, and 7 more, "SELL_PR", reach the 28-byte cut.
  // "4.5 EA" yields the sell price 4.5.
  EXPECT_EQ(m[2].activity, "UPD: ON_HAND_COUNT:3 SELL_PR");
  EXPECT_EQ(m[2].quantity, "3.0");
  EXPECT_EQ(m[2].sell_price, "4.5");
  // The change never touches the stored number.
  EXPECT_EQ(srv.db().scalar("SELECT part_number || '|' || description || '|' || on_hand_count "
                            "FROM parts"),
            "ab-1 |AIR FILTER ASSEMBLY|3.0");
}

TEST(PartSave, BadBodiesChangeNothing) {
  TestServer srv;
  srv.db().exec("INSERT INTO parts (part_number) VALUES ('X-1')");
  const std::string columns = row_count(srv, "pragma_table_info('parts')");
  struct Case {
    std::string body;
    std::string reply;
  };
  const Case cases[] = {
      {"not json", "{\"error\": \"Invalid request\"}\n"},
      {"[1, 2]", "{\"error\": \"Invalid request\"}\n"},
      {"\"X-1\"", "{\"error\": \"Invalid request\"}\n"},
      {"null", "{\"error\": \"Part number required\"}\n"},
      {"{}", "{\"error\": \"Part number required\"}\n"},
      {R"({"part_number": 12, "qty": 1})", "{\"error\": \"Part number required\"}\n"},
      {R"({"part_number": "  \t", "qty": 1})", "{\"error\": \"Part number required\"}\n"},
      {R"({"PART_NUMBER": "X-1", "qty": 1})", "{\"error\": \"Part number required\"}\n"},
  };
  for (const Case& c : cases) {
    auto r = srv.post("/api/part", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.body, c.reply) << c.body;
  }
  EXPECT_EQ(row_count(srv, "parts"), "1");
  EXPECT_EQ(row_count(srv, "sales_history"), "0");
  EXPECT_EQ(row_count(srv, "pragma_table_info('parts')"), columns);
}

// Keys with quotes, semicolons or brackets become quoted column names, and their values are stored
// as given. The second save matches "q-1" and updates the existing column.
TEST(PartSave, KeysThatWouldBreakSqlBecomeQuotedColumns) {
  TestServer srv;
  auto r = srv.post("/api/part", R"({"part_number": "Q-1", "a\"b": "1", "c;d": "2",
      "e]f": "3", "x\" TEXT); DROP TABLE parts; --": "4"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(srv.db().scalar(
                R"sql(SELECT "a""b" || "c;d" || "e]f" || "x"" TEXT); DROP TABLE parts; --")sql"
                " FROM parts WHERE part_number = 'Q-1'"),
            "1234");
  // Again, now that they are columns: a change updates them.
  ASSERT_EQ(srv.post("/api/part", R"({"part_number": "q-1", "a\"b": "9"})").status, 200);
  EXPECT_EQ(srv.db().scalar(R"(SELECT "a""b" FROM parts)"), "9");

  // A key holding a control character (SQLite reads a statement only up to a NUL) cannot
  // become a column.
  const std::string columns = row_count(srv, "pragma_table_info('parts')");
  auto nul = srv.post("/api/part", R"({"part_number": "Q-3", "x\u0000\"; DROP TABLE parts": "1"})");
  EXPECT_EQ(nul.status, 400);
  EXPECT_EQ(nul.body, "{\"error\": \"Invalid request\"}\n");
  // A single row shows that Q-3 was never inserted.
  EXPECT_EQ(row_count(srv, "parts"), "1");
  EXPECT_EQ(row_count(srv, "pragma_table_info('parts')"), columns);
}

// A new column name is limited to 64 bytes and must hold no C0 or C1 control character. At most 32
// new columns are allowed per save. A figure must be finite with magnitude at most 10^12, so -1e12
// passes and 1000000000001 fails. A refused body changes neither the columns nor the entries. The
// text "Inf" in remarks is accepted.
TEST(PartSave, NewColumnsAndValuesWithinBounds) {
  TestServer srv;
  const std::string name64(64, 'k');
  // Builds , "n0": "v", "n1": "v"… so each case adds n new keys.
  auto fields = [](int n, const std::string& prefix) {
    std::string body;
    for (int i = 0; i < n; ++i) body += fmt::format(R"(, "{}{}": "v")", prefix, i);
    return body;
  };
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {R"({"part_number": "B-1", ")" + name64 + "x\": \"1\"}", 400},          // 65 bytes
      {R"({"part_number": "B-1", "a\u0085b": "1"})", 400},                    // C1 control
      {R"({"part_number": "B-1", "line\nbreak": "1"})", 400},                 // C0 control
      {R"({"part_number": "B-1")" + fields(33, "n") + "}", 400},              // 33 new
      {R"({"part_number": "B-1", "quantity_on_hand": "1e999"})", 400},        // infinite
      {R"({"part_number": "B-1", "quantity_on_hand": 1000000000001})", 400},  // > 10^12
      {R"({"part_number": "B-1", "quantity_on_hand": -1e12, "remarks": "Inf"})", 200},
      {R"({"part_number": "B-1", ")" + name64 + "\": \"1\"}", 200},  // 64 bytes
      {R"({"part_number": "B-1")" + fields(32, "m") + "}", 200},     // 32 new
  };
  for (const Case& c : cases) {
    const std::string before = row_count(srv, "pragma_table_info('parts')");
    const std::string entries = row_count(srv, "sales_history");
    auto r = srv.post("/api/part", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.substr(0, 120);
    if (c.status == 400) {
      EXPECT_EQ(r.body, "{\"error\": \"Invalid request\"}\n");
      EXPECT_EQ(row_count(srv, "pragma_table_info('parts')"), before);
      EXPECT_EQ(row_count(srv, "sales_history"), entries);
    }
  }
  EXPECT_EQ(srv.db().scalar("SELECT quantity_on_hand FROM parts"), "-1000000000000.0");
}

// On a 500-column table a save that needs a new column is refused, while one that only writes the
// existing f7 succeeds.
TEST(PartSave, ATableOfFiveHundredColumnsTakesNoMore) {
  TestServerOptions options;
  options.seed = [](TestDb& db) {
    std::string ddl = "CREATE TABLE parts (part_number TEXT PRIMARY KEY";
    for (int i = 1; i < 500; ++i) ddl += fmt::format(", f{} TEXT", i);
    db.exec(ddl + ")");
  };
  TestServer srv(options);
  EXPECT_EQ(srv.post("/api/part", R"({"part_number": "B-1", "brand_new": "1"})").status, 400);
  EXPECT_EQ(srv.post("/api/part", R"({"part_number": "B-1", "f7": "1"})").status, 200);
  EXPECT_EQ(srv.db().scalar("SELECT f7 FROM parts"), "1");
}

// A JSON object or array as a value makes the INSERT or UPDATE fail with 500. The statement is
// logged with placeholders, and no part row or entry is written.
TEST(PartSave, UnstorableValuesAreRefusedWithoutAnEntry) {
  TestServer srv;
  auto create = srv.post("/api/part", R"({"part_number": "Q-2", "specs": {"a": 1}})");
  EXPECT_EQ(create.status, 500);
  EXPECT_EQ(create.body, "{\"error\": \"Failed to insert\"}\n");
  EXPECT_TRUE(srv.log_contains(">> SQL INSERT ERROR (PARTS): "));
  EXPECT_TRUE(
      srv.log_contains("Query: INSERT INTO parts (\"part_number\",\"specs\") VALUES (?,?)"));
  EXPECT_EQ(row_count(srv, "parts"), "0");

  srv.db().exec("INSERT INTO parts (part_number) VALUES ('Q-2')");
  auto change = srv.post("/api/part", R"({"part_number": "Q-2", "specs": [1]})");
  EXPECT_EQ(change.status, 500);
  EXPECT_EQ(change.body, "{\"error\": \"Failed to update\"}\n");
  EXPECT_TRUE(srv.log_contains(">> SQL UPDATE ERROR (PARTS): "));
  EXPECT_EQ(row_count(srv, "sales_history"), "0");
}

// Every figure a part save writes passes the posting's bound, texts included, and a text
// already holding no finite figure is answered as null by the lookup and the order report.
TEST(PartSave, EveryFigureIsBoundedAndOldOnesAnswer) {
  // P-2 holds non-finite texts such as 'inf', 'nan' and '-inf' in figure columns.
  TestServer srv(seeded([](TestDb& db) {
    db.exec(
        "CREATE TABLE parts (part_number TEXT PRIMARY KEY, description TEXT, ytd_sales REAL, "
        "store2_qoh REAL, on_order REAL, order_quantity REAL, last_ytd_sales REAL, reorder_level "
        "INTEGER, quantity_on_hand, cost);"
        "INSERT INTO parts VALUES ('P-1', 'BLADE', 0, 0, 0, 0, 0, 0, 1, 2);"
        "INSERT INTO parts VALUES ('P-2', 'OLD', 'inf', 0, 0, 'nan', '-inf', 0, 'inf', 1)");
  }));
  // Every figure key refuses the texts "inf", "nan" and "-Infinity", and both 1e300 and 1.7e308
  // since they exceed 10^12, whether the value is text or number.
  for (const char* key : {"ytd_sales", "store2_qoh", "on_order", "order_quantity", "last_ytd_sales",
                          "reorder_level", "quantity_on_hand", "cost"}) {
    for (const char* value : {"\"inf\"", "\"nan\"", "\"-Infinity\"", "\"1e300\"", "1.7e308"}) {
      const std::string body = fmt::format(R"({{"part_number": "P-1", "{}": {}}})", key, value);
      auto r = srv.post("/api/part", body);
      EXPECT_EQ(r.status, 400) << body;
    }
  }
  EXPECT_EQ(srv.db().scalar("SELECT ytd_sales || ' ' || store2_qoh FROM parts WHERE "
                            "part_number = 'P-1'"),
            "0.0 0.0");
  EXPECT_EQ(row_count(srv, "sales_history"), "0");
  // "Infinity" inside a description is plain text, not a figure.
  EXPECT_EQ(
      srv.post("/api/part", R"({"part_number": "P-1", "description": "Infinity trim"})").status,
      200);

  auto lookup = srv.get("/api/part?part_number=P-2");
  ASSERT_EQ(lookup.status, 200) << lookup.body;
  // ytd_sales 'inf' answers as null, and the PSO report over the same rows still succeeds.
  EXPECT_TRUE(json::parse(lookup.body).at("ytd_sales").is_null());
  EXPECT_EQ(srv.get("/api/reports/pso").status, 200);
}

// "z-0" matches Z-0 without regard to case. NULL stock counts as zero, while 0.5 and -1 block the
// purge. An empty-text quantity gives 404, and so does a repeated delete. Each purge writes a DEL-
// entry whose activity names the stored number.
TEST(PartPurge, StockDecidesWhetherAPartMayGo) {
  TestServer srv;
  srv.db().exec(
      "INSERT INTO parts (part_number, quantity_on_hand) VALUES ('Z-0', 0), ('Z-N', NULL), "
      "('Z-H', 0.5), ('Z-M', -1), ('Z-T', '')");
  struct Case {
    std::string part;
    int status;
    std::string reply;
  };
  const Case cases[] = {
      {"z-0", 200, "{\"success\":true}\n"},
      {"Z-N", 200, "{\"success\":true}\n"},
      {"Z-H", 400, "{\"error\": \"QTY on hand must be zero to delete\"}\n"},
      {"Z-M", 400, "{\"error\": \"QTY on hand must be zero to delete\"}\n"},
      {"Z-T", 404, "{\"error\": \"Part not found\"}\n"},
      {"Z-0", 404, "{\"error\": \"Part not found\"}\n"},  // already gone
      {"%20", 400, "{\"error\": \"Missing part number\"}\n"},
  };
  for (const Case& c : cases) {
    auto r = srv.request("DELETE", "/api/part?part_number=" + c.part);
    EXPECT_EQ(r.status, c.status) << c.part;
    EXPECT_EQ(r.body, c.reply) << c.part;
  }
  EXPECT_EQ(srv.db().scalar("SELECT group_concat(part_number) FROM parts"), "Z-H,Z-M,Z-T");
  auto m = maintenance(srv);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[0].sale_id.starts_with("DEL-"));
  EXPECT_EQ(m[0].invoice_number, "MAINT");
  EXPECT_EQ(m[0].activity, "PART PURGED: Z-0");
  EXPECT_EQ(m[0].part_number, "Z-0");
  EXPECT_EQ(m[0].description, "PART DELETED FROM SYSTEM");
  EXPECT_EQ(m[0].quantity, "0.0");
  EXPECT_EQ(m[1].activity, "PART PURGED: Z-N");
}

// PUT and PATCH answer 200 with an empty body under application/json, and change no rows.
TEST(PartRecord, OtherMethodsAnswerEmpty) {
  TestServer srv;
  srv.db().exec("INSERT INTO parts (part_number) VALUES ('K-1')");
  for (const char* method : {"PUT", "PATCH"}) {
    auto r = srv.request(method, "/api/part?part_number=K-1", R"({"part_number": "K-2"})");
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_EQ(r.body, "") << method;
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(row_count(srv, "parts"), "1");
  EXPECT_EQ(row_count(srv, "sales_history"), "0");
}

}  // namespace
}  // namespace kv::test
