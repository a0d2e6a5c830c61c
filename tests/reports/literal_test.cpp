// The statements the reports run sum and group in SQL; these tests hold them to the
// plain statements the reports are defined by (every ledger line read back and summed
// row by row), on a ledger with every month of this and last year and the rows that
// trip reports up: keys in lower case and padded with blanks, NULL costs and columns,
// WG parts and labour lines, maintenance entries, receipts, stored invoices, web orders,
// dates in odd forms.
#include "common/numbers.hpp"
#include "common/text.hpp"
#include "reports/fixture.hpp"

#include <array>
#include <map>
#include <set>

namespace kv::test::reports {
namespace {

// Quarters only, so every sum is exact in any order.
double quarters(unsigned& state, int range) {
  // A linear congruential step in 32-bit unsigned arithmetic, wrapping modulo 2^32. The fixed seed
  // makes the ledger the same on every run.
  state = state * 1103515245u + 12345u;
  // Drops the low 8 bits, takes the rest modulo range*4 and quarters it, giving 0 to range - 0.25
  // in steps of 0.25. For example, range 20 gives 0 to 19.75.
  return static_cast<double>((state >> 8) % static_cast<unsigned>(range * 4)) / 4.0;
}

// Builds one SQL script: a part master and customers whose keys differ from the ledger's in case
// and blanks, then six headers a month over both years, the yearly opening balances and the odd
// rows at the end. The headers cycle through every kind, customer and date form.
void seed_ledger(TestDb& db) {
  report_ledger(db);
  const Calendar c = calendar();
  // One transaction: a commit per row would take seconds.
  std::string sql = R"(BEGIN;
INSERT INTO parts (part_number, quantity_on_hand, cost, stock_type) VALUES
  ('BLADE-1', 10, 9.25, 'ST'), (' blade-2 ', 4, 2.5, 'ST'), ('MOWER-WG', 2, 310.75, 'WG'),
  ('mower-wg2 ', 1, NULL, 'WG'), ('NOCOST', 3, NULL, NULL), ('SYS:YTD-PARTS', NULL, 1200, 'SYS'),
  ('sys:labor', NULL, 1.5, 'WG'), ('wg', 1, 2, 'wg');
INSERT INTO customers (customer_id, name, account_balance) VALUES
  ('C1', 'ONE', 10.25), (' c2 ', 'TWO', 0), ('C3', NULL, -3.5), ('WEB-GUEST', 'WEB', 0);
)";
  // Some of these part keys match the master only once trimmed and upper-cased, and NOT-IN-MASTER
  // matches nothing. Both 'sys:labor' and 'SYS:LABOR' join the master's WG row 'sys:labor', yet
  // the statements below compare exactly, so only the upper-case form counts as labour.
  const char* parts[] = {"blade-1 ",  " BLADE-2",     "MOWER-WG",      "mower-wg2", "NOCOST",
                         "SYS:LABOR", "SYS:DELIVERY", "NOT-IN-MASTER", "WG",        "sys:labor"};
  // kind: invoice number, status, sale type
  struct Kind {
    // Prefix of the sale_id; appending n keeps each sale_id unique.
    const char* prefix;
    // Invoice number pattern, where {} takes 6000 + n. MAINT and maint have no {} and repeat on
    // every row of their kind.
    const char* number;
    // Status and sale type are SQL literals pasted as they stand; a null type pointer writes NULL.
    const char* status;
    const char* type;
  } kinds[] = {
      {"SAL", "{}", "'COMPLETED'", "'1'"},    {"SAL", "{}", "'COMPLETED'", "'2'"},
      {"WEB", "W-{}", "'PENDING'", "'WEB'"},  {"WEB", "W-{}", "'CANCELLED'", "'WEB'"},
      {"STR", "S-{}", "'STORED'", "'1'"},     {"STR", "{}", "'STORED'", "'2'"},
      {"RCV", "RCV-PO{}", "NULL", "NULL"},    {"MNT", "MAINT", "NULL", "NULL"},
      {"SAL", "s-{}", "'COMPLETED'", "'1'"},  {"SAL", "rcv-{}", "'COMPLETED'", "NULL"},
      {"SAL", "maint", "'COMPLETED'", "'1'"}, {"SAL", "{}", "NULL", NULL},
  };
  // Seven customer keys: padded and lower-case forms of C1 and C2, one key not in the master, an
  // empty key and the web guest.
  const char* customers[] = {"C1", "c1 ", " C2", "C3", "NOBODY", "", "WEB-GUEST"};
  unsigned state = 7;
  int n = 0;
  // n runs on across both years, 0 to 143, so kinds, dates and customers keep cycling instead of
  // restarting each year.
  for (const std::string& year : {c.ly, c.y}) {
    for (int month = 1; month <= 12; ++month) {
      for (int k = 0; k < 6; ++k, ++n) {
        // Twelve kinds meet six headers a month, so kinds 0 to 5 fill alternate months and kinds 6
        // to 11 the others.
        const Kind& kind = kinds[n % std::size(kinds)];
        // Days 1 to 28 exist in every month.
        const int day = 1 + n % 28;
        std::string date;
        // Nine date forms: padded with blanks, without leading zeros, with a trailing tab, and
        // plain MM/DD/YYYY for the other six.
        switch (n % 9) {
          case 0:
            date = fmt::format(" {:02d}/{:02d}/{} ", month, day, year);
            break;
          case 1:
            date = fmt::format("{}/{}/{}", month, day, year);
            break;
          case 2:
            date = fmt::format("{:02d}/{:02d}/{}\t", month, day, year);
            break;
          default:
            date = fmt::format("{:02d}/{:02d}/{}", month, day, year);
        }
        const std::string id = fmt::format("{}-{}", kind.prefix, n);
        // fmt::runtime is needed because the pattern is only known at run time.
        const std::string number = fmt::format(fmt::runtime(kind.number), 6000 + n);
        sql += fmt::format(
            "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, "
            "final_total, tax_amount, status, sale_type) VALUES ('{}', '{}', '{}', '{}', {}, {}, "
            "{}, {});\n",
            id, number, date, customers[n % std::size(customers)], quarters(state, 400),
            // 'maint' repeats, so its tax must not depend on which row comes first.
            number == "maint" ? 0 : quarters(state, 20), kind.status,
            kind.type ? kind.type : "NULL");
        // One to four lines per header, so multi-line invoices check that tax is taken once per
        // invoice.
        const int lines = 1 + n % 4;
        for (int l = 0; l < lines; ++l) {
          const char* part = parts[(n + l * 3) % std::size(parts)];
          // Quantities run from 0 to 7.75, shifted down by 4 on every seventh header, so some
          // lines are negative.
          const double qty = quarters(state, 8) - (n % 7 == 0 ? 4 : 0);
          // line_total is a quarter times a quarter, a multiple of 1/16, and still exact as a
          // double.
          sql += fmt::format(
              "INSERT INTO sales_items (sale_id, part_number, quantity, line_total) VALUES "
              "('{}', '{}', {}, {});\n",
              id, part, qty, qty * quarters(state, 50));
        }
      }
    }
    // The opening balance of each year.
    sql += fmt::format(
        "INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, "
        "final_total, tax_amount, status) VALUES ('YTD-{0}', 'YTD-INIT', '01/01/{0}', 'CASH', "
        "5000, 0, 'COMPLETED');"
        "INSERT INTO sales_items (sale_id, part_number, quantity, line_total) VALUES "
        "('YTD-{0}', 'SYS:YTD-PARTS', 1, 3000), ('YTD-{0}', 'SYS:LABOR', 1, 1500), "
        "('YTD-{0}', 'SYS:DELIVERY', 1, 500);",
        year);
  }
  // Rows the readers must skip or keep exactly as the plain statements do.
  sql += fmt::format(R"(
INSERT INTO sales_history (sale_id, invoice_number, sale_date, customer_id, final_total,
  tax_amount, status, sale_type) VALUES
  ('ODD-1', '7001', '{m}/03/{y}', 'C1', 12.5, NULL, 'COMPLETED', '1'),
  ('ODD-2', NULL, '{m}/03/{y}', 'C1', 13, 1, 'COMPLETED', '1'),
  ('ODD-3', '7003', NULL, 'C1', 14, 1, 'COMPLETED', '1'),
  ('ODD-4', '7004', '{y}', 'C1', 15, 1.25, 'COMPLETED', '1'),
  ('ODD-5', '7005', '13/01/{y}', 'C1', 16, 1.5, 'COMPLETED', '1'),
  ('ODD-6', '7006', '+{mi}/02/{y}', 'C1', 17, 1.75, 'COMPLETED', '1'),
  ('ODD-7', '7007', '{m}/04/{y}x', 'C1', 18, 2, 'COMPLETED', '1'),
  ('ODD-8', '7008', '{m}-05-{y}', 'C1', NULL, 2.25, 'COMPLETED', '1'),
  ('ODD-9', '7009', '00/06/{y}', 'C1', 19, 2.5, 'COMPLETED', '1');
INSERT INTO sales_items (sale_id, part_number, quantity, line_total) VALUES
  ('ODD-1', 'BLADE-1', 1, 10), ('ODD-2', 'BLADE-1', 1, 11), ('ODD-3', 'BLADE-1', 1, 12),
  ('ODD-4', 'BLADE-1', 1, 13), ('ODD-5', 'BLADE-1', 1, 14), ('ODD-6', 'BLADE-1', 1, 15),
  ('ODD-6', 'SYS:LABOR', 1, 7.5), ('ODD-7', 'BLADE-1', 1, 16), ('ODD-8', 'BLADE-1', 1, 17),
  ('ODD-9', 'BLADE-1', 1, 18), ('ODD-4', NULL, 2, 20), ('ODD-4', 'NOCOST', NULL, 21),
  ('ODD-4', 'BLADE-1', 3, NULL), ('ODD-6', 'MOWER-WG', NULL, NULL);
)",
                     fmt::arg("y", c.y), fmt::arg("m", c.m), fmt::arg("mi", c.month % 10));
  // COMMIT closes the BEGIN that opens the script, so the whole ledger goes in as one transaction.
  db.exec(sql + "COMMIT;");
}

// The FROM and WHERE shared by the plain statements; the leading blank lets it follow a SELECT
// list. Parts join on trimmed upper-cased keys, and LEFT JOIN keeps lines with no part. MAINT
// compares case-sensitively while SQLite's LIKE ignores ASCII case, so 's-' and 'rcv-' drop out
// but 'maint' stays. IS NOT keeps NULL status, and a NULL invoice number fails != and drops out.
constexpr std::string_view kLedger =
    " FROM sales_items i JOIN sales_history h ON i.sale_id = h.sale_id LEFT JOIN parts p ON "
    "TRIM(UPPER(i.part_number)) = TRIM(UPPER(p.part_number)) WHERE h.invoice_number != 'MAINT' "
    "AND h.invoice_number NOT LIKE 'S-%' AND h.invoice_number NOT LIKE 'RCV-%' "
    "AND h.status IS NOT 'CANCELLED'";

using Row = std::vector<std::optional<std::string>>;

// Rows come back as optional texts, absent for SQL NULL. The plain statements skip any row with a
// NULL cell, such as ODD-3's NULL date.
bool readable(const Row& row) {
  for (const auto& cell : row)
    if (!cell) return false;
  return true;
}

// Reads a cell as a number. Callers check readable first, since an absent cell cannot be
// dereferenced.
double n(const std::optional<std::string>& cell) {
  return std::stod(*cell);
}

// A date belongs to this year when it ends with the year's digits. MM/DD/YYYY and ODD-4's bare
// year both pass; ODD-7's trailing x does not.
bool in_year(const std::string& d, const Calendar& c) {
  return d.size() >= c.y.size() && d.compare(d.size() - c.y.size(), c.y.size(), c.y) == 0;
}

// c.m is two digits, so only the zero-padded form passes: a date like 3/5/YYYY, with no leading
// zero, never counts as March.
bool in_month(const std::string& d, const Calendar& c) {
  return d.rfind(c.m + "/", 0) == 0;
}

// Formats a period as the fin-totals reply writes it. The percentage is margin over sales, and 0
// unless sales are positive. For example, sales 50 and cost 1 give "50.00 1.00 49.00 98.0".
std::string texts(double sales, double cost) {
  const double margin = sales - cost;
  return fmt::format("{:.2f} {:.2f} {:.2f} {:.1f}", sales, cost, margin,
                     sales > 0 ? margin / sales * 100 : 0);
}

// SQL sums per account and raw date. The date is then trimmed and tested here, so the yearly and
// monthly sums add only the groups whose dates qualify.
TEST(PlainStatements, AccountTotals) {
  const Calendar c = calendar();
  TestServer s(seeded(seed_ledger));
  // Indices 0 and 1 hold this month's sales and cost, 2 and 3 the year's. All three accounts start
  // at zero, so each is compared even with no rows.
  std::map<std::string, std::array<double, 4>> sums{{"320.01", {}}, {"341.03", {}}, {"350.14", {}}};
  // Labour is only the exact upper-case SYS:LABOR. Any other line on a WG part goes to 320.01, and
  // unmatched parts, with a NULL stock type, fall to 341.03 at cost 0.
  for (const Row& row : s.db().rows(
           "SELECT CASE WHEN i.part_number = 'SYS:LABOR' THEN '350.14' WHEN p.stock_type = 'WG' "
           "THEN '320.01' ELSE '341.03' END AS code, h.sale_date, SUM(i.line_total), "
           "SUM(i.quantity * IFNULL(p.cost, 0.0))" +
           std::string(kLedger) + " GROUP BY code, h.sale_date")) {
    // A group whose sums or date are NULL is skipped.
    if (!readable(row)) continue;
    const std::string d = trim(*row[1]);
    if (!in_year(d, c)) continue;
    auto& a = sums[*row[0]];
    a[2] += n(row[2]), a[3] += n(row[3]);
    if (in_month(d, c)) a[0] += n(row[2]), a[1] += n(row[3]);
  }
  const auto v = parse(s.get("/api/fin-totals"));
  for (const auto& [code, a] : sums) {
    const auto& got = v.at(code);
    for (const auto& [which, want] :
         {std::pair{"monthly", texts(a[0], a[1])}, std::pair{"ytd", texts(a[2], a[3])}}) {
      const auto& p = got.at(which);
      EXPECT_EQ(fmt::format("{} {} {} {}", jstr(p.at("sales")), jstr(p.at("cost")),
                            jstr(p.at("margin")), jstr(p.at("percentage"))),
                want)
          << code << " " << which;
    }
  }
  // Guards against a ledger in which the WG account never gets a yearly sale, which would leave
  // that comparison trivially equal.
  EXPECT_NE(sums["320.01"][2], 0);
}

// Reads every ledger line and sorts it into parts, labour and delivery as the DFS report defines
// them.
TEST(PlainStatements, DFSReport) {
  const Calendar c = calendar();
  TestServer s(seeded(seed_ledger));
  double labor = 0, delivery = 0, parts = 0, cogs = 0, tax = 0;
  std::array<std::array<double, 3>, 12> months{};  // parts, labour and delivery, cogs
  // Invoice numbers already taxed. A header's tax is added on its first line only, and a number
  // shared by several headers is taxed once.
  std::set<std::string> seen;
  for (const Row& row : s.db().rows(
           "SELECT h.sale_date, i.part_number, i.line_total, IFNULL(p.cost, 0.0), i.quantity, "
           "h.tax_amount, h.invoice_number" +
           std::string(kLedger))) {
    if (!readable(row)) continue;
    const std::string d = trim(*row[0]);
    if (!in_year(d, c)) continue;
    // The month comes from the first two characters of the trimmed date. Values such as 13 and 00
    // fall outside 1 to 12, and the line is skipped.
    const auto month = parse_int(d.substr(0, 2));
    if (!month || *month < 1 || *month > 12) continue;
    auto& m = months[static_cast<std::size_t>(*month - 1)];
    const double total = n(row[2]);
    // Exact-case labour and delivery lines add revenue with no cost. Every other line, lower-case
    // 'sys:labor' included, is a part costed at quantity times the master's cost.
    if (*row[1] == "SYS:LABOR") {
      labor += total, m[1] += total;
    } else if (*row[1] == "SYS:DELIVERY") {
      delivery += total, m[1] += total;
    } else {
      const double cost = n(row[4]) * n(row[3]);
      parts += total, m[0] += total, cogs += cost, m[2] += cost;
    }
    if (seen.insert(*row[6]).second) tax += n(row[5]);
  }
  const auto v = parse(s.get("/api/dfs-report"));
  const auto& ytd = v.at("ytd");
  const double operating = labor + parts + delivery;
  const std::pair<const char*, double> want[] = {
      {"parts_revenue", parts},
      {"labor_revenue", labor},
      {"delivery_revenue", delivery},
      {"operating_revenue", operating},
      {"tax_collected", tax},
      {"manual_adjustments", 0},
      {"cash_receipts", tax + operating},
      {"cogs", cogs},
      {"gross_profit", operating - cogs},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(jnum(ytd.at(key)), value) << key;
  for (std::size_t i = 0; i < 12; ++i) {
    const auto& got = v.at("monthly").at(i);
    const auto& m = months[i];
    EXPECT_EQ(
        fmt::format("{} {} {} {}", jnum(got.at("parts_revenue")), jnum(got.at("labor_delivery")),
                    jnum(got.at("cogs")), jnum(got.at("gross_profit"))),
        fmt::format("{} {} {} {}", m[0], m[1], m[2], m[1] + m[0] - m[2]))
        << "month " << i + 1;
  }
  // The customer receivable is the sum of balances: 10.25 + 0 - 3.5 + 0 = 6.75.
  EXPECT_EQ(jnum(v.at("assets").at("ar_customer")), 10.25 - 3.5);
}

// Unlike the DFS statement, every line here counts as sales and is costed, labour and delivery
// included.
TEST(PlainStatements, FinancialSummary) {
  const Calendar c = calendar();
  TestServer s(seeded(seed_ledger));
  double sales_ytd = 0, cogs_ytd = 0, sales_month = 0, cogs_month = 0, tax_ytd = 0, tax_month = 0;
  std::set<std::string> seen;
  for (const Row& row : s.db().rows(
           "SELECT h.sale_date, i.line_total, IFNULL(p.cost, 0.0), i.quantity, h.tax_amount, "
           "h.invoice_number" +
           std::string(kLedger))) {
    if (!readable(row)) continue;
    const std::string d = trim(*row[0]);
    if (!in_year(d, c)) continue;
    const double cost = n(row[3]) * n(row[2]);
    sales_ytd += n(row[1]), cogs_ytd += cost;
    if (in_month(d, c)) sales_month += n(row[1]), cogs_month += cost;
    // Tax is taken once per invoice number, and the month comes from the date of its first line.
    if (seen.insert(*row[5]).second) {
      tax_ytd += n(row[4]);
      if (in_month(d, c)) tax_month += n(row[4]);
    }
  }
  // The cash figure: the year's financial headers not charged to an account.
  double cash = 0;
  // Cash is read from the headers with the same exclusions, this year's dates and any sale type
  // but "2", so a NULL type counts. ODD-8's NULL total is skipped.
  for (const Row& row :
       s.db().rows("SELECT sale_date, final_total, sale_type FROM sales_history h WHERE "
                   "h.invoice_number != 'MAINT' AND h.invoice_number NOT LIKE 'S-%' AND "
                   "h.invoice_number NOT LIKE 'RCV-%' AND h.status IS NOT 'CANCELLED'"))
    if (row[0] && row[1] && in_year(trim(*row[0]), c) && row[2].value_or("") != "2")
      cash += n(row[1]);
  const auto v = parse(s.get("/api/financial-report"));
  const std::pair<const char*, double> want[] = {
      {"sales_month", sales_month}, {"cogs_month", cogs_month}, {"tax_month", tax_month},
      {"sales_ytd", sales_ytd},     {"cogs_ytd", cogs_ytd},     {"tax_ytd", tax_ytd},
      {"cash_balance", cash},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(jnum(v.at(key)), value) << key;
  // Both would be zero if no ledger row fell in this month, leaving those checks trivially equal.
  EXPECT_NE(sales_month, 0);
  EXPECT_NE(tax_month, 0);
}

// Sums final totals per customer key, trimmed and upper-cased in SQL. LIKE '%/yyyy' keeps only
// dates that end in this year, so dates with a trailing blank or tab drop out. YTD-INIT is
// excluded.
TEST(PlainStatements, CustomerRanking) {
  const Calendar c = calendar();
  TestServer s(seeded(seed_ledger));
  std::map<std::string, std::pair<double, double>> totals;  // year, month
  for (const Row& row : s.db().rows(
           "SELECT TRIM(UPPER(customer_id)), sale_date, final_total FROM sales_history WHERE "
           "invoice_number != 'MAINT' AND invoice_number NOT LIKE 'S-%' AND invoice_number NOT "
           "LIKE 'RCV-%' AND invoice_number != 'YTD-INIT' AND status IS NOT 'CANCELLED' AND "
           "sale_date LIKE '%/" +
           c.y + "'")) {
    if (!readable(row)) continue;
    auto& t = totals[*row[0]];
    t.first += n(row[2]);
    // The month is tested on the untrimmed date.
    if (row[1]->rfind(c.m + "/", 0) == 0) t.second += n(row[2]);
  }
  std::map<std::string, std::string> want, got;
  // Master keys as the reply prints them, trimmed. Totals are keyed upper-case, so each key is
  // upper-cased for the lookup.
  for (const auto& id : {"C1", "c2", "C3", "WEB-GUEST"}) {
    const auto& t = totals[to_upper(id)];
    // Customers with neither total above 0.001 are not expected in the ranking.
    if (t.first > 0.001 || t.second > 0.001) want[id] = fmt::format("{} {}", t.first, t.second);
  }
  const auto ranking = parse(s.get("/api/reports/csr"));
  for (const auto& row : ranking.as_array())
    got[jstr(row.at("customer_id"))] =
        fmt::format("{} {}", jnum(row.at("ytd_sales")), jnum(row.at("mtd_sales")));
  EXPECT_EQ(got, want);
  // At least three customers must qualify, so the comparison cannot pass on a near-empty ranking.
  EXPECT_GE(want.size(), 3u);
}

}  // namespace
}  // namespace kv::test::reports
