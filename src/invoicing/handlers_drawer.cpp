// The drawer: X report, Z close, stored closes, and a day's money by tender.
#include "common/clock.hpp"
#include "common/text.hpp"
#include "http/idempotency.hpp"
#include "http/listing.hpp"
#include "invoicing/handlers.hpp"
#include "invoicing/records.hpp"
#include "ledger/drawer.hpp"
#include "ledger/figures.hpp"
#include "ledger/money.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <algorithm>
#include <charconv>

namespace kv::invoicing {

namespace {

// The route under which answered_before and remember_reply keep this handler's replies, so a
// close's key is matched only among closes.
constexpr std::string_view kIdempotencyRoute = "drawer/close";

http::Response report_failed(const std::string& error) {
  return http::json_error(500, "Failed to read the drawer: " + error);
}

// An empty result becomes a 500 carrying the reader's error text.
http::Response report_reply(const store::One<ledger::DrawerReport>& report) {
  if (!report.value) return report_failed(report.error);
  return http::json_reply(json::to_json(*report.value));
}

// The counted amounts onto the expected lines; false for a tender the drawer does not hold
// or an amount below zero. A tender left out was counted as nothing.
bool apply_counts(const DrawerCloseRequest& in, ledger::DrawerReport& z) {
  for (const CountedTender& c : in.counted) {
    // Trimmed and upper-cased before matching, so " cash " meets the CASH line.
    const std::string method = to_upper(trim(c.method));
    auto line = std::ranges::find(z.lines, method, &ledger::DrawerLine::method);
    // The negated test also refuses a NaN amount; a tender counted twice keeps its later amount.
    if (line == z.lines.end() || !(c.amount >= 0)) return false;
    line->counted = static_cast<double>(ledger::to_cents(c.amount)) / 100.0;
  }
  // Every line, counted or not, gets counted minus expected, worked in whole cents: counted 98.50
  // against expected 100.00 gives -1.50.
  for (ledger::DrawerLine& line : z.lines)
    line.over_short =
        static_cast<double>(ledger::to_cents(line.counted) - ledger::to_cents(line.expected)) /
        100.0;
  return true;
}

}  // namespace

// The X report reads without a transaction and writes nothing.
http::Response handleDrawer(const http::Request& /*req*/) {
  store::Lease conn = store::db()->acquire();
  return report_reply(ledger::drawer_since_close(conn));
}

http::Response handleDrawerClose(const http::Request& req) {
  // The key is checked before the body, so a refused key is answered even for a bad payload.
  const http::KeyRead idem = http::read_idempotency_key(req, http::address_owner(req));
  if (idem.refusal) return *idem.refusal;
  DrawerCloseRequest in;
  // The negated test refuses a NaN float along with a negative one.
  if (!json::decode(req.body, in) || !ledger::figures_allowed(in) || !(in.next_float >= 0))
    return http::json_error(400, "Invalid payload parameters");

  store::Lease conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return report_failed(tx.error());
  // A key already answered inside this transaction returns the stored reply, so a repeated close
  // writes nothing.
  const store::One<http::Response> earlier =
      http::answered_before(conn, kIdempotencyRoute, idem.key);
  if (!earlier.error.empty()) return report_failed(earlier.error);
  if (earlier.value) return *earlier.value;
  // Read under the write lock: a sale posted after this close falls in the next drawer.
  auto since = ledger::drawer_since_close(conn);
  if (!since.value) return report_failed(since.error);
  ledger::DrawerReport z = std::move(*since.value);
  // Returning here skips the commit, so nothing of the close is kept.
  if (!apply_counts(in, z)) return http::json_error(400, "Invalid payload parameters");
  z.sale_date = today_mmddyyyy();
  z.next_float = static_cast<double>(ledger::to_cents(in.next_float)) / 100.0;
  z.clerk_id = req.clerk_id;
  const auto id = ledger::write_close(conn, z);
  if (!id.value) return report_failed(id.error);
  // Read back after writing so the reply shows the close as stored under its new id.
  const auto stored = ledger::read_close(conn, *id.value);
  if (!stored.value) return report_failed(stored.error);
  http::Response reply = http::json_reply(json::to_json(*stored.value));
  // Remembered in the same transaction, so the reply and the close are committed together or not
  // at all.
  if (auto r = http::remember_reply(conn, kIdempotencyRoute, idem.key, reply); !r)
    return report_failed(r.error);
  if (auto r = tx.commit(); !r) return report_failed(r.error);
  return reply;
}

http::Response handleDrawerCloses(const http::Request& req) {
  // A blank id leaves 0, which goes to read_close unchanged.
  std::int64_t id = 0;
  const std::string text = trim(req.param("id"));
  if (!text.empty()) {
    // The whole text must parse to a positive number: "12x", "-3" and "0" are refused.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc{} || end != text.data() + text.size() || id <= 0)
      return http::json_error(400, "Invalid close id");
  }
  store::Lease conn = store::db()->acquire();
  auto z = ledger::read_close(conn, id);
  // Only this error text becomes a 404; any other failure is a 500.
  if (!z.value && z.error == "sql: no rows in result set")
    return http::json_error(404, "No such close");
  return report_reply(z);
}

http::Response handleTendersReport(const http::Request& req) {
  // A blank date falls back to today's; a given one is passed on unchecked.
  std::string date = trim(req.param("date"));
  if (date.empty()) date = today_mmddyyyy();
  store::Lease conn = store::db()->acquire();
  return report_reply(ledger::tenders_of_day(conn, date));
}

http::Response handleInvoiceTenders(const http::Request& req) {
  store::Lease conn = store::db()->acquire();
  auto rows = store::read_rows(conn, ledger::money_of(trim(req.param("invoice"))),
                               store::read_record<ledger::DocumentMoney>);
  // A failed read answers an empty list, not an error.
  if (!rows.ok()) return http::empty_list();
  return http::json_reply(json::to_json(rows.rows));
}

}  // namespace kv::invoicing
