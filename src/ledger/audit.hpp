#pragma once
// Who wrote what. Two tables of the server's own, beside the store's tables so that no
// listing or reply of theirs changes:
// - kv_entry_clerks: the clerk signed in when a ledger entry was written, by its sale_id;
//   written by the one ledger writer (entry.cpp), nothing else.
// - kv_audit: the audit trail, one row per recorded change, append-only (triggers refuse
//   UPDATE and DELETE; no route edits it). It lives in the database, so backups carry it.
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <boost/describe/class.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::ledger {

// Creates both tables and the trail's triggers when missing; at start-up and for a
// restored database.
void ensure_audit_tables(store::Lease& conn);

// Records the clerk of an entry (nothing when nobody was signed in). Inside the caller's
// transaction, with the entry's header.
store::ExecResult record_entry_clerk(store::Lease& conn, const std::string& sale_id,
                                     const std::string& clerk_id);
// The clerk rows of entries that are deleted, so a later entry never inherits them.
store::Statement delete_entry_clerks_under(const std::string& invoice_number);
store::Statement delete_entry_clerk(const std::string& sale_id);

// What changed, for the record kinds below.
inline constexpr std::string_view kAuditPart = "part";
inline constexpr std::string_view kAuditCustomer = "customer";
inline constexpr std::string_view kAuditSetting = "setting";
inline constexpr std::string_view kAuditTicket = "ticket";
inline constexpr std::string_view kAuditOrder = "order";
inline constexpr std::string_view kAuditInvoice = "invoice";
// Actions.
inline constexpr std::string_view kAuditCreate = "create";
inline constexpr std::string_view kAuditUpdate = "update";
inline constexpr std::string_view kAuditDelete = "delete";
inline constexpr std::string_view kAuditCount = "count";
inline constexpr std::string_view kAuditVoid = "void";
inline constexpr std::string_view kAuditCancel = "cancel";  // a web order, from the counter
// Written for a secret (a web PIN) in place of its values, which the trail never holds.
inline constexpr std::string_view kAuditSecretChanged = "(changed)";

// Who made the change, from where and through which route.
struct AuditOrigin {
  std::string clerk_id{};  // empty when nobody was signed in
  std::string terminal{};  // the client's address
  std::string route{};
};

struct AuditRow {
  AuditOrigin origin{};
  std::string action{};  // one of the kAudit actions
  std::string kind{};    // one of the kAudit record kinds
  std::string record{};  // the record's key: a part number, a customer id, a settings key
  std::string field{};   // the value that changed; empty for the record as a whole
  std::string before{};
  std::string after{};
  std::string reason{};  // why, when the action asks for one (a void)
};

// Appends one row, dated now (UTC time and the store's MM/DD/YYYY day). Inside the
// caller's transaction, so the row stands or goes with the change it records.
store::ExecResult audit(store::Lease& conn, const AuditRow& row);

// A value as the trail keeps it: text as it is, a number in its shortest form, NULL empty.
std::string audit_value(const store::Value& value);
// The same for a value as a request sent it.
std::string audit_value(const boost::json::value& value);

// Reading the trail, newest first.
struct AuditFilter {
  std::string day{};     // MM/DD/YYYY; empty: every day
  std::string clerk{};   // clerk id, any letter case; empty: everyone
  std::string record{};  // record key, any letter case; empty: every record
  std::string kind{};    // exact record kind; empty: every kind
};
// One row as the trail's page lists it, under these JSON keys.
struct AuditEntry {
  std::int64_t id = 0;
  std::string at;
  std::string day;
  std::string clerk_id;
  std::string terminal;
  std::string route;
  std::string action;
  std::string kind;
  std::string record;
  std::string field;
  std::string before;
  std::string after;
  std::string reason;
};
BOOST_DESCRIBE_STRUCT(AuditEntry, (),
                      (id, at, day, clerk_id, terminal, route, action, kind, record, field, before,
                       after, reason))
// Ends with " LIMIT <limit>", which a paged listing cuts for its count.
store::Statement audit_rows(const AuditFilter& filter, std::int64_t limit);

}  // namespace kv::ledger
