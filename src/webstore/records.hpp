#pragma once
// Request and reply records of the web store, under their JSON key names.
#include "common/json.hpp"
#include "ledger/ledger_records.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kv::webstore {

// A catalogue entry: what a customer may see of a part (no cost, bin or vendor).
struct SafePart {
  std::string part_number;
  std::string description;
  double retail_price = 0;
  std::int64_t qoh = 0;
  std::int64_t store2_qoh = 0;
  std::int64_t on_order = 0;
  std::string alts;
  std::string specs;
  std::string image_url;
  std::string lookup_url;
};
BOOST_DESCRIBE_STRUCT(SafePart, (),
                      (part_number, description, retail_price, qoh, store2_qoh, on_order, alts,
                       specs, image_url, lookup_url))

struct WebLoginRequest {
  std::string identifier;  // customer id or phone number
  std::string pin;
};
BOOST_DESCRIBE_STRUCT(WebLoginRequest, (), (identifier, pin))

struct WebCustomerAuth {
  std::string customer_id;
  std::string name;
  std::string email;
};
BOOST_DESCRIBE_STRUCT(WebCustomerAuth, (), (customer_id, name, email))

// One row of a customer's history.
struct WebHistoryEntry {
  std::string invoice_number;
  std::string make;
  std::string model;
  std::string sale_date;
  double total = 0;
  std::string work_desc;
};
BOOST_DESCRIBE_STRUCT(WebHistoryEntry, (),
                      (invoice_number, make, model, sale_date, total, work_desc))

struct WebCartItem {
  std::string part_number;
  std::string description;
  double qty = 0;
  double unit_price = 0;  // read, but the store's own price is charged
};
BOOST_DESCRIBE_STRUCT(WebCartItem, (), (part_number, description, qty, unit_price))

struct WebCheckoutRequest {
  std::string customer_id;
  std::string customer_name;
  std::string customer_phone;
  std::string customer_address;
  std::vector<WebCartItem> items;
  std::string note;  // the shopper's own words to the shop; may be empty
};
BOOST_DESCRIBE_STRUCT(WebCheckoutRequest, (),
                      (customer_id, customer_name, customer_phone, customer_address, items, note))

struct WebOrderCancelRequest {
  std::string invoice_number;
};
BOOST_DESCRIBE_STRUCT(WebOrderCancelRequest, (), (invoice_number))

struct WebOrderSummary {
  std::string invoice_number;
  std::string sale_date;
  std::string customer_name;
  double final_total = 0;
  std::string status;
};
BOOST_DESCRIBE_STRUCT(WebOrderSummary, (),
                      (invoice_number, sale_date, customer_name, final_total, status))

// An invoice and its lines as the ledger shows them.
using ledger::JournalEntry;
using ledger::JournalItem;

}  // namespace kv::webstore
