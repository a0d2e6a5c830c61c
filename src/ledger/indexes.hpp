#pragma once
#include "store/db.hpp"

namespace kv::ledger {

// Creates, when missing, the kv_ indexes the handlers' statements need (takeover
// databases carry only their primary keys). Logs one line per index it builds.
void create_indexes(store::Lease& conn);

}  // namespace kv::ledger
