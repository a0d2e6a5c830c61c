// The catalogue route, the limiter in front of it and the client address it counts by.
#include "fixture.hpp"
#include "store/row_reader.hpp"
#include "support/explain.hpp"
#include "webstore/sql.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kv::test::webstore {
namespace {

void seed_parts(TestDb& db) {
  db.exec(
      "INSERT INTO parts (part_number, description, trade_price, quantity_on_hand, web_store, "
      "special_id) VALUES "
      "('B200', 'MOWER BLADE', 12.5, 2.7, 'Y', 'MOWERS'),"
      "('A100', 'DECK BELT', 20, -0.5, NULL, 'mowers'),"
      "('C300', 'HIDDEN BLADE', 1, 1, 'N', 'MOWERS'),"
      "('D400', 'LOWER CASE FLAG', 1, 1, 'y', 'MOWERS'),"
      "('5321', 'CARB KIT', 30, 1, 'Y', NULL),"
      "('X9', '5321 GASKET', 3, 1, 'Y', NULL),"
      "('5321-B', 'FILTER', 4, 1, 'Y', NULL),"
      "('Z1', 'SPRING FOR 5321', 5, 1, 'Y', NULL),"
      "('Y1', 'NUT', 1, NULL, 'Y', NULL);"
      "UPDATE parts SET husqvarna_part_number = '532100', replaced_by = 'R-1', specs = 'S' "
      "WHERE part_number = 'X9';");
}

std::vector<std::string> numbers(const HttpResponse& r) {
  std::vector<std::string> out;
  const boost::json::value v = parse(r);
  for (const auto& p : v.as_array()) out.push_back(jstr(p.at("part_number")));
  return out;
}

TEST(WebInventory, CategoriesSearchesAndWebFlags) {
  TestServer srv(with_store(seed_parts));
  using V = std::vector<std::string>;
  struct Case {
    const char* q;
    V parts;
  } cases[] = {
      {"CAT:MOWERS", {"A100", "B200"}},  // 'N' and 'y' hidden, NULL shown
      {"cat:mowers", {"A100", "B200"}},
      {"mowers", {"A100", "B200"}},  // implicit: a special_id typed exactly
      // 5321 itself, then a description starting with it, then the rest by number.
      {"5321", {"5321", "X9", "5321-B", "Z1"}},
      {"nomatch", {}},
  };
  for (const Case& c : cases) {
    HttpResponse r = srv.get("/api/web/inventory?q=" + std::string(c.q));
    ASSERT_EQ(r.status, 200) << c.q << r.body;
    EXPECT_EQ(numbers(r), c.parts) << c.q;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  }
}

// The general search answers from the NOCASE indexes: a range of each for the prefixes,
// the description's narrow index for the substring, never a pass over the part rows.
TEST(WebInventory, GeneralSearchReadsItsIndexes) {
  TestServer srv;
  std::vector<std::string> steps;
  for (const char* column : {"part_number", "rotary_part_number", "husqvarna_part_number",
                             "replaces", "replaced_by", "other_part_number", "special_id"}) {
    steps.push_back(std::string("SEARCH parts USING COVERING INDEX kv_parts_") + column +
                    "_nocase (" + column + ">? AND " + column + "<?)");
  }
  steps.push_back("SCAN parts USING COVERING INDEX kv_parts_description_nocase");
  steps.push_back("SEARCH parts USING INTEGER PRIMARY KEY (rowid=?)");
  expect_plan(srv.db(), kv::webstore::sql::general_search("BLADE"), steps,
              {.never = {"SCAN parts\n"}});
}

// The indexed search lists exactly what one pass over the rows lists, row for row and in
// the same order: letters of either case, wildcards in the data and in the text, hidden
// parts, cross-references matching twice, ties of rank and more than 500 matches.
TEST(WebInventory, GeneralSearchListsWhatAPassOverTheRowsLists) {
  TestServer srv;
  const std::vector<std::optional<std::string>> codes = {
      std::nullopt, "",        "A1",  "a1x", "A_1",    "A%1", "AB-2", "ab",
      "Z9",         "z",       "@1",  "[1",  "_1",     "%1",  "5321", "X5321",
      "\u00C41",    "\u00E41", "A1 ", " A1", "O'RING", "A",   "a",    "`1"};
  const std::vector<std::optional<std::string>> descriptions = {
      std::nullopt,  "",         "MOWER BLADE", "blade a1",   "A1 BELT",
      "SPRING 5321", "5321 CAP", "100% COTTON", "A_1 CLIP",   "Z@Y",
      "[A1]",        "a1 strap", "o'ring kit",  "\u00C41 OIL"};
  const std::vector<std::optional<std::string>> flags = {std::nullopt, "Y", "Y", "Y",
                                                         "N",          "y", "",  "Y "};
  std::minstd_rand rng(7);
  auto pick = [&](const std::vector<std::optional<std::string>>& from) {
    return from[rng() % from.size()];
  };
  auto literal = [](const std::optional<std::string>& v) {
    if (!v) return std::string("NULL");
    std::string out = "'";
    for (char c : *v) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  std::string insert =
      "INSERT INTO parts (part_number, description, rotary_part_number, "
      "husqvarna_part_number, replaces, replaced_by, other_part_number, special_id, "
      "web_store, trade_price) VALUES ";
  for (std::size_t i = 0; i < 3000; ++i) {
    // Every code once as it is (exact part numbers rank first), then codes with a suffix.
    std::optional<std::string> number = i < codes.size() ? codes[i] : pick(codes);
    if (i >= codes.size()) number = number.value_or("N") + "-" + std::to_string(i);
    insert += (i ? ",(" : "(") + literal(number) + "," + literal(pick(descriptions));
    for (int c = 0; c < 6; ++c) insert += "," + literal(rng() % 3 ? std::nullopt : pick(codes));
    insert += "," + literal(pick(flags)) + "," + std::to_string(i) + ")";
  }
  srv.db().exec(insert);
  ASSERT_GT(std::stoi(srv.db()
                          .scalar("SELECT COUNT(*) FROM parts WHERE COALESCE(web_store, 'Y') = "
                                  "'Y' AND (part_number LIKE 'A%' OR description LIKE '%A%')")
                          .value_or("0")),
            500);

  // Each row as the reply writes it.
  auto listed = [](const store::Statement& st) {
    store::Lease conn = store::db()->acquire();
    auto found = store::read_rows(conn, st, kv::webstore::sql::read_safe_part);
    EXPECT_TRUE(found.ok()) << found.error;
    std::vector<std::string> rows;
    for (const auto& part : found.rows) rows.push_back(json::encode(json::to_json(part)));
    return rows;
  };
  for (const char* text :
       {"A",   "A1",  "a1",  "A_",   "A_1",   "A%1",    "AB",      "Z",      "z9",
        "@",   "[",   "`",   "5321", "BLADE", "\u00C4", "\u00E41", "O'RING", "1",
        " A1", "A1 ", "N-1", "%",    "_1",    "%1",     ""}) {
    const auto indexed = listed(kv::webstore::sql::general_search(text));
    const auto scanned = listed(kv::webstore::sql::general_search_scan(text));
    EXPECT_EQ(indexed.size(), scanned.size()) << "[" << text << "]";
    const auto [i, s] =
        std::mismatch(indexed.begin(), indexed.end(), scanned.begin(), scanned.end());
    if (i != indexed.end() && s != scanned.end())
      ADD_FAILURE() << "[" << text << "] row " << i - indexed.begin() << ":\n" << *i << *s;
    if (std::string_view(text) == "A") {
      EXPECT_EQ(indexed.size(), 500u);
    }
  }
}

TEST(WebInventory, SafePartFields) {
  TestServer srv(with_store(seed_parts));
  HttpResponse r = srv.get("/api/web/inventory?q=CAT:MOWERS");
  EXPECT_EQ(r.body,
            R"([{"part_number":"A100","description":"DECK BELT","retail_price":20,"qoh":0,)"
            R"("store2_qoh":0,"on_order":0,"alts":"","specs":"","image_url":"","lookup_url":""},)"
            R"({"part_number":"B200","description":"MOWER BLADE","retail_price":12.5,"qoh":2,)"
            R"("store2_qoh":0,"on_order":0,"alts":"","specs":"","image_url":"","lookup_url":""}])"
            "\n");
  auto alts = parse(srv.get("/api/web/inventory?q=532100")).as_array();
  ASSERT_EQ(alts.size(), 1u);
  EXPECT_EQ(jstr(alts[0].at("alts")), "532100, R-1");
  EXPECT_EQ(jnum(parse(srv.get("/api/web/inventory?q=NUT")).as_array()[0].at("qoh")), 0);
}

TEST(WebInventory, OptionsAndMissingQuery) {
  TestServer srv(with_store(seed_parts));
  HttpResponse pre = srv.request("OPTIONS", "/api/web/inventory");
  EXPECT_EQ(pre.status, 200);
  EXPECT_EQ(pre.body, "");
  EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(pre.header("Access-Control-Allow-Methods"), "GET");
  HttpResponse missing = srv.get("/api/web/inventory?q=");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "{\"error\": \"Search query required\"}\n");
  EXPECT_EQ(missing.header("Access-Control-Allow-Origin"), "*");
  // No part number or description is that long; past SQLite's LIKE limit it must not fail.
  for (std::size_t n : {257u, 50001u}) {
    HttpResponse r = srv.get("/api/web/inventory?q=" + std::string(n, 'N'));
    EXPECT_EQ(r.status, 200) << n;
    EXPECT_EQ(r.body, "[]\n") << n;
  }
  EXPECT_EQ(srv.get("/api/web/inventory?q=" + std::string(256, 'N')).status, 200);
}

// Every word a condition, in any order, anywhere in the number, description, a
// cross-reference or the category; counted, then paged; wildcards are plain characters.
TEST(WebSearch, EveryWordCountedAndPaged) {
  TestServer srv(with_store([](TestDb& db) {
    seed_parts(db);
    db.exec(
        "INSERT INTO parts (part_number, description, web_store) VALUES "
        "('E1', 'SAW CHAIN 18IN', 'Y'), ('E2', 'CHAIN FOR SAW', NULL), ('E3', 'CHAIN OIL', 'Y'),"
        "('E4', 'HIDDEN SAW CHAIN', 'N'), ('E5', '50% OFF CHAIN', 'Y'), ('SAW', 'CHAIN LOOP', "
        "'Y')");
  }));
  struct Case {
    const char* query;
    const char* total;
    std::vector<std::string> numbers;
  } cases[] = {
      {"q=chain%20saw", "3", {"E1", "E2", "SAW"}},
      {"q=saw%20%20chain", "3", {"SAW", "E1", "E2"}},  // the part numbered as the first word
      {"q=saw+chain&offset=1&limit=1", "3", {"E1"}},
      {"q=saw+chain&offset=9", "3", {}},
      {"q=blade+mowers", "1", {"B200"}},  // the category holds the second word
      {"q=532100+gasket", "1", {"X9"}},   // a cross-reference the first
      {"q=50%25+chain", "1", {"E5"}},
      {"q=5_21", "0", {}},
  };
  for (const Case& c : cases) {
    HttpResponse r = srv.get(std::string("/api/web/search?") + c.query);
    ASSERT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    const boost::json::value v = parse(r);
    EXPECT_EQ(boost::json::serialize(v.at("total")), c.total) << c.query;
    std::vector<std::string> got;
    for (const auto& p : v.at("parts").as_array()) got.push_back(jstr(p.at("part_number")));
    EXPECT_EQ(got, c.numbers) << c.query;
  }
  HttpResponse blank = srv.get("/api/web/search?q=%20");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body, "{\"error\": \"Search query required\"}\n");
}

// The cart shows the rate the checkout charges, from any origin, and reaches no other
// setting.
TEST(WebTaxRate, TheCheckoutsRate) {
  struct Case {
    const char* setting;  // nullptr: no row
    const char* reply;
  } cases[] = {{nullptr, "{\"tax_rate\":6}\n"},
               {"", "{\"tax_rate\":6}\n"},
               {"8.25", "{\"tax_rate\":8.25}\n"},
               {"0", "{\"tax_rate\":0}\n"},
               {"abc", "{\"tax_rate\":6}\n"}};
  for (const Case& c : cases) {
    TestServer srv(with_store(seed_parts));
    if (c.setting)
      srv.db().exec(std::string("INSERT INTO system_config (key, value) VALUES ('tax_rate', '") +
                    c.setting + "')");
    HttpResponse r = srv.get("/api/web/tax-rate");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.reply) << (c.setting ? c.setting : "none");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  }
}

TEST(RateLimit, TheTwentyFirstIsRefusedWithoutCorsHeaders) {
  TestServer srv(with_store(seed_parts));
  for (int i = 0; i < 20; ++i) ASSERT_EQ(srv.get("/api/web/inventory?q=NUT").status, 200) << i;
  // Every limited route shares the one allowance, OPTIONS included.
  HttpResponse refused = srv.request("OPTIONS", "/api/web/login");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, "{\"error\": \"Rate limit exceeded\"}\n");
  EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(refused.header("Access-Control-Allow-Methods"), "");
  // The checkout is not limited.
  EXPECT_EQ(srv.request("OPTIONS", "/api/web/checkout").status, 200);
}

TEST(RateLimit, ForwardedAddressesCountOnlyFromTrustedProxies) {
  TestServerOptions options = with_store(seed_parts);
  options.trusted_proxies = {"127.0.0.1/32"};
  options.trusted_networks = {"10.1.0.0/16"};
  TestServer srv(options);
  auto from = [&](const std::string& xff) {
    return srv.get("/api/web/inventory?q=NUT", {{"X-Forwarded-For", xff}});
  };
  for (int i = 0; i < 20; ++i) ASSERT_EQ(from("203.0.113.5").status, 200);
  EXPECT_EQ(from("203.0.113.5").status, 429);
  // The right-most hop that is not a trusted proxy is the client; a spoofed left part
  // does not help.
  EXPECT_EQ(from("198.51.100.1, 203.0.113.5, 127.0.0.1").status, 429);
  EXPECT_EQ(from("203.0.113.6").status, 200);
  // IPv6 clients share their /64.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(from("2001:db8:0:1::" + std::to_string(i + 1)).status, 200);
  EXPECT_EQ(from("2001:db8:0:1::ff").status, 429);
  EXPECT_EQ(from("2001:db8:0:2::1").status, 200);
  EXPECT_TRUE(srv.log_contains(">> SYSTEM ACTIVITY: Device [203.0.113.6] executed [GET]"));
  EXPECT_TRUE(srv.log_contains(">> SYSTEM ACTIVITY: Device [[2001:db8:0:2::1]] executed"));
  // The counter check sees the forwarded client too.
  EXPECT_EQ(srv.get("/api/web/orders", {{"X-Forwarded-For", "10.1.2.3"}}).status, 200);
  EXPECT_EQ(srv.get("/api/web/orders", {{"X-Forwarded-For", "203.0.113.7"}}).status, 403);
}

TEST(RateLimit, ForwardedForFromAnUntrustedPeerIsIgnored) {
  TestServer srv(with_store(seed_parts));  // no trusted proxies
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(
        srv.get("/api/web/inventory?q=NUT", {{"X-Forwarded-For", "203.0.113." + std::to_string(i)}})
            .status,
        200);
  EXPECT_EQ(srv.get("/api/web/inventory?q=NUT", {{"X-Forwarded-For", "198.51.100.9"}}).status, 429);
  EXPECT_FALSE(srv.log_contains("Device [203.0.113."));
  EXPECT_TRUE(srv.log_contains("Device [127.0.0.1]"));
}

}  // namespace
}  // namespace kv::test::webstore
