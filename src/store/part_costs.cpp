/*
 * Reads the part master once into an in-memory index keyed by the normalised part number, then
 * replays a ledger line query against it so the retail and cost sums come out as a LEFT JOIN would
 * give them. read() fills first_, which maps each key to its first row, and rows_, whose entries
 * chain rows that share a key through next. retail_and_cost() calls read() first, then calls
 * each() once for every line.
 */
#include "store/part_costs.hpp"

#include "store/values.hpp"

#include <variant>

namespace kv::store {

// The columns are the key, the cost turned into a number by adding 0, whether that cost is an
// integer or a real, and the WG test. Without a stock type the constant 0 stands in, so the column
// count stays the same.
Statement PartCosts::statement(bool stock_type) {
  // NULL numbers match no line (NULL = NULL is not true in the join). The alias keeps
  // the joins' wording in SQLite's messages ("no such column: p.cost").
  return {std::string("SELECT TRIM(UPPER(p.part_number)), IFNULL(p.cost, 0.0) + 0, "
                      "typeof(IFNULL(p.cost, 0.0)) IN ('integer', 'real'), ") +
              (stock_type ? "p.stock_type = 'WG'" : "0") +
              " FROM parts p WHERE p.part_number IS NOT NULL",
          {}};
}

std::optional<PartCosts> PartCosts::read(Lease& conn, std::string& error, bool stock_type) {
  auto c = conn.query(statement(stock_type));
  PartCosts out;
  // Reserves room for 131072 keys up front, so that reading a large master does not rehash over
  // and over.
  out.first_.reserve(1 << 17);
  while (c.next()) {
    const Row& row = c.row();
    std::optional<std::string> key = row.text(0);
    if (!key) continue;
    Entry e;
    e.cost.cost = convertToFloat(row.value(1));
    e.cost.cost_read = row.integer(2).value_or(0) != 0;
    e.cost.wholegoods = row.integer(3).value_or(0) != 0;
    // The new entry's position in rows_. It is linked before the push_back at the end of the loop,
    // so the index must be taken first.
    const auto index = static_cast<std::uint32_t>(out.rows_.size());
    auto [it, added] = out.first_.try_emplace(std::move(*key), index);
    // Two master rows can normalise to one key, for example "ab " and "AB". Walking to the end of
    // the chain keeps their order.
    if (!added) {
      // Keep the chain in master order: append after its last entry.
      std::uint32_t last = it->second;
      while (out.rows_[last].next != kNone) last = out.rows_[last].next;
      out.rows_[last].next = index;
    }
    out.rows_.push_back(e);
  }
  // The partial index is dropped, so a failure never yields costs from only part of the master.
  if (!c.ok()) {
    error = c.error();
    return std::nullopt;
  }
  return out;
}

std::optional<RetailAndCost> retail_and_cost(Lease& conn, const Statement& lines,
                                             std::string& error) {
  auto costs = PartCosts::read(conn, error);
  if (!costs) return std::nullopt;
  RetailAndCost sums;
  auto c = conn.query(lines);
  while (c.next()) {
    const Row& row = c.row();
    const Value total = row.value(0), quantity = row.value(1);
    // A NULL total or quantity adds nothing to its sum, as SQL's SUM leaves NULLs out.
    const bool has_total = !std::holds_alternative<std::monostate>(total);
    const bool has_quantity = !std::holds_alternative<std::monostate>(quantity);
    const double t = convertToFloat(total), q = convertToFloat(quantity);
    std::size_t matched = 0;
    if (std::optional<std::string> key = row.text(2)) {
      // Each matching master row counts the line once. For example, total 10 and quantity 4
      // against two rows costing 2 and 3 add 20 to retail and 8 + 12 to cost.
      matched = costs->each(*key, [&](const PartCost& p) {
        if (has_total) sums.retail += t;
        if (has_quantity) sums.cost += q * p.cost;
      });
    }
    // A line with no key or no master row is the LEFT JOIN's unmatched row. Its retail still
    // counts, and its cost reads as IFNULL(cost, 0.0).
    if (matched == 0) {
      if (has_total) sums.retail += t;
      if (has_quantity) sums.cost += q * 0.0;
    }
  }
  if (!c.ok()) {
    error = c.error();
    return std::nullopt;
  }
  return sums;
}

}  // namespace kv::store
