#pragma once
// Every statement of pickup and delivery tickets, beside the decoder of its rows. Ticket
// ids are compared exactly.
#include "pickup_delivery/records.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <optional>
#include <string>

namespace kv::pickup_delivery::sql {

store::Statement ticket_exists(const std::string& ticket_id);
// A new 'PENDING' ticket under `ticket_id`, created at `created_at`.
store::Statement insert_ticket(const PDRequest& in, const std::string& ticket_id,
                               const std::string& created_at);
// The nine detail fields; status and creation time stay.
store::Statement update_ticket(const PDRequest& in);
store::Statement update_status(const PDUpdateRequest& in);

// 'PENDING', then 'PICKED UP', then the rest; newest created_at text first within each.
store::Statement list_tickets();
inline constexpr auto read_ticket = store::read_record<PDTicket>;

store::Statement ticket_status(const std::string& ticket_id);
inline constexpr auto read_status = store::read_record<std::string>;
store::Statement delete_ticket(const std::string& ticket_id);

// The names on the pending tickets due for pickup on `date` (MM/DD/YYYY).
store::Statement due_pickups(const std::string& date);
inline constexpr auto read_name = store::read_record<std::string>;

}  // namespace kv::pickup_delivery::sql
