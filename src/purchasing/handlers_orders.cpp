// Purchase orders: adding lines, the list, one order's lines, receipts and deletion. A
// line, a receipt and a deletion each run in one transaction, so a failure that stops
// the request leaves nothing of it behind and a retry cannot book stock twice.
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

namespace kv::purchasing {

namespace {

std::string normalised(const std::string& key) {
  return to_upper(trim(key));
}

}  // namespace

http::Response handlePOSubmit(const http::Request& req) {
  POSubmitRequest in;
  if (!json::decode(req.body, in) || !ledger::figures_allowed(in))
    return http::json_error(400, "Invalid payload parameters");
  const std::string po = normalised(in.order_number);
  const std::string part = normalised(in.part_number);
  const std::string ro = normalised(in.customer_ro);
  const std::string today = today_mmddyyyy();

  store::Lease conn = store::db()->acquire();
  auto failed = [](const std::string& error) {
    logf(">> PO ITEM INSERT ERROR: {}", error);
    return http::json_error(500, "Failed to save PO line");
  };
  store::Transaction tx(conn);
  if (!tx.ok()) return failed(tx.error());

  auto source = store::read_one(conn, sql::part_for_line(part), sql::read_line_source);
  const sql::LineSource line = source.value.value_or(sql::LineSource{"MANUAL ENTRY", 0});
  if (auto r = conn.exec(sql::insert_header(po, today)); !r)
    logf(">> PO HEADER CREATION ERROR: {}", r.error);
  if (auto r = conn.exec(sql::insert_line(po, part, line, in.qty, ro)); !r) return failed(r.error);
  // A part not in the master updates nothing: the line stays a manual line. The stamp is
  // a convenience the line does not depend on, so its failure leaves the line saved.
  conn.exec(sql::stamp_part(in.qty, po, today, part));
  if (auto r = ledger::audit(conn, {.origin = {req.clerk_id, req.remote_ip(), req.path},
                                    .action = std::string(ledger::kAuditUpdate),
                                    .kind = std::string(ledger::kAuditOrder),
                                    .record = po,
                                    .field = part,
                                    .after = ledger::audit_value(store::Value(in.qty))});
      !r)
    return failed(r.error);
  if (auto r = tx.commit(); !r) return failed(r.error);
  return http::success_reply();
}

http::Response handlePOList(const http::Request& /*req*/) {
  store::Lease conn = store::db()->acquire();
  return http::listing(conn, sql::list_orders(), sql::read_summary);
}

http::Response handlePOFetch(const http::Request& req) {
  const std::string po = normalised(req.param("po"));
  if (po.empty()) return http::empty_list();
  store::Lease conn = store::db()->acquire();
  return http::listing(conn, sql::order_lines(po), sql::read_po_item, "PO FETCH ERROR");
}

http::Response handlePOReceive(const http::Request& req) {
  POReceiveRequest in;
  if (!json::decode(req.body, in) || !ledger::figures_allowed(in))
    return http::json_error(400, "Invalid payload parameters");
  const std::string po = normalised(in.po_number);
  const std::string part = normalised(in.part_number);
  const double q = in.qty_received;  // used as sent: zero and negative quantities too

  store::Lease conn = store::db()->acquire();
  auto failed = [](const std::string& error) {
    logf(">> PO RECEIPT UPDATE ERROR: {}", error);
    return http::json_error(500, "Failed to update PO receipt");
  };
  store::Transaction tx(conn);
  if (!tx.ok()) return failed(tx.error());

  // No line for the part is no error: the stock is booked in all the same. Any failure
  // takes the whole receipt back: a line received without its stock (or its entry) would
  // disagree with the shelf.
  if (auto r = conn.exec(sql::receive_line(q, po, part)); !r) return failed(r.error);
  if (auto r = conn.exec(sql::book_stock(q, part)); !r) {
    logf(">> INVENTORY RECEIPT UPDATE ERROR: {}", r.error);
    return failed(r.error);
  }
  if (auto r = conn.exec(sql::close_if_complete(po)); !r) return failed(r.error);
  if (auto r =
          ledger::write_receipt_entry(conn, req.clerk_id, ledger::make_sale_id(ledger::kReceipt),
                                      today_mmddyyyy(), po, part, q);
      !r)
    return failed(r.error);
  if (auto r = tx.commit(); !r) return failed(r.error);
  return http::success_reply();
}

http::Response handlePODelete(const http::Request& req) {
  const std::string po = normalised(req.param("po"));
  if (po.empty()) return http::json_error(400, "Missing PO number");

  store::Lease conn = store::db()->acquire();
  auto failed = [](const std::string& error) {
    logf(">> PO DELETE ERROR: {}", error);
    return http::json_error(500, "Failed to delete PO");
  };
  store::Transaction tx(conn);
  if (!tx.ok()) return failed(tx.error());

  // Read every open line before the first update; a failed read leaves nothing to take
  // back and the deletion goes on. The on-order figures and stamps are the deletion's
  // tidying: their failures leave the deletion standing, as the ledger entry's do.
  for (const sql::OpenLine& line :
       store::read_rows(conn, sql::open_lines(po), sql::read_open_line).rows)
    conn.exec(sql::release_on_order(line));
  conn.exec(sql::clear_stamp(po));
  if (auto r = conn.exec(sql::delete_header(po)); !r) return failed(r.error);
  if (auto r = conn.exec(sql::delete_lines(po)); !r) logf(">> PO ITEMS DELETE ERROR: {}", r.error);
  (void)ledger::write_maintenance_entry(
      conn, req.clerk_id, ledger::make_sale_id(ledger::kPoDelete), today_mmddyyyy(),
      std::string(ledger::kPoDeleted),
      ledger::MaintenanceLine{std::string(ledger::kDel), ledger::deleted_po_line(po), 0, 0});
  if (auto r = ledger::audit(conn, {.origin = {req.clerk_id, req.remote_ip(), req.path},
                                    .action = std::string(ledger::kAuditDelete),
                                    .kind = std::string(ledger::kAuditOrder),
                                    .record = po});
      !r)
    return failed(r.error);
  if (auto r = tx.commit(); !r) return failed(r.error);
  return http::success_reply();
}

}  // namespace kv::purchasing
