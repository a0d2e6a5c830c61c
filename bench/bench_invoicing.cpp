// Counter invoicing end to end (HTTP, keep-alive, one connection): posting, the stored-invoice
// search, the journal and the sales reports, each beside the bare SQL of its statements run
// directly through sqlite3.
//
//   bench_invoicing DATASET [REQUESTS]
//
// DATASET is a store database (make_dataset.py --scale 1); it is copied first and left
// untouched. Before the server builds its indexes, the posting's statements are also timed
// as written on the takeover file (the reports take minutes to hours there and are left out).
#include "bench_support.hpp"
#include "common/clock.hpp"
#include "invoicing/sql.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kv;
using namespace kv::bench;
namespace q = kv::invoicing::sql;

// Runs a prepared Statement from the SQL helpers through BareDb, so the bare figures execute the
// same statements as the handler.
void run(BareDb& db, const store::Statement& query) {
  db.run(query);
}

// One invoice line. It is kept beside the request body so post_bare can replay the very lines that
// were posted over HTTP.
struct Line {
  std::string part;
  double qty;
  double price;
};
struct Invoice {
  std::string customer;
  std::vector<Line> lines;
  std::string body;  // the request
};

// The fixed seed repeats quantities and prices from run to run, while the parts and customers
// chosen by SQL random() differ each run. Both queries must return rows, since the picks divide by
// their sizes. Each invoice has 10 lines with qty 1 to 3 and price 5 to 44, and every third one (n
// % 3 == 0) has sale_type "2".
std::vector<Invoice> make_invoices(BareDb& db, int count) {
  const auto parts = db.column("SELECT part_number FROM parts ORDER BY random() LIMIT 500");
  const auto customers = db.column("SELECT customer_id FROM customers ORDER BY random() LIMIT 100");
  std::mt19937 rng(7);
  std::vector<Invoice> out;
  for (int n = 0; n < count; ++n) {
    Invoice inv;
    inv.customer = customers[rng() % customers.size()];
    std::string items;
    double subtotal = 0;
    for (int i = 0; i < 10; ++i) {
      // Braced initialisation evaluates its elements left to right, so the three rng() calls
      // always go to part, qty and price in that order.
      Line l{parts[rng() % parts.size()], double(1 + rng() % 3), double(5 + rng() % 40)};
      subtotal += l.qty * l.price;
      items += fmt::format(R"({}{{"part_number":"{}","description":"BENCH","qty":{},)"
                           R"("unit_price":{},"line_total":{}}})",
                           i ? "," : "", l.part, l.qty, l.price, l.qty * l.price);
      inv.lines.push_back(l);
    }
    // The total is the subtotal plus the 45 labour and 3 tax, so a subtotal of 300 gives a total
    // of 348.
    inv.body = fmt::format(
        R"({{"status":"COMPLETED","customer_id":"{}","customer_name":"BENCH","sale_type":"{}",)"
        R"("subtotal":{},"labor_charges":45,"tax_amount":3,"total_amount":{},"items":[{}]}})",
        inv.customer, n % 3 == 0 ? "2" : "1", subtotal, subtotal + 48, items);
    out.push_back(std::move(inv));
  }
  return out;
}

// The statements of one posting, bound as the handler binds them, in one transaction.
void post_bare(BareDb& db, const Invoice& inv, int number) {
  const std::string today = today_mmddyyyy();
  const std::string sale_id = fmt::format("SAL-BENCH-{}", number);
  const std::string inv_no = std::to_string(number);
  // BEGIN IMMEDIATE takes the write lock at the start, so every statement below is timed inside
  // one held write transaction. The header totals are fixed at 100, whatever the lines add up to.
  db.run("BEGIN IMMEDIATE");
  // The result is thrown away; the read is timed only for its cost.
  db.run("SELECT value FROM system_config WHERE key = 'next_invoice_number'");
  db.run(
      "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total, "
      "tax_amount, status, make, model, work_desc, sale_type, subtotal, labor_charges, "
      "delivery_charges) VALUES (?, ?, ?, ?, 100, 3, 'COMPLETED', '', '', '', '1', 97, 45, 0)",
      {sale_id, inv_no, today, inv.customer});
  db.run("PRAGMA table_info(parts)");
  for (const Line& l : inv.lines) {
    const std::string qty = fmt::format("{}", l.qty);
    db.run(
        "INSERT INTO sales_items (sale_id, part_number, description, quantity, sell_price, "
        "line_total) VALUES (?, ?, 'BENCH', ?, ?, ?)",
        {sale_id, l.part, qty, fmt::format("{}", l.price), fmt::format("{}", l.qty * l.price)});
    // Alongside each sales_items row, the part's own update is timed as the sell_part statement
    // binds it.
    run(db,
        q::sell_part({l.part, "BENCH", l.qty, l.price, l.qty * l.price}, today, inv_no, "BENCH"));
  }
  db.run(
      "INSERT INTO sales_items (sale_id, part_number, description, quantity, sell_price, "
      "line_total) VALUES (?, 'SYS:LABOR', 'MECHANICAL LABOR SERVICE CHARGE', 1, 45, 45)",
      {sale_id});
  db.run("PRAGMA table_info(customers)");
  run(db, q::charge_sales("customer_id", inv.customer, 100, today, inv_no));
  // The counter is moved forward by a delete followed by an insert of number + 1.
  db.run("DELETE FROM system_config WHERE key = 'next_invoice_number'");
  db.run("INSERT INTO system_config (key, value) VALUES ('next_invoice_number', ?)",
         {std::to_string(number + 1)});
  db.run("COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATASET [REQUESTS]\n", argv[0]);
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 200;
  DataRoot root(argv[1]);
  std::printf("data set %s, %d requests per figure\n", argv[1], n);

  const std::string today = today_mmddyyyy();
  // MM/DD/YYYY becomes MM/YYYY, taking the first two characters and everything from index 6
  // onward.
  const std::string month = today.substr(0, 2) + "/" + today.substr(6);
  std::vector<std::string> months;  // the last twelve months, MM/YYYY
  {
    // Walks back from the current month, wrapping from month 1 to month 12 of the previous year;
    // starting at 02 gives 02, 01, then 12 of the year before.
    int m = std::stoi(today.substr(0, 2)), y = std::stoi(today.substr(6));
    for (int i = 0; i < 12; ++i) {
      months.push_back(fmt::format("{:02d}/{}", m, y));
      if (--m == 0) m = 12, --y;
    }
  }
  std::vector<Invoice> invoices;
  {
    BareDb plain(root.db_path());
    // At least 50 invoices are built even when fewer requests are asked for.
    invoices = make_invoices(plain, std::max(n, 50));
    std::printf("\nAs written, takeover file without kv_ indexes (bare SQL):\n");
    // These numbers go into the same file the server opens next. The later bare postings start at
    // 950000 so their SAL-BENCH sale ids never repeat these.
    int number = 900000;
    print_row("posting, 10 lines, one transaction",
              measure(invoices, 1, 5, [&](const Invoice& i) { post_bare(plain, i, number++); }));
  }

  const auto started = std::chrono::steady_clock::now();
  QuietLog quiet(root.path() + "/server.log");
  BenchServer server(root.path());
  // The start-up time includes building the kv_ indexes, so it is reported on its own and kept out
  // of every request figure.
  const std::chrono::duration<double> startup = std::chrono::steady_clock::now() - started;
  std::printf("\nServer start-up, building the kv_ indexes: %.1f s\n", startup.count());

  test::HttpConnection http(server.port());
  // This handle opens the same database the server serves, so bare postings and HTTP postings add
  // rows to one file.
  BareDb bare(root.db_path());
  const std::string key = "customer_id";
  const std::vector<std::string> one_day{today};
  // Three-letter prefixes of the names of customers who have STORED invoices. Only all-letter
  // prefixes are kept, and 20 are drawn at random.
  const auto stored_texts = bare.column(
      "SELECT substr(c.name, 1, 3) AS t FROM sales_history h JOIN customers c ON "
      "TRIM(UPPER(h.customer_id)) = TRIM(UPPER(c.customer_id)) WHERE h.status = 'STORED' "
      "AND t GLOB '[A-Z][A-Z][A-Z]' ORDER BY random() LIMIT 20");
  // Up to 50 random invoice numbers that start with a digit, taken from sales whose id begins with
  // "SAL-".
  const auto numbers = bare.column(
      "SELECT invoice_number FROM sales_history WHERE sale_id LIKE 'SAL-%' AND invoice_number "
      "GLOB '[0-9]*' ORDER BY random() LIMIT 50");

  std::printf("\nEnd to end over HTTP (keep-alive) beside the bare SQL of its statements:\n");
  print_row("posting, 10 lines              HTTP",
            measure(invoices, 5, n,
                    [&](const Invoice& i) {
                      expect_ok(http.request("POST", "/api/invoice/psi", i.body), "posting");
                    }),
            5);
  int number = 950000;
  print_row("posting, 10 lines              bare SQL",
            measure(invoices, 5, n, [&](const Invoice& i) { post_bare(bare, i, number++); }));

  print_row("journal search by month        HTTP",
            measure(months, 2, n,
                    [&](const std::string& m) {
                      expect_ok(http.get("/api/journal/search?date=" + url_encode(m)), "journal");
                    }),
            50);
  print_row("journal search by month        bare SQL",
            measure(months, 2, n,
                    [&](const std::string& m) { run(bare, q::journal_search("", m, "", key)); }));
  print_row("journal search by day          HTTP",
            measure(one_day, 2, n, [&](const std::string& d) {
              expect_ok(http.get("/api/journal/search?date=" + url_encode(d)), "journal");
            }));
  print_row("journal search by number       HTTP",
            measure(numbers, 2, n, [&](const std::string& inv) {
              expect_ok(http.get("/api/journal/search?invoice=" + url_encode(inv)), "journal");
            }));
  print_row("journal details                HTTP",
            measure(numbers, 2, n, [&](const std::string& inv) {
              expect_ok(http.get("/api/journal/details?invoice=" + url_encode(inv)), "details");
            }));
  print_row("journal details                bare SQL",
            measure(numbers, 2, n, [&](const std::string& inv) {
              run(bare, q::journal_header(inv));
              run(bare, q::journal_lines(inv));
            }));

  // A single empty input, so measure() has something to iterate over for requests that take no
  // parameter.
  const std::vector<std::string> no_text{""};
  print_row(
      "stored invoices, all           HTTP",
      measure(no_text, 2, n,
              [&](const std::string&) { expect_ok(http.get("/api/invoice/stored"), "stored"); }),
      50);
  print_row("stored invoices, all           bare SQL",
            measure(no_text, 2, n, [&](const std::string&) {
              bare.run("PRAGMA table_info(customers)");
              // One query lists the stored sales, then one query per sale fetches its lines. The
              // cost grows with the number of stored invoices.
              for (const std::string& sale_id :
                   bare.column(q::stored_search("", key).sql)) {  // sale_id is the first column
                run(bare, q::stored_lines(sale_id));
              }
            }));
  print_row("stored invoices, by name       HTTP",
            measure(stored_texts, 2, n,
                    [&](const std::string& t) {
                      expect_ok(http.get("/api/invoice/stored?query=" + url_encode(t)), "stored");
                    }),
            50);

  // Reports are timed with fewer requests: a fifth of n, but never fewer than 10, so 40 for the
  // default 200.
  const int slow = std::max(10, n / 5);
  struct Report {
    const char* name;
    const char* path;
    std::function<void(const std::string&)> bare;
  } reports[] = {
      {"daily report", "/api/reports/daily",
       [&](const std::string& d) {
         run(bare, q::period_sums(d));
         run(bare, q::period_retail_and_cost(d));
         run(bare, q::year_sums(d));
         run(bare, q::year_retail_and_cost(d));
         run(bare, ledger::inventory_value());
       }},
      {"parts report", "/api/reports/parts",
       [&](const std::string& d) {
         bare.run("PRAGMA table_info(customers)");
         run(bare, q::parts_report(d, key));
       }},
      {"summary report", "/api/reports/summary",
       [&](const std::string& d) {
         run(bare, q::summary_sums(d));
         run(bare, q::summary_cost_and_quantity(d));
         for (int i = 0; i < 7; ++i)
           run(bare, q::maintenance_count(d, ledger::MaintenanceKind::Count));
       }},
  };
  for (const Report& r : reports) {
    // Each report runs twice, for today alone and for the current month.
    for (const auto& [period, dates] :
         {std::pair<const char*, std::vector<std::string>>{"day", one_day}, {"month", {month}}}) {
      const std::string label = fmt::format("{}, {:<5}", r.name, period);
      print_row(fmt::format("{:<30} HTTP", label),
                measure(dates, 2, slow,
                        [&](const std::string& d) {
                          expect_ok(http.get(std::string(r.path) + "?date=" + url_encode(d)),
                                    r.name);
                        }),
                300);
      print_row(fmt::format("{:<30} bare SQL", label), measure(dates, 2, slow, r.bare));
    }
  }
  return 0;
}
