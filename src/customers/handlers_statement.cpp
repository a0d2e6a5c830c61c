// An account's statement for a period: the opening balance, each charge sale, payment and
// return credit with the running balance, the closing balance and its ageing.
//
// The opening balance is derived from today's account_balance: every move dated on or after
// the period's first day is taken back from it (and the closing balance takes back those
// after the last day). Today's balance is what the counter shows, so the statement always
// ends on it, whatever the account held before the ledger's first entry.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "customers/handlers.hpp"
#include "customers/sql_statement.hpp"
#include "http/listing.hpp"
#include "ledger/keys.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::customers {

namespace {

using std::chrono::sys_days;

// MM/DD/YYYY as a day, or nothing.
std::optional<sys_days> day_of(std::string_view text) {
  if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t n) {
    int v = -1;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, v);
    return ec == std::errc() && end == text.data() + at + n ? v : -1;
  };
  const std::chrono::year_month_day ymd{std::chrono::year{number(6, 4)},
                                        std::chrono::month(static_cast<unsigned>(number(0, 2))),
                                        std::chrono::day(static_cast<unsigned>(number(3, 2)))};
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd);
}

double money(std::int64_t cents) {
  return static_cast<double>(cents) / 100;
}

struct Period {
  sys_days from;
  sys_days to;
  std::string from_text;
  std::string to_text;
};

// ?from= and ?to= (MM/DD/YYYY): by default the month to date.
std::optional<Period> period_of(const http::Request& req) {
  const std::string today = today_mmddyyyy();
  std::string to = trim(req.param("to"));
  if (to.empty()) to = today;
  std::string from = trim(req.param("from"));
  if (from.empty()) from = to.substr(0, 3) + "01" + to.substr(5);
  const auto f = day_of(from);
  const auto t = day_of(to);
  if (!f || !t || *f > *t) return std::nullopt;
  return Period{*f, *t, from, to};
}

// The statement of one account, or the failure of a read.
store::One<json::SortedObject> statement(store::Lease& conn, const std::string& key,
                                         const store::ColumnSet& columns, const std::string& id,
                                         const Period& period) {
  // No account and no error: not on file.
  auto accounts = store::read_rows(conn, sql::account_of(key, columns, id), sql::read_account);
  if (!accounts.ok() || accounts.rows.empty()) return {std::nullopt, accounts.error};
  const sql::Account& account = accounts.rows.front();
  auto moves = store::read_rows(conn, sql::balance_moves(id), sql::read_balance_move);
  if (!moves.ok()) return {std::nullopt, moves.error};

  // An unreadable date counts as older than any period.
  struct Dated {
    sys_days day;
    sql::BalanceMove move;
  };
  std::vector<Dated> dated;
  for (sql::BalanceMove& m : moves.rows)
    dated.push_back({day_of(m.date).value_or(sys_days{}), std::move(m)});
  std::ranges::stable_sort(dated, {}, &Dated::day);

  const std::int64_t now = std::llround(account.balance * 100);
  std::int64_t from_on = 0;
  std::int64_t after = 0;
  for (const Dated& d : dated) {
    if (d.day >= period.from) from_on += d.move.cents;
    if (d.day > period.to) after += d.move.cents;
  }
  const std::int64_t opening = now - from_on;
  const std::int64_t closing = now - after;

  json::array lines;
  std::int64_t running = opening;
  for (const Dated& d : dated) {
    if (d.day < period.from || d.day > period.to) continue;
    running += d.move.cents;
    lines.push_back(json::to_json(json::SortedObject{{"date", json::value(d.move.date)},
                                                     {"kind", json::value(d.move.kind)},
                                                     {"document", json::value(d.move.document)},
                                                     {"amount", json::value(money(d.move.cents))},
                                                     {"balance", json::value(money(running))}}));
  }

  // Ageing: what is owed is the newest charges up to the period's end; whatever the
  // charges do not explain is older than the ledger, 90 days and over.
  std::int64_t buckets[4] = {0, 0, 0, 0};
  std::int64_t owed = closing;
  if (owed <= 0) {
    buckets[0] = owed;
    owed = 0;
  }
  for (auto d = dated.rbegin(); d != dated.rend() && owed > 0; ++d) {
    if (d->day > period.to || d->move.kind != "CHARGE" || d->move.cents <= 0) continue;
    const auto age = (period.to - d->day).count();
    const std::int64_t part = std::min(owed, d->move.cents);
    buckets[age < 30 ? 0 : age < 60 ? 1 : age < 90 ? 2 : 3] += part;
    owed -= part;
  }
  buckets[3] += owed;

  return {json::SortedObject{
              {"customer_id", json::value(to_upper(trim(id)))},
              {"name", json::value(account.name)},
              {"from", json::value(period.from_text)},
              {"to", json::value(period.to_text)},
              {"opening_balance", json::value(money(opening))},
              {"closing_balance", json::value(money(closing))},
              {"lines", json::value(std::move(lines))},
              {"ageing", json::to_json(json::SortedObject{{"current", money(buckets[0])},
                                                          {"days_30", money(buckets[1])},
                                                          {"days_60", money(buckets[2])},
                                                          {"days_90", money(buckets[3])}})}},
          {}};
}

http::Response bad_period() {
  return http::json_error(400, "Dates must be MM/DD/YYYY, from no later than to");
}

}  // namespace

http::Response handleCustomerStatement(const http::Request& req) {
  const std::string id = trim(req.param("customer_id"));
  const auto period = period_of(req);
  if (!period) return bad_period();
  if (id.empty()) return http::json_error(400, "A customer id is required");
  store::Lease conn = store::db()->acquire();
  const std::string key = ledger::customer_keys(conn).invoice;
  const store::ColumnSet columns = store::cached_columns(conn, "customers");
  auto one = statement(conn, key, columns, id, *period);
  if (one.value) return http::json_reply(*one.value);
  if (!one.error.empty()) {
    logf(">> STATEMENT EXCEPTION: {}", one.error);
    return http::json_error(500, "Failed to read the statement");
  }
  return http::json_error(404, "Customer " + to_upper(id) + " not found");
}

http::Response handleCustomerStatements(const http::Request& req) {
  const auto period = period_of(req);
  if (!period) return bad_period();
  store::Lease conn = store::db()->acquire();
  const std::string key = ledger::customer_keys(conn).invoice;
  const store::ColumnSet columns = store::cached_columns(conn, "customers");
  auto ids = store::read_rows(conn, sql::accounts_with_balance(key, columns),
                              store::read_record<std::string>);
  if (!ids.ok()) return http::failed_listing("STATEMENT RUN EXCEPTION", ids.error);
  json::array all;
  for (const std::string& id : ids.rows) {
    auto one = statement(conn, key, columns, id, *period);
    if (one.value)
      all.push_back(json::to_json(*one.value));
    else if (!one.error.empty())
      return http::failed_listing("STATEMENT RUN EXCEPTION", one.error);
  }
  return http::json_reply(all);
}

}  // namespace kv::customers
