/*
 * Turns the money rows of kv_money into drawer reports and stores the closes. drawer_since_close
 * and tenders_of_day each sum a slice of kv_money grouped by method and kind, then hand the result
 * to add_moves. add_moves adds everything in integer cents and converts to dollars only at the
 * end. write_close stores a report as one kv_drawer_closes row plus one kv_drawer_counts row per
 * line, turning dollars back into cents with to_cents. read_close rebuilds the report and derives
 * net and over/short from the stored cents. A close's last_money_id marks where the next report
 * starts.
 */
#include "ledger/drawer.hpp"

#include "ledger/money.hpp"

#include <algorithm>

namespace kv::ledger {

namespace {

// One row of the kSums query: a method and kind, with their summed cents and row count, in the
// query's column order.
struct MoveSum {
  std::string method{};
  std::string kind{};
  std::int64_t amount = 0;
  std::int64_t tendered = 0;
  std::int64_t change = 0;
  std::int64_t count = 0;
};
BOOST_DESCRIBE_STRUCT(MoveSum, (), (method, kind, amount, tendered, change, count))

struct LastClose {
  std::int64_t id = 0;
  std::string closed_at{};
  std::int64_t last_money_id = 0;
  std::int64_t next_float = 0;
};
BOOST_DESCRIBE_STRUCT(LastClose, (), (id, closed_at, last_money_id, next_float))

double dollars(std::int64_t cents) {
  // Used only for the report's figures; all adding happens before this on integer cents, so 1999 +
  // 1 is exactly 2000 cents before it becomes 20.0.
  return static_cast<double>(cents) / 100.0;
}

// Adds the sums of `st` (MoveSum rows) into the report's lines, in cents so the figures
// add up to the cent; the float goes on cash.
std::string add_moves(store::Lease& conn, const store::Statement& st, std::int64_t float_cents,
                      DrawerReport& report) {
  auto sums = store::read_rows(conn, st, store::read_record<MoveSum>);
  if (!sums.ok()) return sums.error;
  struct Cents {
    std::string method{};
    std::int64_t sales = 0, payments = 0, refunds = 0;
  };
  std::vector<Cents> lines{};
  // Every drawer tender gets a line even when it has no money rows, in kDrawerMethods order; any
  // other method found later is appended after them.
  for (std::string_view m : kDrawerMethods) lines.push_back({std::string(m)});
  std::int64_t account = 0, tendered = 0, change = 0;
  for (const MoveSum& s : sums.rows) {
    report.moves += s.count;
    // Account money is owed, not held, so it goes only into on_account and gets no line, though
    // its rows still count in moves.
    if (s.method == kTenderAccount) {
      account += s.amount;
      continue;
    }
    auto it = std::ranges::find(lines, s.method, &Cents::method);
    // emplace_back returns the new element, so a method outside kDrawerMethods gets its own line
    // the first time it appears.
    Cents& line = it != lines.end() ? *it : lines.emplace_back(Cents{s.method});
    // Any kind other than sale or payment is added to refunds, so voids and other movements land
    // there too.
    if (s.kind == kMoneySale)
      line.sales += s.amount;
    else if (s.kind == kMoneyPayment)
      line.payments += s.amount;
    else
      line.refunds += s.amount;
    // Only cash tracks tendered and change; those sums on other tenders are dropped.
    if (s.method == kTenderCash) {
      tendered += s.tendered;
      change += s.change;
    }
  }
  for (const Cents& c : lines) {
    const std::int64_t net = c.sales + c.payments + c.refunds;
    // Cash alone adds the float. A 10000-cent float with 25000 cents of net cash gives 350.00
    // expected; a card line with 8000 net expects 80.00.
    report.lines.push_back(
        {.method = c.method,
         .sales = dollars(c.sales),
         .payments = dollars(c.payments),
         .refunds = dollars(c.refunds),
         .net = dollars(net),
         .expected = dollars(net + (c.method == kTenderCash ? float_cents : 0))});
  }
  report.opening_float = dollars(float_cents);
  report.on_account = dollars(account);
  report.cash_tendered = dollars(tendered);
  report.change_given = dollars(change);
  return {};
}

// The shared head of the sum query; each caller appends its own WHERE and GROUP BY. The selected
// columns match MoveSum's field order.
constexpr std::string_view kSums =
    "SELECT method, kind, SUM(amount_cents), SUM(tendered_cents), SUM(change_cents), COUNT(*) "
    "FROM kv_money ";

}  // namespace

// AUTOINCREMENT never reuses an id, so ORDER BY id DESC LIMIT 1 finds the latest close. The counts
// table holds one row per tender per close, keyed by (close_id, method).
void ensure_drawer_tables(store::Lease& conn) {
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_drawer_closes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "closed_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')), "
      "opened_at TEXT NOT NULL DEFAULT '', sale_date TEXT NOT NULL DEFAULT '', "
      "last_money_id INTEGER NOT NULL, moves INTEGER NOT NULL, "
      "opening_float_cents INTEGER NOT NULL, cash_tendered_cents INTEGER NOT NULL, "
      "change_cents INTEGER NOT NULL, on_account_cents INTEGER NOT NULL, "
      "next_float_cents INTEGER NOT NULL, clerk_id TEXT NOT NULL DEFAULT '')");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_drawer_counts (close_id INTEGER NOT NULL, "
      "method TEXT NOT NULL, sales_cents INTEGER NOT NULL, payments_cents INTEGER NOT NULL, "
      "refunds_cents INTEGER NOT NULL, expected_cents INTEGER NOT NULL, "
      "counted_cents INTEGER NOT NULL, PRIMARY KEY (close_id, method))");
}

store::One<DrawerReport> drawer_since_close(store::Lease& conn) {
  auto last = store::read_one(
      conn,
      {"SELECT id, closed_at, last_money_id, next_float_cents FROM kv_drawer_closes "
       "ORDER BY id DESC LIMIT 1",
       {}},
      store::read_record<LastClose>);
  // Before the first close there is no row. That error text is read as an empty LastClose
  // (last_money_id 0, float 0), so the first report covers every money row; any other error is
  // returned.
  if (!last.value && last.error != "sql: no rows in result set") return {std::nullopt, last.error};
  const LastClose before = last.value.value_or(LastClose{});
  auto top = store::read_one(conn, {"SELECT IFNULL(MAX(id), 0) FROM kv_money", {}},
                             store::read_record<std::int64_t>);
  if (!top.value) return {std::nullopt, top.error};
  // The bound is the current highest money id, never below the last close's own. When nothing has
  // moved since, the range is empty and every line sums to zero.
  DrawerReport report{.opened_at = before.closed_at,
                      .last_money_id = std::max(*top.value, before.last_money_id)};
  // Rows strictly after the last close, up to the bound: with 120 last closed and 135 at the top,
  // ids 121 to 135 are summed.
  const std::string error =
      add_moves(conn,
                {std::string(kSums) + "WHERE id > ? AND id <= ? GROUP BY method, kind",
                 {before.last_money_id, report.last_money_id}},
                before.next_float, report);
  if (!error.empty()) return {std::nullopt, error};
  return {std::move(report), {}};
}

// The header row goes first so its new rowid becomes close_id for each counted line. A failing
// line returns its error at once, after the rows already written.
store::One<std::int64_t> write_close(store::Lease& conn, const DrawerReport& z) {
  auto r = conn.exec(
      "INSERT INTO kv_drawer_closes (opened_at, sale_date, last_money_id, moves, "
      "opening_float_cents, cash_tendered_cents, change_cents, on_account_cents, "
      "next_float_cents, clerk_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {z.opened_at, z.sale_date, z.last_money_id, z.moves, to_cents(z.opening_float),
       to_cents(z.cash_tendered), to_cents(z.change_given), to_cents(z.on_account),
       to_cents(z.next_float), z.clerk_id});
  if (!r) return {std::nullopt, r.error};
  const std::int64_t id = r.last_insert_id;
  for (const DrawerLine& line : z.lines) {
    auto w = conn.exec(
        "INSERT INTO kv_drawer_counts (close_id, method, sales_cents, payments_cents, "
        "refunds_cents, expected_cents, counted_cents) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, line.method, to_cents(line.sales), to_cents(line.payments), to_cents(line.refunds),
         to_cents(line.expected), to_cents(line.counted)});
    if (!w) return {std::nullopt, w.error};
  }
  return {id, {}};
}

store::One<DrawerReport> read_close(store::Lease& conn, std::int64_t id) {
  store::Statement st{
      "SELECT id, opened_at, closed_at, sale_date, last_money_id, moves, opening_float_cents, "
      "cash_tendered_cents, change_cents, on_account_cents, next_float_cents, clerk_id "
      "FROM kv_drawer_closes " +
          std::string(id == 0 ? "ORDER BY id DESC LIMIT 1" : "WHERE id = ?"),
      {}};
  // Id 0 selects the latest close and binds nothing; any other id fills the WHERE placeholder.
  if (id != 0) st.params.push_back(id);
  auto c = conn.query(st);
  // A missing close gives the same no-rows text that drawer_since_close tests for; a failed query
  // gives its own error.
  if (!c.next()) return {std::nullopt, c.ok() ? "sql: no rows in result set" : c.error()};
  store::RowReader r(c.row());
  DrawerReport z{.close_id = r.integer(0),
                 .opened_at = r.text(1),
                 .closed_at = r.text(2),
                 .sale_date = r.text(3),
                 .last_money_id = r.integer(4),
                 .moves = r.integer(5),
                 .opening_float = dollars(r.integer(6)),
                 .cash_tendered = dollars(r.integer(7)),
                 .change_given = dollars(r.integer(8)),
                 .on_account = dollars(r.integer(9)),
                 .next_float = dollars(r.integer(10)),
                 .clerk_id = r.text(11)};
  if (!r.ok()) return {std::nullopt, r.error()};
  auto counts = conn.query(store::Statement{
      "SELECT method, sales_cents, payments_cents, refunds_cents, expected_cents, counted_cents "
      "FROM kv_drawer_counts WHERE close_id = ? ORDER BY rowid",
      {z.close_id}});
  while (counts.next()) {
    store::RowReader l(counts.row());
    // over_short is counted less expected, in cents: 34950 counted against 35000 expected gives
    // -0.50.
    const std::int64_t expected = l.integer(4), counted = l.integer(5);
    z.lines.push_back({.method = l.text(0),
                       .sales = dollars(l.integer(1)),
                       .payments = dollars(l.integer(2)),
                       .refunds = dollars(l.integer(3)),
                       .net = dollars(l.integer(1) + l.integer(2) + l.integer(3)),
                       .expected = dollars(expected),
                       .counted = dollars(counted),
                       .over_short = dollars(counted - expected)});
    if (!l.ok()) return {std::nullopt, l.error()};
  }
  if (!counts.ok()) return {std::nullopt, counts.error()};
  return {std::move(z), {}};
}

// Selects by sale_date instead of money id, so the figures span whatever closes fell on that day;
// no float is added.
store::One<DrawerReport> tenders_of_day(store::Lease& conn, const std::string& sale_date) {
  DrawerReport report{.sale_date = sale_date};
  const std::string error = add_moves(
      conn, {std::string(kSums) + "WHERE sale_date = ? GROUP BY method, kind", {sale_date}}, 0,
      report);
  if (!error.empty()) return {std::nullopt, error};
  // A day's figures are not one drawer's, so expected is zeroed on every line, cash included.
  for (DrawerLine& line : report.lines) line.expected = 0;
  return {std::move(report), {}};
}

}  // namespace kv::ledger
