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
    const store::Param& p = query.params.at(next++);
    if (const auto* text = std::get_if<std::string>(&p)) {
      std::string quoted = "'";
      for (char t : *text) quoted += t == '\'' ? std::string("''") : std::string(1, t);
      sql += quoted + "'";
    } else if (const auto* real = std::get_if<double>(&p)) {
      sql += fmt::format("{}", *real);
    } else if (const auto* integer = std::get_if<std::int64_t>(&p)) {
      sql += std::to_string(*integer);
    } else {
      sql += "NULL";
    }
  }
  EXPECT_EQ(next, query.params.size()) << query.sql;
  return sql;
}

}  // namespace

std::string top_level_plan(TestDb& db, const store::Statement& query) {
  std::string out;
  const std::string sql = query.params.empty() ? query.sql : with_values(query);
  for (const auto& row : db.rows("EXPLAIN QUERY PLAN " + sql)) {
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

}  // namespace kv::test
