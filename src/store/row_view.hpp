#pragma once
// Reply keys read from a row map by ordered lists of alternative column names, so that
// takeover tables whose columns carry other names answer with the same keys.
#include "common/json.hpp"
#include "store/db.hpp"

#include <initializer_list>
#include <span>
#include <string_view>

namespace kv::store {

struct ViewKey {
  enum Kind { Text, Number };
  std::string_view key;
  Kind kind;
  std::initializer_list<std::string_view> columns;
};

// Sets each key to coalesceString (Text) or coalesceFloat (Number) over its columns.
void fill_view(json::SortedObject& out, const RowMap& row, std::span<const ViewKey> keys);

}  // namespace kv::store
