/*
 * Renders one of the server's statements for SQLite's EXPLAIN QUERY PLAN on a test connection and
 * checks the plan against what a test expects. with_values writes each bound argument into the SQL
 * as a literal, so the planner sees the same constants a bound run would. top_level_plan or plan
 * then keeps the detail column of each plan row, one line per step. expect_plan searches that text
 * for required and forbidden steps, can require every SCAN step to name an index, and returns the
 * text.
 */
#include "explain.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kv::test {

namespace {

// The statement with its arguments written in as literals, as SQLite sees them once bound.
std::string with_values(const store::Statement& query) {
  std::string sql;
  std::size_t next = 0;
  for (char c : query.sql) {
    if (c != '?') {
      sql += c;
      continue;
    }
    // Arguments are used in order, one per placeholder; at() makes a statement with more
    // placeholders than arguments throw instead of reading past the end.
    const store::Param& p = query.params.at(next++);
    if (const auto* text = std::get_if<std::string>(&p)) {
      std::string quoted = "'";
      // Each single quote is doubled, the SQL escape, so it's becomes 'it''s'.
      for (char t : *text) quoted += t == '\'' ? std::string("''") : std::string(1, t);
      sql += quoted + "'";
    } else if (const auto* real = std::get_if<double>(&p)) {
      sql += fmt::format("{}", *real);
    } else if (const auto* integer = std::get_if<std::int64_t>(&p)) {
      sql += std::to_string(*integer);
    } else {
      // Any other alternative of the parameter variant is written as NULL.
      sql += "NULL";
    }
  }
  // Every argument must have been used; a statement with more arguments than placeholders fails
  // the test here, but its SQL is still returned.
  EXPECT_EQ(next, query.params.size()) << query.sql;
  return sql;
}

std::string top_level_plan(TestDb& db, const store::Statement& query) {
  std::string out;
  const std::string sql = query.params.empty() ? query.sql : with_values(query);
  for (const auto& row : db.rows("EXPLAIN QUERY PLAN " + sql)) {
    // Plan rows are id, parent, notused, detail; a parent of 0 marks a step directly under the
    // statement, so steps of subqueries drop out.
    if (row.size() >= 4 && row[1] == "0") out += row.back().value_or("") + "\n";
  }
  return out;
}

std::string plan(TestDb& db, const store::Statement& query) {
  std::string out;
  const std::string sql = query.params.empty() ? query.sql : with_values(query);
  for (const auto& row : db.rows("EXPLAIN QUERY PLAN " + sql))
    out += row.back().value_or("") + "\n";
  return out;
}

}  // namespace

std::string expect_plan(TestDb& db, const store::Statement& query,
                        const std::vector<std::string>& uses, const PlanRules& rules) {
  const std::string p = rules.top_level ? top_level_plan(db, query) : plan(db, query);
  for (const std::string& step : uses)
    EXPECT_NE(p.find(step), std::string::npos) << step << " not in the plan of\n"
                                               << query.sql << "\n"
                                               << p;
  for (const std::string& step : rules.never)
    EXPECT_EQ(p.find(step), std::string::npos) << step << " in the plan of\n"
                                               << query.sql << "\n"
                                               << p;
  if (rules.scans_use_an_index) {
    std::size_t pos = 0;
    // Every plan line ends in a newline, so end is found for each SCAN; "SCAN sales_items USING
    // INDEX x" passes, while a bare "SCAN parts" fails.
    while ((pos = p.find("SCAN ", pos)) != std::string::npos) {
      const std::size_t end = p.find('\n', pos);
      const std::string step = p.substr(pos, end - pos);
      EXPECT_NE(step.find("USING"), std::string::npos) << step << "\n" << query.sql;
      pos = end;
    }
  }
  return p;
}

}  // namespace kv::test
