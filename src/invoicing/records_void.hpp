#pragma once
// Voiding a posted invoice: the request and the void listing's record.
#include <boost/describe.hpp>

#include <string>

namespace kv::invoicing {

struct VoidRequest {
  std::string invoice_number;
  std::string reason;
};
BOOST_DESCRIBE_STRUCT(VoidRequest, (), (invoice_number, reason))

// One voided invoice as /api/invoice/voids lists it.
struct VoidEntry {
  std::string invoice_number;
  std::string reason;
  std::string clerk_id;
  std::string voided_at;  // UTC, YYYY-MM-DDTHH:MM:SSZ
};
BOOST_DESCRIBE_STRUCT(VoidEntry, (), (invoice_number, reason, clerk_id, voided_at))

}  // namespace kv::invoicing
