#pragma once
// Taking a posted invoice back: by its replacement through the posting route, or by a void.
#include "http/response.hpp"
#include "store/db.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kv::invoicing {

// Takes back what posting each SAL- header under `number` did (voided ones were already
// taken back): stock and units sold of its part lines, the customer's money sold, and its
// tenders: VOID money rows take them out of the drawer, and what went on account comes off
// it (for an invoice posted before tenders were kept, the total of sale type "2"). The
// last-sale stamps are left as they are. `key` is ledger::CustomerKeys::invoice. The first
// failure, reads included: a reversal that stopped half-way must not stand.
store::ExecResult reverse_postings(store::Lease& conn, const std::string& number,
                                   const std::string& key, const std::string& today,
                                   const std::string& clerk_id);

// Why the entries under `number` cannot be `verb` ("voided", "returned"), or nothing when
// they are one posted invoice still standing that is no return itself. Inside the caller's
// transaction.
std::optional<http::Response> cannot_take_back(store::Lease& conn, const std::string& number,
                                               std::string_view verb);

}  // namespace kv::invoicing
