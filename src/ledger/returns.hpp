#pragma once
// Returns linked to the sale they take back: a return is a posted entry of its own (its
// number from the posted series, negative lines), and each of its lines names the line of
// the original invoice it returns.
#include "store/db.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::ledger {

// The ways a refund is paid; "ORIGINAL" stands for the original sale's own tender.
inline constexpr std::string_view kRefundOriginal = "ORIGINAL";

// Creates kv_return_lines when missing: one row per returned line.
void ensure_returns_table(store::Lease& conn);

struct ReturnLink {
  std::string return_number;
  std::string original_number;
  std::int64_t original_item_id = 0;  // sales_items.item_id of the line sold
  std::string part_number;
  double quantity = 0;  // returned, positive
  std::string refund_method;
  std::string clerk_id;
};
// Inside the caller's transaction.
store::ExecResult write_return_link(store::Lease& conn, const ReturnLink& link);

}  // namespace kv::ledger
