#pragma once
// Returns against a posted invoice: the request and the returnable lines' record.
#include <boost/describe.hpp>

#include <string>
#include <vector>

namespace kv::invoicing {

struct ReturnLineRequest {
  double item_id = 0;  // the original line, as /api/returns/lines lists it
  double qty = 0;
};
BOOST_DESCRIBE_STRUCT(ReturnLineRequest, (), (item_id, qty))

struct ReturnRequest {
  std::string invoice_number;  // the original invoice
  std::vector<ReturnLineRequest> lines;
  std::string refund_method;  // CASH, CHECK, CARD, ACCOUNT, OTHER or ORIGINAL
  std::string reference;
};
BOOST_DESCRIBE_STRUCT(ReturnRequest, (), (invoice_number, lines, refund_method, reference))

// A part line of a posted invoice and how much of it may still come back.
struct ReturnableLine {
  double item_id = 0;
  std::string part_number;
  std::string description;
  double qty_sold = 0;
  double qty_returned = 0;
  double unit_price = 0;
};
BOOST_DESCRIBE_STRUCT(ReturnableLine, (),
                      (item_id, part_number, description, qty_sold, qty_returned, unit_price))

}  // namespace kv::invoicing
