// The web store end to end (HTTP, keep-alive, one connection) beside the bare SQL of the
// same statements: catalogue search, login, history, invoice and a 10-line checkout. The
// general search also shows its processor time alone (steady on a busy machine), and the
// one pass over the rows that a text led by a wildcard takes.
//
//   bench_webstore DATASET [REQUESTS]
//
// The server runs behind a "trusted proxy" (the bench itself), and each request names a
// client address of its own, so the limiter never refuses the measured requests.
#include "bench_support.hpp"
#include "ledger/keys.hpp"
#include "webstore/sql.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kv;
using namespace kv::bench;

void run(BareDb& db, const store::Statement& st) {
  db.run(st);
}

// A client address of its own for every request.
std::string next_client() {
  static unsigned n = 0;
  ++n;
  return fmt::format("X-Forwarded-For: 198.{}.{}.{}\r\n", (n >> 16) & 255, (n >> 8) & 255, n & 255);
}

// The processor time of `f` on each input in turn (waits for the processor left out, so
// the figure holds on a busy machine).
template <class F>
Samples cpu_time(const std::vector<std::string>& inputs, int n, F&& f) {
  Samples s;
  for (int i = 0; i < n; ++i)
    s.time_cpu([&] { f(inputs[static_cast<std::size_t>(i) % inputs.size()]); });
  return s;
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
  {
    BareDb setup(root.db_path());
    setup.run("UPDATE customers SET web_pin = '4321'");
  }

  QuietLog quiet(root.path() + "/server.log");
  // Sessions off: the customer routes are measured for many customers without their PINs.
  BenchServer server(root.path(), [](ServerConfig& c) {
    c.trusted_proxies = {"127.0.0.1/32"};
    c.web_sessions_required = false;
  });
  test::HttpConnection http(server.port());
  BareDb bare(root.db_path());

  const std::vector<std::string> words = {"BLADE", "FILTER", "BELT", "SPARK"};
  const auto categories = bare.column(
      "SELECT special_id FROM parts WHERE special_id IS NOT NULL AND special_id != '' "
      "GROUP BY special_id ORDER BY COUNT(*) DESC LIMIT 10");
  const auto customers = bare.column(
      "SELECT customer_id FROM customers WHERE name IS NOT NULL ORDER BY random() LIMIT 100");
  struct Inv {
    std::string number, customer;
  };
  std::vector<Inv> invoices;
  {
    const auto rows = bare.column(
        "SELECT invoice_number || '|' || customer_id FROM sales_history WHERE sale_id LIKE "
        "'SAL-%' AND customer_id != '' ORDER BY random() LIMIT 100");
    for (const std::string& r : rows) {
      const auto bar = r.find('|');
      invoices.push_back({r.substr(0, bar), r.substr(bar + 1)});
    }
  }
  const auto cart_parts = bare.column(
      "SELECT part_number FROM parts WHERE COALESCE(web_store, 'Y') = 'Y' AND trade_price > 0 "
      "ORDER BY random() LIMIT 200");

  auto get = [&](const std::string& target, std::string_view what) {
    expect_ok(http.request("GET", target, {}, next_client()), what);
  };

  std::printf("\nEnd to end over HTTP (keep-alive) beside the bare SQL of its statements:\n");
  print_row("catalogue, general search of a word   HTTP",
            measure(words, 3, n,
                    [&](const std::string& w) {
                      get("/api/web/inventory?q=" + url_encode(w), "search");
                    }),
            20);
  print_row("                                      SQL",
            measure(words, 3, n,
                    [&](const std::string& w) { run(bare, webstore::sql::general_search(w)); }));
  print_row("                                      CPU",
            cpu_time(words, n,
                     [&](const std::string& w) { run(bare, webstore::sql::general_search(w)); }));
  // What a text led by a wildcard costs: one pass over the wide rows.
  print_row("  the same, one pass over the rows    SQL",
            measure(words, 3, n, [&](const std::string& w) {
              run(bare, webstore::sql::general_search_scan(w));
            }));
  print_row("                                      CPU",
            cpu_time(words, n, [&](const std::string& w) {
              run(bare, webstore::sql::general_search_scan(w));
            }));
  print_row("catalogue, category                   HTTP",
            measure(categories, 3, n,
                    [&](const std::string& c) {
                      get("/api/web/inventory?q=" + url_encode(c), "category");
                    }),
            20);
  print_row("                                      SQL",
            measure(categories, 3, n, [&](const std::string& c) {
              run(bare, webstore::sql::category_exists(c));
              run(bare, webstore::sql::category_search(c));
            }));
  print_row(
      "login (success)                       HTTP",
      measure(customers, 3, n,
              [&](const std::string& c) {
                auto r =
                    http.request("POST", "/api/web/login",
                                 R"({"identifier":")" + c + R"(","pin":"4321"})", next_client());
                if (r.status != 200) {
                  std::fprintf(stderr, "login %s: %d %s\n", c.c_str(), r.status, r.body.c_str());
                  std::exit(1);
                }
              }),
      2);
  print_row("                                      SQL",
            measure(customers, 3, n, [&](const std::string& c) {
              run(bare, webstore::sql::find_login(c, "4321"));
            }));
  print_row("history                               HTTP",
            measure(customers, 3, n,
                    [&](const std::string& c) {
                      auto r = http.request(
                          "GET", "/api/web/customer/history?customer_id=" + url_encode(c), {},
                          next_client());
                      if (r.status != 200) std::exit(1);
                    }),
            5);
  print_row("                                      SQL",
            measure(customers, 3, n,
                    [&](const std::string& c) { run(bare, webstore::sql::customer_history(c)); }));
  print_row("invoice                               HTTP",
            measure(invoices, 3, n,
                    [&](const Inv& i) {
                      get("/api/web/customer/invoice?invoice_number=" + url_encode(i.number) +
                              "&customer_id=" + url_encode(i.customer),
                          "invoice");
                    }),
            5);
  print_row("                                      SQL", measure(invoices, 3, n, [&](const Inv& i) {
              run(bare, webstore::sql::customer_invoice(i.number, i.customer));
            }));

  std::vector<std::string> carts;
  for (int c = 0; c < 20; ++c) {
    std::string body =
        R"({"customer_id":"","customer_name":"BENCH","customer_phone":"555","items":[)";
    for (int l = 0; l < 10; ++l) {
      if (l) body += ',';
      body += R"({"part_number":")" + cart_parts[(c * 10 + l) % cart_parts.size()] +
              R"(","description":"X","qty":1,"unit_price":1})";
    }
    carts.push_back(body + "]}");
  }
  print_row("checkout, 10 lines                    HTTP",
            measure(carts, 3, n,
                    [&](const std::string& b) {
                      auto r = http.request("POST", "/api/web/checkout", b, next_client());
                      if (r.status != 200) {
                        std::fprintf(stderr, "checkout: %d %s\n", r.status, r.body.c_str());
                        std::exit(1);
                      }
                    }),
            5);
  return 0;
}
