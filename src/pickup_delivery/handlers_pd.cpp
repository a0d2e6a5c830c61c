// Pickup and delivery tickets. They touch nothing but their own table.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "http/listing.hpp"
#include "ledger/audit.hpp"
#include "ledger/ledger.hpp"
#include "pickup_delivery/handlers.hpp"
#include "pickup_delivery/records.hpp"
#include "pickup_delivery/sql.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <chrono>
#include <string>

namespace kv::pickup_delivery {

namespace {

constexpr std::string_view kTicketPrefix = "PD-";

// The clock's number, or the next one (modulo 100000) that no stored ticket holds: two
// tickets in one second, or one made a multiple of 100000 s after a ticket still kept,
// would otherwise collide on the key. Runs inside the insert's transaction.
store::One<std::string> free_ticket_id(store::Lease& conn, std::int64_t now) {
  return ledger::free_clock_number(conn, kTicketPrefix, now, sql::ticket_exists);
}

// Every ticket change names its clerk on the audit trail, in the change's transaction.
store::ExecResult audit_ticket(store::Lease& conn, const http::Request& req,
                               std::string_view action, const std::string& id) {
  return ledger::audit(conn, {.origin = {req.clerk_id, req.remote_ip(), req.path},
                              .action = std::string(action),
                              .kind = std::string(ledger::kAuditTicket),
                              .record = id});
}

// Runs `change` and its audit row in one transaction; the first failure.
template <class Change>
store::ExecResult audited(const http::Request& req, std::string_view action, const std::string& id,
                          Change change) {
  store::Lease conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return {false, tx.error()};
  if (auto r = change(conn); !r) return r;
  if (auto r = audit_ticket(conn, req, action, id); !r) return r;
  return tx.commit();
}

http::Response create_ticket(const http::Request& req, const PDRequest& in) {
  auto failed = [](const std::string& error) {
    logf(">> PD TICKET SAVE ERROR: {}", error);
    return http::json_error(500, "Failed to save ticket");
  };
  const auto now = std::chrono::system_clock::now();
  store::Lease conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return failed(tx.error());
  const store::One<std::string> id = free_ticket_id(conn, unix_seconds(now));
  if (!id.value) return failed(id.error.empty() ? "every ticket number is taken" : id.error);
  if (auto r = conn.exec(sql::insert_ticket(in, *id.value, datetime_mmddyyyy_hms(now))); !r)
    return failed(r.error);
  if (auto r = audit_ticket(conn, req, ledger::kAuditCreate, *id.value); !r) return failed(r.error);
  if (auto r = tx.commit(); !r) return failed(r.error);
  return http::success_reply({{"ticket_id", json::value(*id.value)}});
}

}  // namespace

std::string ticket_id_at(std::int64_t unix_seconds) {
  return ledger::clock_number(kTicketPrefix, unix_seconds);
}

http::Response handlePDSave(const http::Request& req) {
  PDRequest in;
  if (!json::decode(req.body, in)) return http::json_error(400, "Invalid payload");
  if (in.ticket_id.empty()) return create_ticket(req, in);

  // A ticket id that matches no ticket changes nothing and still succeeds.
  if (auto r = audited(req, ledger::kAuditUpdate, in.ticket_id,
                       [&in](store::Lease& conn) { return conn.exec(sql::update_ticket(in)); });
      !r) {
    logf(">> PD TICKET UPDATE ERROR: {}", r.error);
    return http::json_error(500, "Failed to update ticket");
  }
  return http::success_reply({{"ticket_id", json::value(in.ticket_id)}});
}

http::Response handlePDList(const http::Request& /*req*/) {
  store::Lease conn = store::db()->acquire();
  return http::listing(conn, sql::list_tickets(), sql::read_ticket, "PD LIST ERROR");
}

http::Response handlePDUpdate(const http::Request& req) {
  PDUpdateRequest in;
  if (!json::decode(req.body, in)) return http::json_error(400, "Invalid request");
  // The delivery date is always written: a request without one clears it.
  if (auto r = audited(req, ledger::kAuditUpdate, in.ticket_id,
                       [&in](store::Lease& conn) { return conn.exec(sql::update_status(in)); });
      !r) {
    logf(">> PD UPDATE ERROR: {}", r.error);
    return http::json_error(500, "Failed to update");
  }
  return http::success_reply();
}

http::Response handlePDDelete(const http::Request& req) {
  const std::string id = req.param("ticket_id");
  store::Lease conn = store::db()->acquire();
  auto status = store::read_one(conn, sql::ticket_status(id), sql::read_status);
  if (!status.value || *status.value != "CLOSED")
    return http::json_error(400, "Ticket must be CLOSED to delete");
  if (auto r = audited(req, ledger::kAuditDelete, id,
                       [&id](store::Lease& c) { return c.exec(sql::delete_ticket(id)); });
      !r) {
    logf(">> PD DELETE ERROR: {}", r.error);
    return http::json_error(500, "Failed to delete");
  }
  return http::success_reply();
}

http::Response handlePDAlert(const http::Request& /*req*/) {
  store::Lease conn = store::db()->acquire();
  auto due = store::read_rows(conn, sql::due_pickups(today_mmddyyyy()), sql::read_name);
  json::SortedObject reply;
  reply["count"] = static_cast<std::int64_t>(due.rows.size());
  reply["names"] = due.rows.empty() ? json::value(nullptr) : json::to_json(due.rows);
  return http::json_reply(reply);
}

}  // namespace kv::pickup_delivery
