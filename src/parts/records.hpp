#pragma once
// Reply records of the parts routes, under their JSON key names.
#include "common/json.hpp"

#include <string>

namespace kv::parts {

// One ledger line of a part's history.
struct PartHistoryLine {
  std::string doc_number;
  std::string type;  // "MT" maintenance, "RV" receipt, "IN" invoice
  std::string date;
  double qty = 0;
  std::string price;  // two decimals
  double extended = 0;
  std::string customer_name;
};
BOOST_DESCRIBE_STRUCT(PartHistoryLine, (),
                      (doc_number, type, date, qty, price, extended, customer_name))

// One part of the description search.
struct PartDescLine {
  std::string part_number;
  std::string description;
  double quantity_on_hand = 0;
  std::string bin_location;
  std::string special_id;
  std::string web_store;
};
BOOST_DESCRIBE_STRUCT(PartDescLine, (),
                      (part_number, description, quantity_on_hand, bin_location, special_id,
                       web_store))

// One part of the description search by words, with its price for the counter's lookup.
struct PartWordsLine {
  std::string part_number;
  std::string description;
  double quantity_on_hand = 0;
  std::string bin_location;
  std::string special_id;
  std::string web_store;
  double trade_price = 0;
};
BOOST_DESCRIBE_STRUCT(PartWordsLine, (),
                      (part_number, description, quantity_on_hand, bin_location, special_id,
                       web_store, trade_price))

// The newest PO line still waiting for stock.
struct OpenPoLine {
  std::string po_number;
  double backordered = 0;
  std::string date_created;  // empty when the PO has no header
};
BOOST_DESCRIBE_STRUCT(OpenPoLine, (), (po_number, backordered, date_created))

}  // namespace kv::parts
