#include "store/row_view.hpp"

#include "common/text.hpp"
#include "store/values.hpp"

namespace kv::store {

void fill_view(json::SortedObject& out, const RowMap& row, std::span<const ViewKey> keys) {
  for (const ViewKey& k : keys) {
    json::value v;
    if (k.kind == ViewKey::Text) {
      v = boost::json::string(coalesceString(row, k.columns));
    } else {
      v = coalesceFloat(row, k.columns);
    }
    out.insert_or_assign(std::string(k.key), std::move(v));
  }
}

bool figure_key(std::string_view lower_key, std::span<const ViewKey> view,
                const ColumnSet& numeric) {
  // What the view reads decides; a declared type only speaks for the other columns.
  for (const ViewKey& k : view) {
    for (std::string_view column : k.columns) {
      if (column == lower_key) return k.kind == ViewKey::Number;
    }
  }
  return numeric.contains(lower_key);
}

bool figures_storable(const json::OrderedObject& posted, std::span<const ViewKey> view,
                      const ColumnSet& numeric) {
  for (const auto& member : posted) {
    const std::string lower = to_lower(std::string_view(member.key().data(), member.key().size()));
    if (figure_key(lower, view, numeric) && !figure_allowed(member.value())) return false;
  }
  return true;
}

}  // namespace kv::store
