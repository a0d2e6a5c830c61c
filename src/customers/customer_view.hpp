#pragma once
// The customer view: the 20 keys the counter screens read for one account, filled from
// whichever of their alternative columns the customers table has.
#include "common/json.hpp"
#include "store/db.hpp"

namespace kv::customers {

json::SortedObject customer_view(const store::RowMap& row);

// True when every figure a customer save writes can be stored (ledger::figures_storable
// over the view's number keys and the table's numeric columns).
bool customer_figures_storable(store::Lease& conn, const json::OrderedObject& sent);

}  // namespace kv::customers
