/*
 * Fills a sorted reply object from a row map. Each key takes its value from its list of
 * alternative columns, as text or as a number, and replaces any value already there.
 */
#include "store/row_view.hpp"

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

}  // namespace kv::store
