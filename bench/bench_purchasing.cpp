// Purchasing, stock count, pickup and delivery end to end (HTTP, keep-alive, one
// connection), each beside the bare SQL of its statements run directly through sqlite3.
//
//   bench_purchasing DATASET [REQUESTS]
//
// DATASET is a store database (make_dataset.py --scale 1); it is copied first and left
// untouched. The copy gets pickup tickets up to 10,000 (some due today) before the server
// starts.
#include "bench_support.hpp"
#include "common/clock.hpp"
#include "pickup_delivery/sql.hpp"
#include "purchasing/sql.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kv;
using namespace kv::bench;
namespace q = kv::purchasing::sql;
namespace pd = kv::pickup_delivery::sql;

// Runs body between BEGIN IMMEDIATE and COMMIT, so each bare write sequence is timed as one
// transaction that takes the write lock at its start.
void transaction(BareDb& db, const std::function<void()>& body) {
  db.run("BEGIN IMMEDIATE");
  body();
  db.run("COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATASET [REQUESTS]\n", argv[0]);
    return 2;
  }
  // Timed requests per figure, 200 by default.
  const int n = argc > 2 ? std::atoi(argv[2]) : 200;
  DataRoot root(argv[1]);
  std::printf("data set %s, %d requests per figure\n", argv[1], n);
  // Today as mm/dd/yyyy. Ticket due dates, PO headers, counts and receipts all use it.
  const std::string today = today_mmddyyyy();
  {
    // Adds tickets through a plain connection before the server starts, so its start-up and every
    // pickup figure see them.
    BareDb plain(root.db_path());
    // The tickets already present; the insert tops the table up to 10,000.
    const int have = std::stoi(plain.scalar("SELECT COUNT(*) FROM pd_tickets"));
    // The recursive CTE yields i from 1 up to 10000 - have, bound as text and cast to an integer,
    // so have = 2,500 gives 7,500 rows. Every 200th row is due today (37 of 7,500), and status
    // cycles by i % 3 through PENDING, PICKED UP and CLOSED. created_at is built from i: i = 13
    // gives 02/14/2018 10:00:00.
    plain.run(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < CAST(? AS "
        "INTEGER)) "
        "INSERT INTO pd_tickets (ticket_id, customer_id, customer_name, phone, address, "
        "pickup_date, make, model, work_desc, status, created_at, delivery_date) "
        "SELECT 'BENCH-' || i, 'C' || i, 'NAME ' || i, '555', '1 MAIN', "
        "CASE WHEN i % 200 = 0 THEN ? ELSE '01/02/2020' END, 'HUSQVARNA', 'YTH', 'BLADES', "
        "CASE i % 3 WHEN 0 THEN 'PENDING' WHEN 1 THEN 'PICKED UP' ELSE 'CLOSED' END, "
        "printf('%02d/%02d/%04d 10:00:00', 1 + i % 12, 1 + i % 28, 2015 + i % 10), '' FROM k",
        {std::to_string(10000 - have), today});
    // Counts are taken after the insert, so the ticket figure shows the topped-up total.
    std::printf("pickup tickets: %s, parts: %s, POs: %s, PO lines: %s\n",
                plain.scalar("SELECT COUNT(*) FROM pd_tickets").c_str(),
                plain.scalar("SELECT COUNT(*) FROM parts").c_str(),
                plain.scalar("SELECT COUNT(*) FROM purchase_orders").c_str(),
                plain.scalar("SELECT COUNT(*) FROM po_items").c_str());
  }

  // Start-up time covers the server's construction, whose start() must succeed before it returns.
  const auto started = std::chrono::steady_clock::now();
  // From here stderr goes to server.log, and expect_ok's failure messages go there with it.
  QuietLog quiet(root.path() + "/server.log");
  BenchServer server(root.path());
  const std::chrono::duration<double> startup = std::chrono::steady_clock::now() - started;
  std::printf("\nServer start-up, building the kv_ indexes: %.1f s\n", startup.count());

  // One keep-alive connection serves all HTTP figures; the bare connection is opened after
  // start-up.
  test::HttpConnection http(server.port());
  BareDb bare(root.db_path());
  // The server adds the on-demand columns the bare statements need.
  expect_ok(http.get("/api/reports/pad?source=ALL"), "pad");
  expect_ok(http.get("/api/reports/pso?source=ALL&inc_zero=Y"), "pso");

  // These 200 random part numbers feed the submit and count bodies and the bare submit and count
  // statements.
  const auto parts = bare.column("SELECT part_number FROM parts ORDER BY random() LIMIT 200");
  // The PO numbers come from the lines table, so each has at least one line to list.
  const auto pos =
      bare.column("SELECT DISTINCT po_number FROM po_items ORDER BY random() LIMIT 50");
  // Holds one existing PO line and the JSON receipt of one unit against it, so HTTP and bare
  // receipts touch the same kind of rows.
  struct Receipt {
    std::string po, part, body;
  };
  std::vector<Receipt> receipts;
  // PO and part come back joined by a tab in one column, since column() keeps only the first, and
  // are split at the first tab.
  for (const auto& row : bare.column("SELECT po_number || char(9) || part_number FROM po_items "
                                     "ORDER BY random() LIMIT 200")) {
    const auto tab = row.find('\t');
    Receipt r{row.substr(0, tab), row.substr(tab + 1), ""};
    // Doubled braces are literal braces in fmt, so PO 1001 and part AB-1 give
    // {"po_number":"1001","part_number":"AB-1","qty_received":1}.
    r.body =
        fmt::format(R"({{"po_number":"{}","part_number":"{}","qty_received":1}})", r.po, r.part);
    receipts.push_back(std::move(r));
  }
  std::vector<std::string> submits, counts;
  // Builds one submit body and one count body per part. i % 20 spreads the submits over 20 order
  // numbers, and the counts cycle quantity and bin, so i = 57 gives order BENCH-17, quantity "3"
  // and bin A-7.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    submits.push_back(
        fmt::format(R"({{"order_number":"BENCH-{}","part_number":"{}","qty":2,"customer_ro":""}})",
                    i % 20, parts[i]));
    counts.push_back(
        fmt::format(R"({{"part_number":"{}","quantity_on_hand":"{}","bin_location":"A-{}"}})",
                    parts[i], i % 9, i % 50));
  }

  std::printf("\nEnd to end over HTTP (keep-alive) beside the bare SQL of its statements:\n");
  print_row("PO submit                       HTTP",
            measure(submits, 5, n,
                    [&](const std::string& b) {
                      expect_ok(http.request("POST", "/api/order/submit", b), "submit");
                    }),
            5);
  // k runs on through warm-up and timed calls, cycling the bare orders through BARE-0 to BARE-19,
  // apart from the HTTP BENCH- orders.
  int k = 0;
  print_row("PO submit                       bare SQL",
            measure(parts, 5, n, [&](const std::string& p) {
              const std::string po = fmt::format("BARE-{}", k++ % 20);
              // Runs four statements in one transaction, with quantity 2 as in the HTTP body.
              transaction(bare, [&] {
                bare.run(q::part_for_line(p));
                bare.run(q::insert_header(po, today));
                bare.run(q::insert_line(po, p, {"X", 1}, 2, ""));
                bare.run(q::stamp_part(2, po, today, p));
              });
            }));
  print_row("PO receipt                      HTTP",
            measure(receipts, 5, n,
                    [&](const Receipt& r) {
                      expect_ok(http.request("POST", "/api/inventory/receive", r.body), "receipt");
                    }),
            5);
  print_row("PO receipt                      bare SQL",
            measure(receipts, 5, n, [&](const Receipt& r) {
              transaction(bare, [&] {
                // Receives one unit on the line, books it to stock, closes the order if complete,
                // then writes a history row and an item row.
                bare.run(q::receive_line(1, r.po, r.part));
                bare.run(q::book_stock(1, r.part));
                bare.run(q::close_if_complete(r.po));
                bare.run(
                    "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, "
                    "final_total) VALUES ('RCV-BENCH-' || random(), ?, ?, 'VENDOR RCV', 0.0)",
                    {"RCV-" + r.po, today});
                bare.run(
                    "INSERT INTO sales_items (sale_id, part_number, description, quantity, "
                    "sell_price, line_total) VALUES ('RCV-BENCH', ?, 'INVENTORY RECEIPT', 1, 0, 0)",
                    {r.part});
              });
            }));
  print_row("count                           HTTP",
            measure(counts, 5, n,
                    [&](const std::string& b) {
                      expect_ok(http.request("POST", "/api/pi", b), "count");
                    }),
            5);
  print_row("count                           bare SQL",
            measure(parts, 5, n, [&](const std::string& p) {
              transaction(bare, [&] {
                // Bare counts always set quantity 3 in bin A-1, unlike the varied HTTP bodies, and
                // log a MAINT history row.
                bare.run(q::count_part(3, "A-1", today, p));
                bare.run(
                    "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, "
                    "final_total) VALUES ('PI-BENCH-' || random(), 'MAINT', ?, 'PI UPD', 0.0)",
                    {today});
                bare.run(
                    "INSERT INTO sales_items (sale_id, part_number, description, quantity, "
                    "sell_price, line_total) VALUES ('PI-BENCH', ?, 'PHYSICAL INVENTORY COUNT', "
                    "3, 0, 0)",
                    {p});
              });
            }));

  // A single empty input, so measure repeats the same request n times; the lambdas ignore it.
  const std::vector<std::string> none{""};
  print_row("PO list                         HTTP",
            measure(none, 2, n,
                    [&](const std::string&) { expect_ok(http.get("/api/orders/list"), "list"); }),
            5);
  print_row("PO list                         bare SQL",
            measure(none, 2, n, [&](const std::string&) { bare.run(q::list_orders()); }));
  print_row("PO lines                        HTTP",
            measure(pos, 2, n,
                    [&](const std::string& po) {
                      expect_ok(http.get("/api/orders/receive?po=" + url_encode(po)), "lines");
                    }),
            5);
  print_row("PO lines                        bare SQL",
            measure(pos, 2, n, [&](const std::string& po) { bare.run(q::order_lines(po)); }));
  // The 10,000 are the tickets topped up before start-up.
  print_row("pickup list, 10,000 tickets     HTTP",
            measure(none, 2, n,
                    [&](const std::string&) { expect_ok(http.get("/api/pd/list"), "pd list"); }),
            20);
  print_row("pickup list, 10,000 tickets     bare SQL",
            measure(none, 2, n, [&](const std::string&) { bare.run(pd::list_tickets()); }));
  print_row("pickup alert                    HTTP",
            measure(none, 2, n,
                    [&](const std::string&) { expect_ok(http.get("/api/pd/alert"), "alert"); }),
            20);
  // The due list for today includes the 1 in 200 inserted tickets dated today.
  print_row("pickup alert                    bare SQL",
            measure(none, 2, n, [&](const std::string&) { bare.run(pd::due_pickups(today)); }));

  // Reports get a tenth of n, at least 10: n = 200 gives 20, and n = 50 gives 10.
  const int slow = std::max(10, n / 10);
  // This request also primed the on-demand columns before the bare statements ran.
  print_row("suggested order ALL, inc_zero Y HTTP",
            measure(none, 1, slow,
                    [&](const std::string&) {
                      expect_ok(http.get("/api/reports/pso?source=ALL&inc_zero=Y"), "pso");
                    }),
            300);
  print_row("suggested order ALL, inc_zero Y bare SQL",
            measure(none, 1, slow, [&](const std::string&) { bare.run(q::suggested_order("")); }));
  print_row("count listing pad ALL           HTTP",
            measure(none, 1, slow,
                    [&](const std::string&) {
                      expect_ok(http.get("/api/reports/pad?source=ALL"), "pad");
                    }),
            300);
  // What the page shows first, while the whole listing arrives: at most a second.
  print_row("count listing pad ALL, first 100 HTTP",
            measure(none, 1, slow,
                    [&](const std::string&) {
                      expect_ok(http.get("/api/reports/pad?source=ALL&limit=100"), "pad first");
                    }),
            1000);
  print_row("count listing pad ALL           bare SQL",
            measure(none, 1, slow, [&](const std::string&) { bare.run(q::pad_listing("")); }));
  print_row(
      "count listing bin ALL           HTTP",
      measure(none, 1, slow,
              [&](const std::string&) { expect_ok(http.get("/api/reports/bin?bin=ALL"), "bin"); }),
      300);
  // Like the pad listing, the bin listing is timed both whole and at its first 100 rows.
  print_row("count listing bin ALL, first 100 HTTP",
            measure(none, 1, slow,
                    [&](const std::string&) {
                      expect_ok(http.get("/api/reports/bin?bin=ALL&limit=100"), "bin first");
                    }),
            1000);
  print_row("count listing bin ALL           bare SQL",
            measure(none, 1, slow, [&](const std::string&) { bare.run(q::bin_listing("", "")); }));
  print_row("count listing uncounted         HTTP",
            measure(none, 1, slow,
                    [&](const std::string&) {
                      // The same 2099-01-01 date, in ISO form unlike today's, goes to both the
                      // HTTP route and the bare statement.
                      expect_ok(http.get("/api/reports/uncounted?date=2099-01-01"), "uncounted");
                    }),
            300);
  print_row("count listing uncounted         bare SQL",
            measure(none, 1, slow, [&](const std::string&) {
              bare.run(q::uncounted_listing("2099-01-01", "", ""));
            }));
  return 0;
}
