/*
 * Builds the customer view from a customers row through the shared kCustomerView table, which
 * gives each view key its kind and the columns that may supply it. The same table drives the check
 * that a save's figures can be stored. Adding or retyping an entry therefore changes both the view
 * and which sent keys count as figures.
 */
#include "customers/customer_view.hpp"

#include "ledger/figures.hpp"
#include "store/columns.hpp"
#include "store/row_view.hpp"

namespace kv::customers {

namespace {

using store::ViewKey;
constexpr auto Text = ViewKey::Text;
constexpr auto Number = ViewKey::Number;

// Each entry is a view key, its kind, and the column names it may be read from; Number marks the
// keys treated as figures.
const ViewKey kCustomerView[] = {
    {"customer_id", Text, {"customer_id", "id", "cust_id"}},
    {"name", Text, {"name", "customer_name", "cust_name"}},
    {"contact_person", Text, {"contact_person", "contact"}},
    {"phone1", Text, {"phone1", "phone", "cust_phone"}},
    {"phone2", Text, {"phone2", "alt_phone"}},
    {"email", Text, {"email"}},
    {"address", Text, {"address", "address1"}},
    {"city", Text, {"city"}},
    {"state", Text, {"state"}},
    {"zip", Text, {"zip", "zip_code"}},
    {"customer_type", Text, {"customer_type", "type"}},
    {"is_vendor", Text, {"is_vendor"}},
    {"notes", Text, {"notes", "remarks"}},
    {"last_invoice", Text, {"last_invoice"}},
    {"account_balance", Number, {"account_balance", "balance"}},
    {"ytd_sales", Number, {"ytd_sales", "ytd"}},
    {"last_year_sales", Number, {"last_year_sales", "last_year"}},
    {"date_added", Text, {"date_added", "added"}},
    {"last_sale_date", Text, {"last_sale_date"}},
    {"credit_limit", Number, {"credit_limit", "limit"}},
};

}  // namespace

json::SortedObject customer_view(const store::RowMap& row) {
  json::SortedObject view;
  store::fill_view(view, row, kCustomerView);
  return view;
}

bool customer_figures_storable(store::Lease& conn, const json::OrderedObject& sent) {
  return ledger::figures_storable(sent, kCustomerView, store::numeric_columns(conn, "customers"));
}

}  // namespace kv::customers
