#include "store/indexes.hpp"

#include "common/log.hpp"

#include <string_view>

namespace kv::store {

namespace {

struct IndexDef {
  std::string_view name;
  std::string_view table;
  std::string_view sql;  // CREATE INDEX IF NOT EXISTS ...
};

// Each expression must match the statements' own text character for character, or
// SQLite will not use it.
constexpr IndexDef kIndexes[] = {
    {"kv_parts_part_number", "parts",
     "CREATE INDEX IF NOT EXISTS kv_parts_part_number ON parts (TRIM(UPPER(part_number)))"},
};

}  // namespace

void create_indexes(Lease& conn) {
  for (const IndexDef& def : kIndexes) {
    auto c = conn.query("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?",
                        {std::string(def.name)});
    if (c.next()) continue;
    if (conn.exec(def.sql)) logf("Index {} built on {}", def.name, def.table);
  }
}

}  // namespace kv::store
