#pragma once
// EXPLAIN QUERY PLAN of the server's own statements, run on a test connection.
#include "store/db.hpp"
#include "test_server.hpp"

#include <string>
#include <vector>

namespace kv::test {

// What a plan may not hold, beyond the steps it must.
struct PlanRules {
  std::vector<std::string> never{};  // texts no step may hold ("SCAN", "TEMP B-TREE")
  bool scans_use_an_index = false;   // every SCAN step walks an index
  // Only the steps of the statement itself, not those of its subqueries, so a sort inside
  // a subquery is not taken for the statement's own.
  bool top_level = false;
};

// Checks that the plan of `query` holds each of `uses` and keeps `rules`, and returns the
// plan's detail lines (one per step) for checks of a test's own. The statement's
// arguments are written in as literals, as SQLite sees them once bound; a statement
// without arguments keeps its placeholders.
std::string expect_plan(TestDb& db, const store::Statement& query,
                        const std::vector<std::string>& uses, const PlanRules& rules = {});

}  // namespace kv::test
