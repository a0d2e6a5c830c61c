// The physical inventory count and the three count listings. A count replaces the stock
// and writes its ledger entry in one transaction.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "ledger/audit.hpp"
#include "ledger/figures.hpp"
#include "ledger/ledger.hpp"
#include "purchasing/handlers.hpp"
#include "purchasing/records.hpp"
#include "purchasing/sql.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/values.hpp"

#include <string>
#include <string_view>

namespace kv::purchasing {

namespace {

// A filter parameter: blank or "ALL" (any case) selects everything (the empty text).
std::string filter_of(const std::string& trimmed) {
  return iequals(trimmed, "ALL") ? std::string() : to_upper(trimmed);
}

// A count listing: every readable row (or the first ones the page asks for); an unreadable
// one is logged as "<tag> ROW SCAN ERROR" and left out, a failed query logged as "<tag>
// QUERY ERROR".
http::Response count_listing(const http::Request& req, const store::Statement& st,
                             std::string_view tag) {
  store::Lease conn = store::db()->acquire();
  const std::string query_log = std::string(tag) + " QUERY ERROR";
  const std::string row_log = std::string(tag) + " ROW SCAN ERROR";
  return http::windowed_listing(req, conn, st, sql::read_pad_row,
                                {.log_tag = query_log, .row_log = row_log});
}

}  // namespace

http::Response handlePI(const http::Request& req) {
  PIRequest in;
  if (!json::decode(req.body, in)) return http::json_error(400, "Invalid payload");
  const std::string part = to_upper(trim(in.part_number));
  if (part.empty()) return http::json_error(400, "Part number required");
  // "NaN", "Inf" and "1e999" scan as numbers, but no listing or sum could carry them.
  if (!ledger::figure_allowed(std::string_view(in.quantity_on_hand)))
    return http::json_error(400, "Invalid payload");
  const double qty = store::convertToFloat(std::string_view(in.quantity_on_hand));
  const std::string today = today_mmddyyyy();

  store::Lease conn = store::db()->acquire();
  auto failed = [](const std::string& error) {
    logf(">> PI UPDATE ERROR: {}", error);
    return http::json_error(500, "Failed to update inventory");
  };
  store::Transaction tx(conn);
  if (!tx.ok()) return failed(tx.error());
  // The bin is stored as typed; a part not in the master is no error and still gets its
  // entry.
  // Read under the write lock: the stock this count replaces.
  const store::RowMap before = store::read_one(conn, sql::part_on_hand(part), sql::read_on_hand)
                                   .value.value_or(store::RowMap{});
  if (auto r = conn.exec(sql::count_part(qty, in.bin_location, today, part)); !r)
    return failed(r.error);
  const auto was = before.find("quantity_on_hand");
  if (auto r = ledger::audit(conn,
                             {.origin = {req.clerk_id, req.remote_ip(), req.path},
                              .action = std::string(ledger::kAuditCount),
                              .kind = std::string(ledger::kAuditPart),
                              .record = part,
                              .field = "quantity_on_hand",
                              .before = was == before.end() ? "" : ledger::audit_value(was->second),
                              .after = ledger::audit_value(store::Value(qty))});
      !r)
    return failed(r.error);
  // The count and its entry go together: a count without its trail could not be checked.
  if (auto r = ledger::write_maintenance_entry(
          conn, req.clerk_id, ledger::make_sale_id(ledger::kCount), today,
          ledger::count_activity(qty, in.bin_location),
          ledger::MaintenanceLine{part, std::string(ledger::kCountLine), qty, 0});
      !r)
    return failed(r.error);
  if (auto r = tx.commit(); !r) return failed(r.error);
  return http::success_reply();
}

http::Response handlePADReport(const http::Request& req) {
  const std::string source = trim(req.param("source"));
  if (source.empty()) return http::empty_list();
  return count_listing(req, sql::pad_listing(filter_of(source)), "PAD");
}

http::Response handleBINReport(const http::Request& req) {
  const std::string bin = trim(req.param("bin"));
  const std::string source = trim(req.param("source"));
  if (bin.empty() && source.empty()) return http::empty_list();
  return count_listing(req, sql::bin_listing(filter_of(bin), filter_of(source)), "BIN");
}

http::Response handleUncountedReport(const http::Request& req) {
  const std::string cutoff = trim(req.param("date"));
  if (cutoff.empty()) return http::json_error(400, "Missing PI Date");
  return count_listing(req,
                       sql::uncounted_listing(cutoff, filter_of(trim(req.param("bin"))),
                                              filter_of(trim(req.param("source")))),
                       "UNCOUNTED");
}

}  // namespace kv::purchasing
