#include "ledger/carried.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <type_traits>
#include <variant>

namespace kv::ledger {

namespace {

// What the counter's triggers watch: the rows of the ledger changed or taken away, and
// the part master's rows the lines are costed and typed from.
struct Watched {
  std::string_view name;
  std::string_view when;
};
constexpr Watched kWatched[] = {
    {"history_update", "UPDATE ON sales_history"},
    {"history_delete", "DELETE ON sales_history"},
    {"items_update", "UPDATE ON sales_items"},
    {"items_delete", "DELETE ON sales_items"},
    {"parts_insert", "INSERT ON parts"},
    {"parts_delete", "DELETE ON parts"},
    {"parts_update", "UPDATE OF part_number, cost, stock_type ON parts"},
};

// The first row's columns as bound parameters, or nullopt when the query fails.
std::optional<store::Params> first_row(store::Lease& conn, const store::Statement& st) {
  auto c = conn.query(st);
  if (!c.next()) return std::nullopt;
  store::Params row;
  for (int i = 0; i < c.row().size(); ++i) {
    std::optional<store::Param> p = std::visit(
        [](auto&& v) -> std::optional<store::Param> {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, store::Blob>)
            return std::nullopt;
          else
            return store::Param(v);
        },
        c.row().value(i));
    if (!p) return std::nullopt;
    row.push_back(std::move(*p));
  }
  if (c.next() || !c.ok()) return std::nullopt;
  return row;
}

bool exists(store::Lease& conn, std::string_view sql, const store::Params& params) {
  auto c = conn.query(sql, params);
  const bool found = c.next();
  return found || !c.ok();  // a failed check answers "changed"
}

// Whether the ledger went from `from` to `to` by added entries alone: no rewrite, the
// marked rows still where they were (nothing renumbered), every new line under a new
// header and no new header with old lines, and no new line costed from more than one part
// (whose order the walk, not the rowids, would decide).
bool only_appended(store::Lease& conn, const LedgerMark& from, const LedgerMark& to) {
  if (from.rewrites != to.rewrites || to.header < from.header || to.line < from.line) return false;
  {
    auto c = conn.query(
        "SELECT (SELECT sale_id FROM sales_history WHERE rowid = ?), "
        "(SELECT sale_id FROM sales_items WHERE rowid = ?)",
        {from.header, from.line});
    if (!c.next()) return false;
    if (from.header != 0 && c.row().text(0).value_or("") != from.header_sale) return false;
    if (from.line != 0 && c.row().text(1).value_or("") != from.line_sale) return false;
  }
  const store::Params marks{from.header, from.line};
  return !exists(conn,
                 "SELECT 1 FROM sales_items i CROSS JOIN sales_history h ON h.sale_id = i.sale_id "
                 "WHERE i.rowid > ?2 AND h.rowid <= ?1 LIMIT 1",
                 marks) &&
         !exists(conn,
                 "SELECT 1 FROM sales_history h CROSS JOIN sales_items i ON i.sale_id = h.sale_id "
                 "WHERE h.rowid > ?1 AND i.rowid <= ?2 LIMIT 1",
                 marks) &&
         !exists(conn,
                 "SELECT 1 FROM sales_items i WHERE i.rowid > ?2 AND (SELECT COUNT(*) FROM parts p "
                 "WHERE TRIM(UPPER(p.part_number)) = TRIM(UPPER(i.part_number))) > 1 LIMIT 1",
                 marks);
}

// Whether the plan of `st` holds each of `steps`.
bool walks(store::Lease& conn, const store::Statement& st, const std::vector<std::string>& steps) {
  auto c = conn.query("EXPLAIN QUERY PLAN " + st.sql, st.params);
  std::string plan;
  while (c.next()) plan += c.row().text(3).value_or("") + "\n";
  if (!c.ok()) return false;
  for (const std::string& step : steps)
    if (plan.find(step) == std::string::npos) return false;
  return true;
}

// Whether SUM and TOTAL add plainly, one value after another, so that a kept sum plus
// the next values is what the whole walk gives. From 3.43 on they carry a compensation
// term that a kept sum does not hold.
bool plain_sums() {
  return sqlite3_libversion_number() < 3043000;
}

std::string key_of(const store::Statement& st) {
  std::string key = st.sql;
  for (const store::Param& p : st.params) {
    key += '\x1f';
    key += std::to_string(p.index()) + ':';
    std::visit(
        [&](auto&& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>)
            key += v;
          else if constexpr (!std::is_same_v<T, std::monostate>)
            key += fmt::format("{}", v);
        },
        p);
  }
  return key;
}

}  // namespace

void ensure_rewrite_counter(store::Lease& conn) {
  const std::string table(kLedgerRewrites);
  {
    auto c = conn.query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE ?",
                        {table + "_%"});
    auto rows = conn.query("SELECT COUNT(*) FROM " + table);
    if (c.next() && c.row().integer(0).value_or(0) == std::ssize(kWatched) && rows.next() &&
        rows.row().integer(0).value_or(0) == 1)
      return;
  }
  store::Transaction tx(conn);
  if (!tx.ok()) return;
  std::vector<std::string> steps{"DROP TABLE IF EXISTS " + table,
                                 "CREATE TABLE " + table + " (n INTEGER NOT NULL)",
                                 "INSERT INTO " + table + " (n) VALUES (0)"};
  for (const Watched& w : kWatched) {
    const std::string trigger = fmt::format("{}_{}", table, w.name);
    steps.push_back("DROP TRIGGER IF EXISTS " + trigger);
    steps.push_back(fmt::format("CREATE TRIGGER {} AFTER {} BEGIN UPDATE {} SET n = n + 1; END",
                                trigger, w.when, table));
  }
  for (const std::string& step : steps)
    if (!conn.exec(step)) return;
  tx.commit();
}

std::optional<LedgerMark> ledger_mark(store::Lease& conn) {
  auto c = conn.query(
      "SELECT IFNULL((SELECT MAX(rowid) FROM sales_history), 0), "
      "IFNULL((SELECT sale_id FROM sales_history ORDER BY rowid DESC LIMIT 1), ''), "
      "IFNULL((SELECT MAX(rowid) FROM sales_items), 0), "
      "IFNULL((SELECT sale_id FROM sales_items ORDER BY rowid DESC LIMIT 1), ''), "
      "(SELECT n FROM " +
      std::string(kLedgerRewrites) + ")");
  if (!c.next()) return std::nullopt;
  const store::Row& r = c.row();
  auto header = r.integer(0), line = r.integer(2), rewrites = r.integer(4);
  auto header_sale = r.text(1), line_sale = r.text(3);
  if (!header || !line || !rewrites || !header_sale || !line_sale) return std::nullopt;
  return LedgerMark{*header, *header_sale, *line, *line_sale, *rewrites};
}

ReadSnapshot::ReadSnapshot(store::Lease& conn) : conn_(conn), ok_(conn.exec("BEGIN").ok) {}

ReadSnapshot::~ReadSnapshot() {
  if (ok_) conn_.exec("COMMIT");
}

std::optional<store::Params> CarriedSums::get(store::Lease& conn, const LedgerMark& mark,
                                              const store::Statement& whole,
                                              const std::vector<std::string>& walk,
                                              const Carry& carry) {
  const std::string key = key_of(whole);
  store::Database* handle = conn.database();
  std::optional<Kept> kept;
  {
    std::lock_guard lock(mu_);
    auto it = kept_.find(key);
    if (it != kept_.end() && handle != nullptr && it->second.handle.lock().get() == handle)
      kept = it->second;
  }
  std::optional<store::Params> sums;
  if (kept && kept->mark == mark) return kept->sums;
  if (kept && plain_sums() && only_appended(conn, kept->mark, mark)) {
    if (std::optional<store::Statement> more = carry(conn, kept->mark, kept->sums))
      sums = first_row(conn, *more);
  }
  if (!sums) {
    sums = first_row(conn, whole);
    if (!sums || handle == nullptr || !walks(conn, whole, walk)) return sums;
  }
  std::lock_guard lock(mu_);
  if (kept_.size() >= kMaxKept && !kept_.contains(key)) kept_.clear();
  kept_.insert_or_assign(key, Kept{handle->shared_from_this(), mark, *sums});
  return sums;
}

}  // namespace kv::ledger
