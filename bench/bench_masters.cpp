// The part and customer enquiries end to end (HTTP, keep-alive, one connection), each
// beside the bare SQL of the same statements run directly through sqlite3.
//
//   bench_masters DATASET [REQUESTS]
//
// DATASET is a store database (make_dataset.py --scale 1); it is copied first and left
// untouched. The statements as written are also timed on the copy before the server has
// built its indexes, to show what a takeover database costs without them.
#include "bench_support.hpp"
#include "customers/sql.hpp"
#include "ledger/keys.hpp"
#include "parts/sql.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kv;
using namespace kv::bench;

// Upper-cases each byte, cast through unsigned char so std::toupper gets a valid argument, then
// trims spaces (only spaces, not tabs) from both ends. For example, " ab-1 " gives "AB-1", and an
// empty or all-space string gives "". The bare statements get this form, while HTTP requests send
// the stored value as is.
std::string normalised(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  const auto b = out.find_first_not_of(' ');
  const auto e = out.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

// Drawn at random from the copy on each run, so two runs time different rows. Each list is shared
// by the HTTP and bare SQL rows of a pair.
struct Inputs {
  std::vector<std::string> parts;      // part numbers as stored
  std::vector<std::string> customers;  // customer ids
  std::vector<std::string> words;      // description words
  std::vector<std::string> names;      // parts of customer names and phones
};

Inputs pick_inputs(BareDb& db) {
  Inputs in;
  in.parts = db.column("SELECT part_number FROM parts ORDER BY random() LIMIT 300");
  in.customers = db.column("SELECT customer_id FROM customers ORDER BY random() LIMIT 300");
  // Takes the text before the first space of each of 60 random descriptions. The appended space
  // lets instr find one even in a one-word description: "BLADE KIT" gives instr 6 and a substr of
  // length 5, "BLADE". DISTINCT can leave fewer than 60, and a description opening with a space
  // gives "".
  in.words = db.column(
      "SELECT DISTINCT substr(description, 1, instr(description || ' ', ' ') - 1) FROM "
      "(SELECT description FROM parts ORDER BY random() LIMIT 60)");
  in.words.push_back("ZZQX");  // matches nothing: the whole table is read
  // Takes the text before the first comma of 40 random names; the appended comma covers names
  // without one, so "SMITH, JOHN" gives "SMITH".
  in.names = db.column(
      "SELECT substr(name, 1, instr(name || ',', ',') - 1) FROM customers "
      "ORDER BY random() LIMIT 40");
  // Three characters of phone1 from position 5, for up to 10 customers with a phone, join the name
  // fragments so the customer search is also timed on phone text.
  for (const std::string& phone :
       db.column("SELECT substr(phone1, 5, 3) FROM customers WHERE phone1 IS NOT NULL "
                 "ORDER BY random() LIMIT 10")) {
    in.names.push_back(phone);
  }
  // A blank parameter is answered with an error or the bare "[]", which expect_ok refuses.
  for (auto* list : {&in.parts, &in.customers, &in.words, &in.names}) {
    // Drops the empty results (a NULL becomes "" in column()) together with whitespace-only ones,
    // once all four lists are filled.
    std::erase_if(*list, [](const std::string& s) {
      return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
    });
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATASET [REQUESTS]\n", argv[0]);
    return 2;
  }
  // Timed requests per later figure, 300 by default. atoi gives 0 for a non-number.
  const int n = argc > 2 ? std::atoi(argv[2]) : 300;
  // The dataset is copied to a temporary root that is removed at exit, so the server's writes
  // never reach DATASET.
  DataRoot root(argv[1]);
  std::printf("data set %s, %d requests per figure\n", argv[1], n);

  Inputs in;
  const std::string customer_key = "customer_id";
  {
    // This connection and its figures exist only before the server starts, so the statements meet
    // the file without the kv_ indexes. The block closes the connection before start-up.
    BareDb plain(root.db_path());
    in = pick_inputs(plain);
    std::printf("\nStatements as written, takeover file without kv_ indexes (bare SQL):\n");
    // Uses a fixed 2 warm-up and 20 timed runs, whatever REQUESTS says. A part lookup is two
    // statements on the normalised number, the same pair timed as bare SQL after start-up.
    print_row("part lookup", measure(in.parts, 2, 20, [&](const std::string& p) {
                plain.run(parts::sql::find_part(normalised(p)));
                plain.run(parts::sql::open_po_line(normalised(p)));
              }));
    print_row("customer lookup", measure(in.customers, 2, 20, [&](const std::string& c) {
                plain.run(customers::sql::find_customer(customer_key, c));
              }));
    // Only 1 warm-up and 5 timed runs.
    print_row("part history", measure(in.parts, 1, 5, [&](const std::string& p) {
                const std::string key = normalised(p);
                plain.run(parts::sql::part_history(key, "customer_id"));
              }));
  }

  // The time spans the server's construction, whose start() must succeed before it returns; it is
  // printed as the index-building cost.
  const auto started = std::chrono::steady_clock::now();
  // From here stderr goes to server.log in the data root, so an expect_ok failure message lands
  // there and not on the terminal.
  QuietLog quiet(root.path() + "/server.log");
  BenchServer server(root.path());
  const std::chrono::duration<double> startup = std::chrono::steady_clock::now() - started;
  std::printf("\nServer start-up, building the kv_ indexes: %.1f s\n", startup.count());

  // One keep-alive connection carries every HTTP figure. The bare connection opens after start-up
  // and so meets the indexed file.
  test::HttpConnection http(server.port());
  BareDb bare(root.db_path());

  std::printf("\nEnd to end over HTTP (keep-alive) beside the bare SQL of its statements:\n");
  // The last argument is the target median in ms, which makes print_row add a met or missed
  // verdict; bare rows have none.
  print_row("part lookup          HTTP",
            measure(in.parts, 20, n,
                    [&](const std::string& p) {
                      expect_ok(http.get("/api/part?part_number=" + url_encode(p)), "part");
                    }),
            0.5);
  print_row("part lookup          bare SQL", measure(in.parts, 20, n, [&](const std::string& p) {
              bare.run(parts::sql::find_part(normalised(p)));
              bare.run(parts::sql::open_po_line(normalised(p)));
            }));
  print_row("customer lookup      HTTP",
            measure(in.customers, 20, n,
                    [&](const std::string& c) {
                      expect_ok(http.get("/api/customer?customer_id=" + url_encode(c)), "customer");
                    }),
            0.5);
  print_row("customer lookup      bare SQL",
            measure(in.customers, 20, n, [&](const std::string& c) {
              bare.run(customers::sql::find_customer(customer_key, c));
            }));

  // Costlier figures get a fifth of n, never under 20: n = 300 gives 60, and n = 50 gives 20.
  const int slow = std::max(20, n / 5);
  print_row("part history         HTTP",
            measure(in.parts, 3, slow,
                    [&](const std::string& p) {
                      expect_ok(http.get("/api/part/history?part_number=" + url_encode(p)),
                                "history");
                    }),
            20);
  print_row("part history         bare SQL", measure(in.parts, 3, slow, [&](const std::string& p) {
              bare.run(parts::sql::part_history(normalised(p), customer_key));
            }));
  print_row("description search   HTTP",
            measure(in.words, 3, slow,
                    [&](const std::string& w) {
                      expect_ok(http.get("/api/reports/part_desc?q=" + url_encode(w)), "desc");
                    }),
            100);
  print_row("description search   bare SQL", measure(in.words, 3, slow, [&](const std::string& w) {
              bare.run(parts::sql::desc_search(normalised(w)));
            }));
  print_row("customer search      HTTP",
            measure(in.names, 3, slow,
                    [&](const std::string& s) {
                      expect_ok(http.get("/api/psi/customer_search?name=" + url_encode(s)),
                                "search");
                    }),
            100);
  // Everyone (the /name page's blank search): the whole list, and the first page the page
  // shows while it arrives, at most a second.
  print_row("every customer       HTTP",
            measure(in.customers, 1, 10,
                    [&](const std::string&) {
                      // The input only counts off the 10 runs; the blank name asks for every
                      // customer, and a target of 0 prints no verdict.
                      expect_ok(http.get("/api/psi/customer_search?name="), "everyone");
                    }),
            0);
  print_row("every customer, first 50 HTTP",
            measure(in.customers, 1, 10,
                    [&](const std::string&) {
                      expect_ok(http.get("/api/psi/customer_search?name=&limit=50"), "first");
                    }),
            1000);
  // Collects the column names the customers table has once the server has started on the file,
  // lower-cased. customer_search builds its statement from this set, and its result is
  // dereferenced.
  store::ColumnSet customer_columns;
  for (std::string& c : bare.column("SELECT lower(name) FROM pragma_table_info('customers')")) {
    customer_columns.add(std::move(c));
  }
  print_row("customer search      bare SQL", measure(in.names, 3, slow, [&](const std::string& s) {
              bare.run(*customers::sql::customer_search(customer_columns, normalised(s)));
            }));
  print_row("customer history     HTTP", measure(in.customers, 3, slow, [&](const std::string& c) {
              expect_ok(http.get("/api/customer/history?customer_id=" + url_encode(c)), "hist");
            }));
  print_row("customer history     bare SQL",
            measure(in.customers, 3, slow, [&](const std::string& c) {
              bare.run(customers::sql::customer_history(customer_key, c));
            }));
  // Sends the same request each time, with no bare SQL beside it.
  print_row("receivables          HTTP", measure(in.customers, 1, 10, [&](const std::string&) {
              expect_ok(http.get("/api/ar-balances"), "ar");
            }));
  return 0;
}
