// The listings cut at a limit, walked in pages (`offset` and the count of every row), and
// the full listings, whose first rows a page asks for alone (`limit`).
#include "support/replies.hpp"
#include "support/test_server.hpp"

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace kv::test {
namespace {

// 1,100 invoices of C1 in March 2025, each with a line of P1; 420 pending web orders in
// April; 600 filters; 30 more customers.
void seed_long_lists(TestDb& db) {
  // n runs from 1 upward in each recursive CTE. March invoice n is T-n, numbered 5000 + n and
  // dated on day 1 + n % 28: n = 1 gives T-1, 5001, 03/02/2025, and n = 28 gives 03/01/2025. Parts
  // run from F0001 to F0600, and customers K01 to K30 are named KAY 30 down to KAY 01.
  db.exec(
      "INSERT INTO customers (customer_id, name) VALUES ('C1', 'ANN');"
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, "
      "status) WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 1100) "
      "SELECT 'T-' || n, CAST(5000 + n AS TEXT), printf('03/%02d/2025', 1 + n % 28), 'C1', n, "
      "'COMPLETED' FROM k;"
      "INSERT INTO sales_items (sale_id, part_number, quantity, sell_price, line_total) "
      "SELECT sale_id, 'P1', 1, 1, 1 FROM sales_history;"
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, "
      "status, sale_type) WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE "
      "n < 420) SELECT 'W-T-' || n, 'W-' || (5000 + n), printf('04/%02d/2025', 1 + n % 28), "
      "'WEB-GUEST', n, 'PENDING', 'WEB' FROM k;"
      "INSERT INTO parts (part_number, description) WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL "
      "SELECT n + 1 FROM k WHERE n < 600) SELECT printf('F%04d', n), printf('AIR FILTER %04d', n) "
      "FROM k;"
      "INSERT INTO customers (customer_id, name) WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL "
      "SELECT n + 1 FROM k WHERE n < 30) SELECT printf('K%02d', n), printf('KAY %02d', 31 - n) "
      "FROM k;");
}

// `limit` is the route's page size and `total` the number of seeded rows it matches.
struct Cut {
  std::string target;  // with its query, to which "offset=" is added
  std::size_t limit;
  std::size_t total;
};

// Each target ends in '?' or '&', ready for "offset=". The lowercase c1 must still find the 1,100
// invoices of C1, the March date filter leaves out the April web orders, and "filter" matches all
// 600 AIR FILTER parts.
const Cut kCuts[] = {
    {"/api/web/orders?", 100, 420},
    {"/api/journal/search?date=03/2025&", 1000, 1100},
    {"/api/customer/history?customer_id=c1&", 100, 1100},
    {"/api/part/history?part_number=P1&", 100, 1100},
    {"/api/reports/part_desc?q=filter&", 500, 600},
};

TEST(PagedListings, EveryRowIsReachableAndTheCountIsTold) {
  TestServer srv;
  seed_long_lists(srv.db());
  for (const Cut& cut : kCuts) {
    SCOPED_TRACE(cut.target);
    // Drops the trailing '?' or '&' to ask with no offset at all.
    const HttpResponse plain = srv.get(cut.target.substr(0, cut.target.size() - 1));
    ASSERT_EQ(plain.status, 200) << plain.body;
    EXPECT_EQ(parse(plain).as_array().size(), cut.limit);
    EXPECT_EQ(plain.header("X-Total-Count"), "") << "unasked, the reply is as it was";

    std::set<std::string> seen;
    // With limit 100 and total 420 the offsets are 0, 100, 200, 300 and 400; the last page holds
    // min(100, 420 - 400) = 20 rows.
    for (std::size_t offset = 0; offset < cut.total; offset += cut.limit) {
      const HttpResponse page = srv.get(cut.target + "offset=" + std::to_string(offset));
      ASSERT_EQ(page.status, 200) << page.body;
      EXPECT_EQ(page.header("X-Total-Count"), std::to_string(cut.total));
      if (offset == 0) {
        // offset=0 must return the same rows in the same order as the unpaged reply.
        EXPECT_EQ(page.body, plain.body);
      }
      const auto rows = parse(page).as_array();
      EXPECT_EQ(rows.size(), std::min(cut.limit, cut.total - offset));
      // Rows are kept as serialized text, so a row seen twice counts once. The size check below
      // then shows every row appears exactly once.
      for (const auto& row : rows) seen.insert(boost::json::serialize(row));
    }
    EXPECT_EQ(seen.size(), cut.total) << "the pages together hold every row once";

    // An offset past the end gives an empty array, but the total is still reported.
    const HttpResponse past = srv.get(cut.target + "offset=5000");
    EXPECT_EQ(past.body, "[]\n");
    EXPECT_EQ(past.header("X-Total-Count"), std::to_string(cut.total));
    // A negative value, a non-number, an empty value and a fraction are each refused.
    for (const char* bad : {"-1", "x", "", "1.5"}) {
      const HttpResponse r = srv.get(cut.target + "offset=" + bad);
      EXPECT_EQ(r.status, 400) << bad;
      EXPECT_EQ(r.body, "{\"error\": \"Invalid offset\"}\n") << bad;
    }
  }
}

// The full listings answer their first rows alone when the page asks, to show them while
// the rest arrive.
TEST(PagedListings, FullListingsGiveAWindowOfTheirRowsWhenAsked) {
  TestServer srv;
  seed_long_lists(srv.db());
  for (const char* target : {"/api/reports/pad?source=ALL", "/api/reports/bin?bin=ALL",
                             "/api/psi/customer_search?name="}) {
    SCOPED_TRACE(target);
    const HttpResponse plain = srv.get(target);
    ASSERT_EQ(plain.status, 200) << plain.body;
    const auto all = parse(plain).as_array();
    // More than 25 rows, so every window below, up to offset 20 and beyond, lies inside the
    // listing.
    ASSERT_GT(all.size(), 25u);
    // Parameters may come in either order. A limit past the end is cut to what remains:
    // limit=100000&offset=20 gives all.size() - 20 rows.
    for (const auto& [window, from, count] :
         {std::tuple{"&limit=10", 0u, 10u}, std::tuple{"&limit=10&offset=0", 0u, 10u},
          std::tuple{"&offset=7&limit=3", 7u, 3u},
          std::tuple{"&limit=100000&offset=20", 20u, static_cast<unsigned>(all.size()) - 20}}) {
      SCOPED_TRACE(window);
      const HttpResponse r = srv.get(std::string(target) + window);
      ASSERT_EQ(r.status, 200) << r.body;
      // Each window must equal the same slice of the full listing, in the same order.
      EXPECT_EQ(parse(r).as_array(),
                boost::json::array(all.begin() + from, all.begin() + from + count));
    }
    // A limit of zero, a negative limit or a non-number gives the limit error. With a valid limit,
    // a negative offset gives the offset error.
    for (const auto& [window, error] :
         {std::pair{"&limit=0", "Invalid limit"}, std::pair{"&limit=-5", "Invalid limit"},
          std::pair{"&limit=x", "Invalid limit"},
          std::pair{"&limit=5&offset=-1", "Invalid offset"}}) {
      const HttpResponse r = srv.get(std::string(target) + window);
      EXPECT_EQ(r.status, 400) << window;
      EXPECT_EQ(r.body, "{\"error\": \"" + std::string(error) + "\"}\n") << window;
    }
  }
}

}  // namespace
}  // namespace kv::test
