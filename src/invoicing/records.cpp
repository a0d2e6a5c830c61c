/*
 * Moves invoice records to and from JSON under the screen's key names. The bind overloads read
 * each named key into the matching field through ObjectReader::field. The to_json overloads write
 * the same shapes back, and a stored invoice's lines are written through the PSIItem overload.
 */
#include "invoicing/records.hpp"

namespace kv::invoicing {

void bind(json::ObjectReader& r, PSIItem& item) {
  r.field("part_number", item.part_number);
  r.field("description", item.description);
  r.field("qty", item.qty);
  r.field("unit_price", item.unit_price);
  r.field("line_total", item.line_total);
}

// Reads seventeen keys; tenders and cash_tendered are not read here.
void bind(json::ObjectReader& r, PSIInvoiceRequest& req) {
  r.field("invoice_id", req.invoice_id);
  r.field("status", req.status);
  r.field("salesman", req.salesman);
  r.field("customer_name", req.customer_name);
  r.field("customer_id", req.customer_id);
  r.field("po_number", req.po_number);
  r.field("ship_via", req.ship_via);
  r.field("sale_type", req.sale_type);
  r.field("make", req.make);
  r.field("model", req.model);
  r.field("work_desc", req.work_desc);
  r.field("subtotal", req.subtotal);
  r.field("labor_charges", req.labor_charges);
  r.field("delivery_charges", req.delivery_charges);
  r.field("tax_amount", req.tax_amount);
  r.field("total_amount", req.total_amount);
  r.field("items", req.items);
}

json::object to_json(const PSIItem& item) {
  json::object o;
  o["part_number"] = item.part_number;
  o["description"] = item.description;
  o["qty"] = item.qty;
  o["unit_price"] = item.unit_price;
  o["line_total"] = item.line_total;
  return o;
}

// Items are written in the order they are held, which for stored invoices is their entry order.
json::object to_json(const StoredInvoice& inv) {
  json::object o;
  o["invoice_id"] = inv.invoice_id;
  o["created_at"] = inv.created_at;
  o["customer_id"] = inv.customer_id;
  o["customer_name"] = inv.customer_name;
  o["make"] = inv.make;
  o["model"] = inv.model;
  o["work_desc"] = inv.work_desc;
  o["sale_type"] = inv.sale_type;
  o["subtotal"] = inv.subtotal;
  o["labor_charges"] = inv.labor_charges;
  o["delivery_charges"] = inv.delivery_charges;
  o["tax_amount"] = inv.tax_amount;
  o["total_amount"] = inv.total_amount;
  json::array items;
  for (const PSIItem& item : inv.items) items.push_back(to_json(item));
  o["items"] = std::move(items);
  return o;
}

// Labour and delivery go out under the keys labor_amount and delivery_amount.
json::object to_json(const JournalEntry& e) {
  json::object o;
  o["invoice_number"] = e.invoice_number;
  o["date_created"] = e.date_created;
  o["customer_name"] = e.customer_name;
  o["make"] = e.make;
  o["model"] = e.model;
  o["work_desc"] = e.work_desc;
  o["final_total"] = e.final_total;
  o["subtotal"] = e.subtotal;
  o["labor_amount"] = e.labor_amount;
  o["delivery_amount"] = e.delivery_amount;
  o["tax_amount"] = e.tax_amount;
  return o;
}

}  // namespace kv::invoicing
