#pragma once
// The part master's cost and stock type under the normalised part number the ledger
// reports join on (TRIM(UPPER(part_number))), read in one pass over a covering index.
// A whole-year report costs tens of thousands of lines: looking each distinct part up
// here once costs far less than a join that seeks the master for every line.
#include "store/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv::store {

// What a ledger line joined to one master row reads of it.
struct PartCost {
  double cost = 0;          // IFNULL(cost, 0.0), as a number
  bool cost_read = true;    // IFNULL(cost, 0.0) is a number (not text or a blob)
  bool wholegoods = false;  // stock_type = 'WG'
};

class PartCosts {
 public:
  // Every master row; nullopt with SQLite's message when the statement fails. The stock
  // type is read only when asked for, so a master without the column serves the rest.
  static std::optional<PartCosts> read(Lease& conn, std::string& error, bool stock_type = false);
  // The statement read() runs.
  static Statement statement(bool stock_type = false);

  // Calls f(const PartCost&) once per master row whose normalised number is `key`, as a
  // join yields one line row per matching part; returns how many matched.
  template <class F>
  std::size_t each(std::string_view key, F&& f) const {
    auto it = first_.find(key);
    if (it == first_.end()) return 0;
    std::size_t n = 0;
    for (std::uint32_t i = it->second; i != kNone; i = rows_[i].next, ++n) f(rows_[i].cost);
    return n;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Entry {
    PartCost cost;
    std::uint32_t next = kNone;  // the next master row under the same key
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> first_;
  std::vector<Entry> rows_;
};

// SUM(line_total) and SUM(quantity * IFNULL(cost, 0.0)) over ledger lines LEFT JOINed to
// the master on the normalised number, as SQL sums them (NULLs left out, a line counted
// once per matching master row). `lines` selects line_total + 0, quantity + 0 and
// TRIM(UPPER(part_number)) of each line.
struct RetailAndCost {
  double retail = 0;
  double cost = 0;
};
std::optional<RetailAndCost> retail_and_cost(Lease& conn, const Statement& lines,
                                             std::string& error);

}  // namespace kv::store
