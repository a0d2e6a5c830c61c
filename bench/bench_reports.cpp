// Financial statements and analysis reports end to end (HTTP, keep-alive, one connection),
// each beside the bare SQL of its statements run directly through sqlite3, and beside the
// plain ledger statements the reports are defined by (every ledger line read back).
//
//   bench_reports DATASET [REQUESTS] [SMALL_DATASET]
//
// DATASET is a store database (make_dataset.py --scale 1); it is copied first and left
// untouched. The plain statements join every line to the part master on the trimmed
// upper-cased key; on the unindexed takeover file that takes hours at scale 1, so they are
// timed there on SMALL_DATASET (say --scale 0.05) when given, and on DATASET once the
// server has built its indexes.
#include "bench_support.hpp"
#include "ledger/ledger.hpp"
#include "reports/sql.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kv;
using namespace kv::bench;
namespace q = kv::reports::sql;

constexpr std::string_view kLedger =
    " FROM sales_items i JOIN sales_history h ON i.sale_id = h.sale_id LEFT JOIN parts p ON "
    "TRIM(UPPER(i.part_number)) = TRIM(UPPER(p.part_number)) WHERE h.invoice_number != 'MAINT' "
    "AND h.invoice_number NOT LIKE 'S-%' AND h.invoice_number NOT LIKE 'RCV-%'";

// The plain statements of each financial statement, read to the last row.
struct Plain {
  const char* name;
  std::string sql;
};
std::vector<Plain> plain_statements() {
  return {
      {"fin-totals",
       "SELECT CASE WHEN i.part_number = 'SYS:LABOR' THEN '350.14' WHEN "
       "p.stock_type = 'WG' THEN '320.01' ELSE '341.03' END AS code, h.sale_date, "
       "SUM(i.line_total), SUM(i.quantity * IFNULL(p.cost, 0.0))" +
           std::string(kLedger) + " GROUP BY code, h.sale_date"},
      {"dfs-report",
       "SELECT h.sale_date, i.part_number, i.line_total, IFNULL(p.cost, 0.0), "
       "i.quantity, h.tax_amount, h.invoice_number" +
           std::string(kLedger)},
      {"financial-report",
       "SELECT h.sale_date, i.line_total, IFNULL(p.cost, 0.0), i.quantity, "
       "h.tax_amount, h.invoice_number" +
           std::string(kLedger)},
  };
}

double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void time_plain(BareDb& db, const char* where) {
  for (const Plain& p : plain_statements()) {
    int rows = 0;
    const double s = seconds_of([&] { rows = db.run(p.sql); });
    std::printf("  %-18s plain statement %s: %9.1f ms (%d rows)\n", p.name, where, s * 1000, rows);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATASET [REQUESTS] [SMALL_DATASET]\n", argv[0]);
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 30;
  std::printf("data set %s, %d requests per figure\n", argv[1], n);

  if (argc > 3) {
    DataRoot small(argv[3]);
    BareDb plain(small.db_path());
    std::printf("\nPlain statements on the unindexed takeover file %s:\n", argv[3]);
    time_plain(plain, "unindexed");
  }

  DataRoot root(argv[1]);
  const auto started = std::chrono::steady_clock::now();
  QuietLog quiet(root.path() + "/server.log");
  BenchServer server(root.path());
  const std::chrono::duration<double> startup = std::chrono::steady_clock::now() - started;
  std::printf("\nServer start-up, building the kv_ indexes: %.1f s\n", startup.count());

  test::HttpConnection http(server.port());
  BareDb bare(root.db_path());
  const q::Today today = q::today();
  const store::ColumnSet bare_customer_columns(
      bare.column("SELECT lower(name) FROM pragma_table_info('customers')"));
  const std::vector<int> once{0};
  bare.run("CREATE TABLE kv_bench_touch (n INTEGER)");
  // The whole-ledger reports (every line of the year costed) and the analysis reports.
  constexpr double kWholeLedger = 100, kAnalysis = 300;
  struct Route {
    const char* name;
    const char* path;
    double target_ms;
    std::function<void()> bare;  // none: the route alone is timed
  } routes[] = {
      {"fin-totals", "/api/fin-totals", kWholeLedger, [&] { bare.run(q::account_totals(today)); }},
      {"dfs-report", "/api/dfs-report", kWholeLedger,
       [&] {
         bare.run(kv::ledger::inventory_value());
         bare.run(q::receivables_as_real());
         bare.run(q::dfs_months(today));
       }},
      {"financial-report", "/api/financial-report", kWholeLedger,
       [&] {
         bare.run(kv::ledger::inventory_value());
         bare.run(q::receivables());
         bare.run(q::cash_takings(today));
         bare.run(q::financial_sums(today));
       }},
      // Today with the year to date; its day figures are a few rows, the year is the work.
      {"reports/daily", "/api/reports/daily", kWholeLedger, {}},
      {"reports/csr", "/api/reports/csr", kAnalysis,
       [&] {
         bare.run(q::customer_sales(today));
         bare.run(q::customer_contacts(bare_customer_columns));
       }},
      {"reports/psa", "/api/reports/psa", kAnalysis, [&] { bare.run(q::stock_on_hand("", "")); }},
      {"reports/fmp", "/api/reports/fmp", kAnalysis, [&] { bare.run(q::fast_movers("")); }},
  };
  std::printf("\nEnd to end over HTTP (keep-alive) beside the bare SQL of its statements:\n");
  // A counter sale of one stocked part, posted through the server as a till would.
  const std::string sold_part = bare.column("SELECT part_number FROM parts LIMIT 1").at(0);
  const std::string sale = fmt::format(
      R"({{"status":"COMPLETED","customer_id":"","subtotal":12.34,"tax_amount":0.99,)"
      R"("total_amount":13.33,"items":[{{"part_number":"{}","qty":1,"unit_price":12.34,)"
      R"("line_total":12.34}}]}})",
      sold_part);
  struct Medians {
    const char* name;
    double reused, after_write, after_sale, after_rewrite;
  };
  std::vector<Medians> medians;
  for (const Route& r : routes) {
    const Samples http_s = measure(once, 2, n, [&](int) { expect_ok(http.get(r.path), r.name); });
    print_row(fmt::format("{:<18} HTTP", r.name), http_s, r.target_ms);
    // What the statements cost over HTTP: for a reused reply, the one computed whole.
    double computed_ms = http_s.median();
    if (r.target_ms == kWholeLedger) {
      // A reply is reused until the next commit; after one it is computed afresh. The
      // write comes through another connection, as another process's would.
      const Samples fresh = measure(once, 0, n, [&](int) {
        bare.run("INSERT INTO kv_bench_touch VALUES (1)");
        expect_ok(http.get(r.path), r.name);
      });
      print_row(fmt::format("{:<18} HTTP after a write", r.name), fresh, r.target_ms);
      // Right after a sale: the report's own time, the posting's left out.
      Samples after_sale;
      for (int i = 0; i < n; ++i) {
        expect_ok(
            http.request("POST", "/api/invoice/psi", sale, "Content-Type: application/json\r\n"),
            "posting");
        after_sale.time([&] { expect_ok(http.get(r.path), r.name); });
      }
      print_row(fmt::format("{:<18} HTTP after a sale", r.name), after_sale, r.target_ms);
      // Right after a ledger row is rewritten (a void, a correction): every sum taken whole.
      const Samples rewritten = measure(once, 0, n, [&](int) {
        bare.run("UPDATE sales_history SET status = status WHERE rowid = 1");
        expect_ok(http.get(r.path), r.name);
      });
      print_row(fmt::format("{:<18} HTTP after a rewrite", r.name), rewritten, r.target_ms);
      medians.push_back(
          {r.name, http_s.median(), fresh.median(), after_sale.median(), rewritten.median()});
      computed_ms = rewritten.median();
    }
    if (!r.bare) continue;
    const Samples bare_s = measure(once, 2, n, [&](int) { r.bare(); });
    print_row(fmt::format("{:<18} bare SQL", r.name), bare_s);
    std::printf("  %-44s ratio %.2f (target <= 1.5)\n", "", computed_ms / bare_s.median());
  }

  std::printf(
      "\nWhole-ledger reports, median of %d requests (target <= %.0f ms): unchanged database, "
      "right after a write (the write's own time included), right after a sale and right "
      "after a rewritten ledger row (the write's time included):\n",
      n, kWholeLedger);
  for (const Medians& m : medians)
    std::printf(
        "  %-18s %8.1f ms   after a write %8.1f ms   after a sale %8.1f ms   after a rewrite "
        "%8.1f ms\n",
        m.name, m.reused, m.after_write, m.after_sale, m.after_rewrite);

  std::printf("\nPlain statements on the same file, kv_ indexes built:\n");
  time_plain(bare, "indexed");
  return 0;
}
