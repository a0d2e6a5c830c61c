#pragma once
// Request and reply records of counter invoicing, under their JSON key names.
#include "common/json.hpp"
#include "store/ledger_records.hpp"

#include <string>
#include <vector>

namespace kv::invoicing {

// One invoice line as the point-of-sale screen sends and reloads it.
struct PSIItem {
  std::string part_number;
  std::string description;
  double qty = 0;
  double unit_price = 0;
  double line_total = 0;
};
BOOST_DESCRIBE_STRUCT(PSIItem, (), (part_number, description, qty, unit_price, line_total))

// A whole invoice from the point-of-sale screen. salesman, po_number and ship_via are
// read (their type is checked) but not kept anywhere.
struct PSIInvoiceRequest {
  std::string invoice_id;
  std::string status;
  std::string salesman;
  std::string customer_name;
  std::string customer_id;
  std::string po_number;
  std::string ship_via;
  std::string sale_type;
  std::string make;
  std::string model;
  std::string work_desc;
  double subtotal = 0;
  double labor_charges = 0;
  double delivery_charges = 0;
  double tax_amount = 0;
  double total_amount = 0;
  std::vector<PSIItem> items;
};
BOOST_DESCRIBE_STRUCT(PSIInvoiceRequest, (),
                      (invoice_id, status, salesman, customer_name, customer_id, po_number,
                       ship_via, sale_type, make, model, work_desc, subtotal, labor_charges,
                       delivery_charges, tax_amount, total_amount, items))

// A held invoice with everything the screen needs to reload it.
struct StoredInvoice {
  std::string invoice_id;
  std::string created_at;
  std::string customer_id;
  std::string customer_name;
  std::string make;
  std::string model;
  std::string work_desc;
  std::string sale_type;
  double subtotal = 0;
  double labor_charges = 0;
  double delivery_charges = 0;
  double tax_amount = 0;
  double total_amount = 0;
  std::vector<PSIItem> items;
};
BOOST_DESCRIBE_STRUCT(StoredInvoice, (),
                      (invoice_id, created_at, customer_id, customer_name, make, model, work_desc,
                       sale_type, subtotal, labor_charges, delivery_charges, tax_amount,
                       total_amount, items))

// An invoice and its lines as the ledger shows them.
using store::ledger::JournalEntry;
using store::ledger::JournalItem;

}  // namespace kv::invoicing
