#pragma once
// The ledger's tables: the start-up migration.
#include "store/columns.hpp"

#include <optional>
#include <string>

namespace kv::ledger {

// The start-up migration, in its fixed order; every statement's result is ignored.
// Returns true when the web_pin column was added (so the default PIN step ran or was
// skipped for want of a configured PIN).
// The server's own tables (kv_), created when missing: at start-up and in a restored
// database, which may come from before they existed.
void ensure_server_tables(store::Lease& conn);

bool migrate(store::Lease& conn, const std::optional<std::string>& default_web_pin);

}  // namespace kv::ledger
