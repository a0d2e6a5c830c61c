// /api/audit: the manager's view of the audit trail.
#include "admin/handlers.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "ledger/audit.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <cstdint>
#include <optional>

namespace kv::admin {

namespace {

// The page size used when no limit parameter is given.
constexpr std::int64_t kDefaultPage = 100;
constexpr std::int64_t kMaxPage = 1000;

}  // namespace

http::Response handleAudit(const http::Request& req) {
  std::int64_t limit = kDefaultPage;
  if (req.has_param("limit")) {
    const std::optional<std::int64_t> asked = http::whole_number(req.param("limit"));
    // A non-number, 0, a negative value or anything over kMaxPage (such as 1001) is answered with
    // 400, not clamped.
    if (!asked || *asked < 1 || *asked > kMaxPage) return http::json_error(400, "Invalid limit");
    limit = *asked;
  }
  // Each filter value is trimmed, so a value of only spaces filters the same as an empty one.
  const ledger::AuditFilter filter{.day = trim(req.param("day")),
                                   .clerk = trim(req.param("clerk")),
                                   .record = trim(req.param("record")),
                                   .kind = trim(req.param("kind"))};
  // The lease is passed into paged_listing and held while the rows are read.
  store::Lease conn = store::db()->acquire();
  return http::paged_listing(
      req, conn, ledger::audit_rows(filter, limit), store::read_record<ledger::AuditEntry>,
      http::ListingOptions{.log_tag = "AUDIT QUERY ERROR", .form = http::FailedListing::Encoded});
}

}  // namespace kv::admin
