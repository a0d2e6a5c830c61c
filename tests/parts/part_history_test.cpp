// /api/part/history and /api/reports/part_desc over real HTTP.
#include "support/replies.hpp"
#include "support/test_server.hpp"
#include "support/three_years.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <algorithm>
#include <map>
#include <string>

namespace kv::test {
namespace {

namespace json = boost::json;

// as_array throws when the body is not a JSON array, which fails the calling test.
json::array array_of(const HttpResponse& r) {
  return json::parse(r.body).as_array();
}

// doc_number -> the row, for rows whose order depends on today's date.
std::map<std::string, json::object> by_document(const json::array& rows) {
  // A later row with the same doc_number replaces an earlier one. The size checks on the map
  // therefore also prove the documents are distinct.
  std::map<std::string, json::object> out;
  for (const auto& row : rows) {
    out[std::string(row.at("doc_number").as_string())] = row.as_object();
  }
  return out;
}

// The query " x-77" is trimmed and matched without regard to case, both against the stored part
// numbers and against customer ids such as 'c1 '. Six documents come back: MAINT from the POST,
// 5001, 5002, 5003, RCV-PO9 and ORPHAN-1. The match is a substring, so AX-770 on 5003 counts. The
// STR-1 and YTD-2026 lines, and the 'X-7' line, are left out. Names come back trimmed, with one
// leading blank.
TEST(PartHistory, ListsEveryKindOfLineThatNamesThePart) {
  TestServer srv;
  ASSERT_EQ(srv.post("/api/part", R"({"part_number": "x-77"})").status, 200);
  // Stray blanks and mixed case in invoice numbers, customer ids and part numbers exercise the
  // normalising. ORPHAN-1 has items but no sales_history header.
  srv.db().exec(
      "INSERT INTO customers (customer_id, name) VALUES ('C1', '  JONES, AL ');"
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total) "
      "VALUES ('SAL-1', '5001', '01/15/2026', 'c1 ', 12.5), "
      "('SAL-2', ' 5002 ', '02/01/2026', '  ', 3), "
      "('SAL-3', '5003', '12/01/2025', 'C1', 1), "
      "('RCV-1', 'RCV-PO9', '01/20/2026', 'VENDOR RCV', 0), "
      "('STR-1', 's-00001', '01/21/2026', 'C1', 9), "
      "('YTD-2026', 'YTD-INIT', '01/01/2026', 'CASH', 9);"
      "INSERT INTO sales_items (sale_id, part_number, quantity, sell_price, line_total) VALUES "
      "('SAL-1', 'X-77', 1, 12.5, 12.5), ('SAL-2', 'x-77 ', 2, NULL, NULL), "
      "('SAL-3', 'AX-770', 1, 1, 1), ('RCV-1', 'X-77', 4, 0, 0), ('STR-1', 'X-77', 1, 9, 9), "
      "('YTD-2026', 'X-77', 1, 9, 9), ('ORPHAN-1', 'X-77', 1, 1, 1), ('SAL-1', 'X-7', 1, 1, 1);");

  auto r = srv.get("/api/part/history?part_number=%20x-77");
  ASSERT_EQ(r.status, 200);
  auto rows = array_of(r);
  auto docs = by_document(rows);
  ASSERT_EQ(docs.size(), 6u) << r.body;

  // The creation entry reads as quantity 0, price "0.00" as text, and extended 0 as a number.
  const json::object& created = docs["MAINT"];
  EXPECT_EQ(created.at("type"), "MT");
  EXPECT_EQ(created.at("qty"), 0);
  EXPECT_EQ(created.at("price"), "0.00");
  EXPECT_EQ(created.at("extended"), 0);
  EXPECT_EQ(created.at("customer_name"), " PART INITIAL CREATION");
  EXPECT_EQ(docs["5001"].at("type"), "IN");
  EXPECT_EQ(docs["5001"].at("price"), "12.50");
  EXPECT_EQ(docs["5001"].at("extended"), 12.5);
  EXPECT_EQ(docs["5001"].at("customer_name"), " JONES, AL");
  // 5002's NULL sell_price becomes "0.00", and its blank customer id gives " SYSTEM UPDATE".
  EXPECT_EQ(docs["5002"].at("price"), "0.00");
  EXPECT_EQ(docs["5002"].at("qty"), 2);
  EXPECT_EQ(docs["5002"].at("customer_name"), " SYSTEM UPDATE");
  EXPECT_EQ(docs["5003"].at("customer_name"), " JONES, AL");  // X-77 inside AX-770
  EXPECT_EQ(docs["RCV-PO9"].at("type"), "RV");
  EXPECT_EQ(docs["RCV-PO9"].at("customer_name"), " VENDOR RCV");
  EXPECT_EQ(docs["ORPHAN-1"].at("date"), "UNKNOWN");
  EXPECT_EQ(docs["ORPHAN-1"].at("type"), "IN");
  EXPECT_EQ(docs["ORPHAN-1"].at("customer_name"), " SYSTEM UPDATE");

  // Newest first by the calendar (December of last year after this January); a line
  // without a header comes last.
  std::vector<std::string> dated;
  // MAINT is dated the day of the POST, so its place moves with today's date and it is left out of
  // the order check.
  for (const auto& row : rows) {
    std::string doc(row.at("doc_number").as_string());
    if (doc != "MAINT") dated.push_back(doc);
  }
  // The dates are MM/DD/YYYY. As text, 12/01/2025 would sort above 02/01/2026, but the expected
  // order puts it after the 2026 lines, which shows calendar order. ORPHAN-1 comes last.
  EXPECT_EQ(dated, (std::vector<std::string>{"5002", "RCV-PO9", "5001", "5003", "ORPHAN-1"}));
}

// 120 lines for P-9 are capped at 100 rows. A blank part_number falls back to the part parameter.
// With no parameter, or both blank, the body is "[]" with no newline, unlike the "[]\n" written
// for a search that matches nothing.
TEST(PartHistory, ParametersAndLimit) {
  TestServer srv;
  std::string lines;
  // Builds ('L0', 'P-9'),('L1', 'P-9'),… for 120 rows with no headers.
  for (int i = 0; i < 120; ++i) {
    lines += (lines.empty() ? "" : ",") + std::string("('L") + std::to_string(i) + "', 'P-9')";
  }
  srv.db().exec("INSERT INTO sales_items (sale_id, part_number) VALUES " + lines);
  EXPECT_EQ(array_of(srv.get("/api/part/history?part_number=p-9")).size(), 100u);
  EXPECT_EQ(array_of(srv.get("/api/part/history?part_number=%20&part=p-9")).size(), 100u);
  for (const char* target : {"/api/part/history", "/api/part/history?part_number=%20&part="}) {
    auto r = srv.get(target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "[]");
  }
  EXPECT_EQ(srv.get("/api/part/history?part=NONE").body, "[]\n");

  // quantity 1.5 and line_total 3 stay JSON numbers, while sell_price 2 becomes the text "2.00".
  // The key order of the reply is part of the expected body.
  srv.db().exec(
      "INSERT INTO sales_items (sale_id, part_number, quantity, sell_price, line_total) "
      "VALUES ('L-Q', 'Q-1', 1.5, 2, 3)");
  EXPECT_EQ(srv.get("/api/part/history?part=q-1").body,
            "[{\"doc_number\":\"L-Q\",\"type\":\"IN\",\"date\":\"UNKNOWN\",\"qty\":1.5,"
            "\"price\":\"2.00\",\"extended\":3,\"customer_name\":\" SYSTEM UPDATE\"}]\n");
}

// The seeded customers table has only an ID key. The stored 'c7' still finds 'C7' through it, so
// the join does not depend on a customer_id column.
TEST(PartHistory, TakeoverCustomersKeyedById) {
  // No customer_id column at all: the names come through the table's own key.
  TestServerOptions options;
  // The seed writes to the database before the server starts on it.
  options.seed = [](TestDb& db) {
    db.exec(
        "CREATE TABLE customers (ID TEXT PRIMARY KEY, name TEXT);"
        "INSERT INTO customers VALUES ('C7', 'ACME MOWING');");
  };
  TestServer srv(options);
  srv.db().exec(
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id) "
      "VALUES ('SAL-1', '5001', '01/15/2026', 'c7');"
      "INSERT INTO sales_items (sale_id, part_number) VALUES ('SAL-1', 'B-1');");
  auto rows = array_of(srv.get("/api/part/history?part_number=B-1"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("customer_name"), " ACME MOWING");
}

// With bin_location renamed away, the query fails: the reply is "[]" with no newline, and the
// error is logged. After the rename back, " belt" is trimmed and matched against description or
// part number without regard to case. C-1 matches too, but its quantity text 'lots' cannot be
// read, so the row is dropped. In this report NULL special_id and bin_location read "", NULL
// quantity reads 0, and NULL web_store reads "N".
TEST(PartDescReport, SearchesDescriptionAndNumber) {
  TestServer srv;
  // Without bin_location (a database restored from elsewhere, say) the search cannot run.
  srv.db().exec("ALTER TABLE parts RENAME COLUMN bin_location TO bin");
  EXPECT_EQ(srv.get("/api/reports/part_desc?q=belt").body, "[]");
  EXPECT_TRUE(srv.log_contains(">> PART DESC REPORT ERROR: no such column: bin_location"));
  srv.db().exec(
      "ALTER TABLE parts RENAME COLUMN bin TO bin_location;"
      "INSERT INTO parts (part_number, description, quantity_on_hand, bin_location, special_id, "
      "web_store) VALUES "
      "('B-1', 'Drive Belt ', 2, 'A1', NULL, NULL), ('BELT-9', 'PULLEY', NULL, NULL, 'S', 'Y'), "
      "('C-1', 'V-BELT', 'lots', 'C', '', 'N'), ('D-1', 'FILTER', 1, '', '', 'Y');");
  auto r = srv.get("/api/reports/part_desc?q=%20belt");
  ASSERT_EQ(r.status, 200);
  // C-1's quantity is not a number: that row cannot be read and is left out.
  EXPECT_EQ(r.body,
            "[{\"part_number\":\"B-1\",\"description\":\"Drive Belt \",\"quantity_on_hand\":2,"
            "\"bin_location\":\"A1\",\"special_id\":\"\",\"web_store\":\"N\"},"
            "{\"part_number\":\"BELT-9\",\"description\":\"PULLEY\",\"quantity_on_hand\":0,"
            "\"bin_location\":\"\",\"special_id\":\"S\",\"web_store\":\"Y\"}]\n");

  // "_" stands for any one character.
  auto wild = array_of(srv.get("/api/reports/part_desc?q=b_1"));
  // "b_1" matches B-1 through the one-character wildcard and nothing else in the table.
  ASSERT_EQ(wild.size(), 1u);
  EXPECT_EQ(wild[0].at("part_number"), "B-1");

  // A blank q, a missing q and a 50001-character q return "[]" with no newline. The unmatched
  // "zzz" returns "[]\n".
  EXPECT_EQ(srv.get("/api/reports/part_desc?q=%20").body, "[]");
  EXPECT_EQ(srv.get("/api/reports/part_desc").body, "[]");
  EXPECT_EQ(srv.get("/api/reports/part_desc?q=zzz").body, "[]\n");
  EXPECT_EQ(srv.get("/api/reports/part_desc?q=" + std::string(50001, 'b')).body, "[]");
}

// The counter's lookup by words: every word somewhere in the description or the number, in
// any order, wildcards taken literally, each row with its price; the phrase search is as it
// was.
TEST(PartDescReport, ByWordsFindsEveryWordInAnyOrderWithThePrice) {
  // With words=all, each blank-separated word must appear in the description or the number. AIR-9
  // matches "air filter" through AIR in its number and FILTER in its description. Extra blanks are
  // ignored. % and _ are literal: "50%" finds only AIR-9, and "a_r filter" finds nothing. The
  // reply adds trade_price. Without words=all, "air filter" is one phrase, which only AF-1's "AIR
  // FILTER KOHLER" holds, hence size 1.
  TestServer srv;
  srv.db().exec(
      "INSERT INTO parts (part_number, description, quantity_on_hand, trade_price) VALUES "
      "('AF-1', 'AIR FILTER KOHLER', 3, 12.5), ('AF-2', 'FILTER, AIR (FOAM)', 1, NULL), "
      "('OF-1', 'OIL FILTER', 4, 7), ('AIR-9', 'PRE FILTER 50%', 2, 3.25);");
  struct Case {
    std::string q;
    std::vector<std::string> parts;
  };
  for (const Case& c :
       {Case{"air%20filter", {"AF-1", "AF-2", "AIR-9"}},
        Case{"%20filter%20%20air%20", {"AF-1", "AF-2", "AIR-9"}}, Case{"kohler%20air", {"AF-1"}},
        Case{"50%25", {"AIR-9"}}, Case{"a_r%20filter", {}}, Case{"air%20oil", {}}}) {
    SCOPED_TRACE(c.q);
    // Each part_number is sorted before comparing, so the check does not depend on the reply's row
    // order.
    const auto rows = array_of(srv.get("/api/reports/part_desc?words=all&q=" + c.q));
    std::vector<std::string> got;
    for (const auto& r : rows) got.push_back(jstr(r.at("part_number")));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.parts);
  }
  EXPECT_EQ(srv.get("/api/reports/part_desc?words=all&q=kohler").body,
            "[{\"part_number\":\"AF-1\",\"description\":\"AIR FILTER KOHLER\","
            "\"quantity_on_hand\":3,\"bin_location\":\"\",\"special_id\":\"\","
            "\"web_store\":\"Y\",\"trade_price\":12.5}]\n");
  EXPECT_EQ(array_of(srv.get("/api/reports/part_desc?q=air%20filter")).size(), 1u);
  EXPECT_EQ(srv.get("/api/reports/part_desc?words=all&q=%20").body, "[]");
}

// expect_newest_first checks the body against the lines add_three_years wrote, with lines.older at
// 98, a limit of 100, and doc_number and date as the keys.
TEST(PartHistory, NewestFirstByTheCalendarWhereTheLimitCuts) {
  TestServer srv;
  ThreeYears lines;
  lines.older = 98;
  lines.part = "P1";
  add_three_years(srv.db(), lines);
  expect_newest_first(srv.get("/api/part/history?part_number=P1").body, lines, 100, "doc_number",
                      "date");
}

}  // namespace
}  // namespace kv::test
