#pragma once
// Void, never delete: a posted invoice taken back keeps its number and lines under the
// status "VOID", and the reason it was voided is kept beside it.
#include "store/db.hpp"

#include <string>
#include <string_view>

namespace kv::ledger {

inline constexpr std::string_view kVoidStatus = "VOID";

// Creates kv_voids when missing: one row per voided invoice number, with its reason, the
// clerk and the time.
void ensure_voids_table(store::Lease& conn);

// Marks the posted headers (SAL-) under `invoice_number` void. Inside the caller's
// transaction.
store::ExecResult void_entries(store::Lease& conn, const std::string& invoice_number);

struct VoidRecord {
  std::string invoice_number;
  std::string reason;
  std::string clerk_id;
};
// Inside the caller's transaction.
store::ExecResult record_void(store::Lease& conn, const VoidRecord& record);

}  // namespace kv::ledger
