#pragma once
// EXPLAIN QUERY PLAN of the server's own statements, run on a test connection.
#include "store/db.hpp"
#include "test_server.hpp"

#include <string>

namespace kv::test {

// The plan's detail lines, one per step. The statement's arguments are written in as
// literals (as SQLite sees them once bound); a statement without arguments keeps its
// placeholders.
std::string plan(TestDb& db, const store::Statement& st);
// The same, only the steps of the statement itself (not those of its subqueries), so a
// sort inside a subquery is not taken for the statement's own.
std::string top_level_plan(TestDb& db, const store::Statement& st);

}  // namespace kv::test
