#pragma once
// Request and reply records of purchasing and stock control, under their JSON key names.
#include "common/json.hpp"

#include <string>

namespace kv::purchasing {

// One line added to a purchase order.
struct POSubmitRequest {
  std::string order_number;
  std::string part_number;
  double qty = 0;
  std::string customer_ro;
};
BOOST_DESCRIBE_STRUCT(POSubmitRequest, (), (order_number, part_number, qty, customer_ro))

// A quantity received against a purchase order.
struct POReceiveRequest {
  std::string po_number;
  std::string part_number;
  double qty_received = 0;
};
BOOST_DESCRIBE_STRUCT(POReceiveRequest, (), (po_number, part_number, qty_received))

// One line of a purchase order.
struct POItem {
  std::string part_number;
  std::string description;
  double qty_ordered = 0;
  double qty_received = 0;
  double qty_backordered = 0;
  double unit_cost = 0;
  std::string customer_ro;
};
BOOST_DESCRIBE_STRUCT(POItem, (),
                      (part_number, description, qty_ordered, qty_received, qty_backordered,
                       unit_cost, customer_ro))

// One purchase order of the list (keys in byte order, as the list has always sent them).
struct POSummary {
  std::string date_created;
  std::string po_number;
  std::string status;
};
BOOST_DESCRIBE_STRUCT(POSummary, (), (date_created, po_number, status))

// One part of the suggested order.
struct PSOItem {
  std::string vendor;
  std::string part_number;
  std::string description;
  double qty_on_hand = 0;
  double suggested_qty = 0;
  double unit_cost = 0;
  std::string order_number;
  double on_order_qty = 0;
};
BOOST_DESCRIBE_STRUCT(PSOItem, (),
                      (vendor, part_number, description, qty_on_hand, suggested_qty, unit_cost,
                       order_number, on_order_qty))

// A counted quantity (as typed, a text) and the bin it was found in.
struct PIRequest {
  std::string part_number;
  std::string quantity_on_hand;
  std::string bin_location;
};
BOOST_DESCRIBE_STRUCT(PIRequest, (), (part_number, quantity_on_hand, bin_location))

// One part of the count listings.
struct PADReportRow {
  std::string part_number;
  std::string description;
  std::string bin_location;
  std::string stock_type;
  double qty = 0;
  double cost = 0;
  double extended = 0;
  std::string pi_date;
};
BOOST_DESCRIBE_STRUCT(PADReportRow, (),
                      (part_number, description, bin_location, stock_type, qty, cost, extended,
                       pi_date))

}  // namespace kv::purchasing
