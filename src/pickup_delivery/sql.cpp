/*
 * Builds each ticket statement with ticket ids compared exactly and every value bound as a
 * parameter. Inserts fix the status at 'PENDING'. update_ticket leaves status and created_at
 * alone, while update_status writes the status and the delivery date together. The list sorts by
 * kStatusRank first and then by newest created_at.
 */
#include "pickup_delivery/sql.hpp"

#include "ledger/ledger_periods.hpp"

namespace kv::pickup_delivery::sql {

namespace {

// The status rank of the list, written once: the kv_pd_tickets_newest index is built on
// this very expression.
constexpr std::string_view kStatusRank =
    "CASE status WHEN 'PENDING' THEN 1 WHEN 'PICKED UP' THEN 2 ELSE 3 END";

}  // namespace

// free_ticket_id passes this as the probe for each candidate id.
store::Statement ticket_exists(const std::string& ticket_id) {
  return {"SELECT 1 FROM pd_tickets WHERE ticket_id = ?", {ticket_id}};
}

store::Statement insert_ticket(const PDRequest& in, const std::string& ticket_id,
                               const std::string& created_at) {
  // The status is a literal, so the eleven placeholders line up with the eleven values in this
  // order.
  return {
      "INSERT INTO pd_tickets (ticket_id, customer_id, customer_name, phone, address, "
      "pickup_date, delivery_date, make, model, work_desc, status, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'PENDING', ?)",
      {ticket_id, in.customer_id, in.customer_name, in.phone, in.address, in.pickup_date,
       in.delivery_date, in.make, in.model, in.work_desc, created_at}};
}

// The ticket id is bound last because its placeholder is in the WHERE clause.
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
  // Only delivery_date is coalesced, to ''. The columns come in PDTicket's field order.
  // kStatusRank must stay unchanged here to match the index built on it.
  return {
      "SELECT address, created_at, customer_id, customer_name, "
      "COALESCE(delivery_date, ''), make, model, phone, pickup_date, status, ticket_id, "
      "work_desc FROM pd_tickets ORDER BY " +
          std::string(kStatusRank) + ", " + ledger::newest_first_time("created_at"),
      {}};
}

store::Statement ticket_status(const std::string& ticket_id) {
  return {"SELECT status FROM pd_tickets WHERE ticket_id = ?", {ticket_id}};
}

// This deletes whatever the status is; handlePDDelete checks for CLOSED before calling it.
store::Statement delete_ticket(const std::string& ticket_id) {
  return {"DELETE FROM pd_tickets WHERE ticket_id = ?", {ticket_id}};
}

// pickup_date is compared as text, so only tickets stored in the same MM/DD/YYYY form match. A
// NULL name reads as 'UNKNOWN'.
store::Statement due_pickups(const std::string& date) {
  return {
      "SELECT COALESCE(customer_name, 'UNKNOWN') FROM pd_tickets "
      "WHERE status = 'PENDING' AND pickup_date = ?",
      {date}};
}

}  // namespace kv::pickup_delivery::sql
