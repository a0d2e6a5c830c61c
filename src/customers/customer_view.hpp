#pragma once
// The customer view: the 20 keys the counter screens read for one account, filled from
// whichever of their alternative columns the customers table has.
#include "common/json.hpp"
#include "store/db.hpp"

namespace kv::customers {

json::SortedObject customer_view(const store::RowMap& row);

}  // namespace kv::customers
