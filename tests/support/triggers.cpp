#include "support/triggers.hpp"

#include <fmt/format.h>

#include <cctype>
#include <string>

namespace kv::test {

void fail_on(TestDb& db, std::string_view table, std::string_view event, std::string_view message,
             std::string_view when) {
  // Named after what it refuses, so a table may refuse several kinds of statement.
  std::string name = fmt::format("fail_{}_{}", table, event);
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  const std::string condition = when.empty() ? std::string() : fmt::format(" WHEN {}", when);
  db.exec(fmt::format("CREATE TRIGGER {} BEFORE {} ON {}{} BEGIN SELECT RAISE(ABORT, '{}'); END",
                      name, event, table, condition, message));
}

}  // namespace kv::test
