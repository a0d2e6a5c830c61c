#include "pickup_delivery/sql.hpp"

#include "store/ledger_periods.hpp"

namespace kv::pickup_delivery::sql {

namespace {

// The status rank of the list, written once: the kv_pd_tickets_newest index is built on
// this very expression.
constexpr std::string_view kStatusRank =
    "CASE status WHEN 'PENDING' THEN 1 WHEN 'PICKED UP' THEN 2 ELSE 3 END";

}  // namespace

store::Statement ticket_exists(const std::string& ticket_id) {
  return {"SELECT 1 FROM pd_tickets WHERE ticket_id = ?", {ticket_id}};
}

store::Statement insert_ticket(const PDRequest& in, const std::string& ticket_id,
                               const std::string& created_at) {
  return {
      "INSERT INTO pd_tickets (ticket_id, customer_id, customer_name, phone, address, "
      "pickup_date, delivery_date, make, model, work_desc, status, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'PENDING', ?)",
      {ticket_id, in.customer_id, in.customer_name, in.phone, in.address, in.pickup_date,
       in.delivery_date, in.make, in.model, in.work_desc, created_at}};
}

store::Statement update_ticket(const PDRequest& in) {
  return {
      "UPDATE pd_tickets SET customer_id = ?, customer_name = ?, phone = ?, address = ?, "
      "pickup_date = ?, delivery_date = ?, make = ?, model = ?, work_desc = ? "
      "WHERE ticket_id = ?",
      {in.customer_id, in.customer_name, in.phone, in.address, in.pickup_date, in.delivery_date,
       in.make, in.model, in.work_desc, in.ticket_id}};
}

store::Statement update_status(const PDUpdateRequest& in) {
  return {"UPDATE pd_tickets SET status = ?, delivery_date = ? WHERE ticket_id = ?",
          {in.status, in.delivery_date, in.ticket_id}};
}

store::Statement list_tickets() {
  return {
      "SELECT address, created_at, customer_id, customer_name, "
      "COALESCE(delivery_date, ''), make, model, phone, pickup_date, status, ticket_id, "
      "work_desc FROM pd_tickets ORDER BY " +
          std::string(kStatusRank) + ", " + store::ledger::newest_first_time("created_at"),
      {}};
}

std::optional<PDTicket> read_ticket(store::RowReader& r) {
  PDTicket t;
  t.address = r.text(0);
  t.created_at = r.text(1);
  t.customer_id = r.text(2);
  t.customer_name = r.text(3);
  t.delivery_date = r.text(4);
  t.make = r.text(5);
  t.model = r.text(6);
  t.phone = r.text(7);
  t.pickup_date = r.text(8);
  t.status = r.text(9);
  t.ticket_id = r.text(10);
  t.work_desc = r.text(11);
  return t;
}

store::Statement ticket_status(const std::string& ticket_id) {
  return {"SELECT status FROM pd_tickets WHERE ticket_id = ?", {ticket_id}};
}

std::optional<std::string> read_status(store::RowReader& r) {
  return r.text(0);
}

store::Statement delete_ticket(const std::string& ticket_id) {
  return {"DELETE FROM pd_tickets WHERE ticket_id = ?", {ticket_id}};
}

store::Statement due_pickups(const std::string& date) {
  return {
      "SELECT COALESCE(customer_name, 'UNKNOWN') FROM pd_tickets "
      "WHERE status = 'PENDING' AND pickup_date = ?",
      {date}};
}

std::optional<std::string> read_name(store::RowReader& r) {
  return r.text(0);
}

}  // namespace kv::pickup_delivery::sql
