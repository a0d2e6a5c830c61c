#pragma once
// Reply keys read from a row map by ordered lists of alternative column names, so that
// takeover tables whose columns carry other names answer with the same keys.
#include "common/json.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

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

// Whether a save's key lands in a figure: a column the view reads as a number, or one
// the view does not read that is declared with a numeric type (`numeric`, from
// numeric_columns).
bool figure_key(std::string_view lower_key, std::span<const ViewKey> view,
                const ColumnSet& numeric);

// Every value a save writes to a figure passes figure_allowed: finite, within kMaxAmount,
// and no text that reads as infinite or not-a-number.
bool figures_storable(const json::OrderedObject& posted, std::span<const ViewKey> view,
                      const ColumnSet& numeric);

}  // namespace kv::store
