#pragma once
// Statements the database refuses, for what a route does when one of its writes fails.
#include "support/test_server.hpp"

#include <string_view>

namespace kv::test {

// Makes every `event` (INSERT, DELETE, UPDATE or UPDATE OF <column>) on `table` abort with
// `message`; with `when` (a condition on NEW or OLD), only the rows that meet it.
void fail_on(TestDb& db, std::string_view table, std::string_view event, std::string_view message,
             std::string_view when = {});

}  // namespace kv::test
