#include "store/row_reader.hpp"

#include "support/temp_db.hpp"

#include <gtest/gtest.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::store {
namespace {

struct Amount {
  std::string code;
  double value = 0;
};
BOOST_DESCRIBE_STRUCT(Amount, (), (code, value))

// A text, a nested record, a list (no column), an integer and a number that may be NULL.
struct Entry {
  std::string name;
  Amount amount;
  std::vector<Amount> lines;
  std::int64_t count = 0;
  std::optional<double> maybe;
};
BOOST_DESCRIBE_STRUCT(Entry, (), (name, amount, lines, count, maybe))

using ReadRecordTest = test::TempDb;

TEST_F(ReadRecordTest, FieldsTakeTheColumnsInOrder) {
  using Read = std::optional<Entry> (*)(RowReader&);
  const Read strict = read_record<Entry>;
  const Read loose = read_record<Entry, kTrimmedOrEmpty>;
  struct Case {
    const char* columns;
    Read read;
    std::string error;  // empty: the row reads as `want`
    Entry want;
  } cases[] = {
      {"'a', 'c', 2.5, 3, NULL", strict, "", {"a", {"c", 2.5}, {}, 3, std::nullopt}},
      // Numbers kept as text read by their digits; texts keep their spaces unless trimmed.
      {"' a ', 'c', '2.5', '3', 1.5", strict, "", {" a ", {"c", 2.5}, {}, 3, 1.5}},
      {"' a ', ' c ', '2.5', '3', 1.5", loose, "", {"a", {"c", 2.5}, {}, 3, 1.5}},
      // NULL fails a strict read; a loose one reads it as empty, or 0.
      {"NULL, 'c', 1, 1, NULL", strict, "sql: Scan error on column index 0, name \"c0\"", {}},
      {"NULL, 'c', NULL, NULL, NULL", loose, "", {"", {"c", 0}, {}, 0, std::nullopt}},
      // A value of the wrong kind fails the row whatever the NULL rule.
      {"'a', 'c', 'N/A', 1, NULL", loose, "sql: Scan error on column index 2, name \"c2\"", {}},
      {"'a', 'c', 1, 2.5, NULL", strict, "sql: Scan error on column index 3, name \"c3\"", {}},
      {"'a', 'c', 1, 1, 'x'", strict, "sql: Scan error on column index 4, name \"c4\"", {}},
      {"'a', 'c', 1e999, 1, NULL", strict, "sql: Scan error on column index 2, name \"c2\"", {}},
      // Only the leading fields selected: the rest keep their defaults.
      {"'a', 'c'", strict, "", {"a", {"c", 0}, {}, 0, std::nullopt}},
      // A column left over means the statement and the record have come apart.
      {"'a', 'c', 1, 1, NULL, 'extra'",
       strict,
       "sql: expected 6 destination arguments in Scan, not 5",
       {}},
  };
  Lease l = db_->acquire();
  for (const Case& c : cases) {
    // Columns named c0, c1, ... so that the errors name them.
    std::string select = "SELECT ";
    int i = 0;
    for (std::string_view rest = c.columns; !rest.empty(); ++i) {
      const std::size_t comma = rest.find(", ");
      select += std::string(i == 0 ? "" : ", ") + std::string(rest.substr(0, comma)) + " AS c" +
                std::to_string(i);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
    }
    Cursor cur = l.query(select);
    ASSERT_TRUE(cur.next()) << select << cur.error();
    RowReader r(cur.row());
    const std::optional<Entry> got = c.read(r);
    EXPECT_EQ(r.error(), c.error) << select;
    if (!c.error.empty()) continue;
    ASSERT_TRUE(got) << select;
    EXPECT_EQ(got->name, c.want.name) << select;
    EXPECT_EQ(got->amount.code, c.want.amount.code) << select;
    EXPECT_EQ(got->amount.value, c.want.amount.value) << select;
    EXPECT_TRUE(got->lines.empty()) << select;
    EXPECT_EQ(got->count, c.want.count) << select;
    EXPECT_EQ(got->maybe, c.want.maybe) << select;
  }
}

TEST_F(ReadRecordTest, OneColumnValuesAndTheWholeRow) {
  Lease l = db_->acquire();
  auto one = [&](const char* sql, auto read) {
    Cursor cur = l.query(sql);
    EXPECT_TRUE(cur.next()) << sql;
    RowReader r(cur.row());
    auto v = read(r);
    return std::pair(r.ok() ? v : std::nullopt, r.error());
  };
  EXPECT_EQ(one("SELECT 5", read_record<std::string>).first, "5");
  EXPECT_EQ(one("SELECT '7'", read_record<std::int64_t>).first, 7);
  using MaybeNumber = std::optional<double>;
  EXPECT_EQ(one("SELECT NULL", read_record<MaybeNumber>).first,
            std::optional<MaybeNumber>(MaybeNumber()));
  EXPECT_EQ(one("SELECT NULL AS v", read_record<double>).second,
            "sql: Scan error on column index 0, name \"v\"");
  EXPECT_EQ(one("SELECT 1, 2", read_record<std::string>).second,
            "sql: expected 2 destination arguments in Scan, not 1");
  EXPECT_EQ(one("SELECT 1 AS a, 'x' AS b", read_record<RowMap>).first,
            (RowMap{{"a", std::int64_t{1}}, {"b", std::string("x")}}));
  EXPECT_EQ(one("SELECT 1, 'x', 2.5", read_numbers).second,
            "sql: Scan error on column index 1, name \"'x'\"");
}

TEST_F(ReadRecordTest, ExistsIsFalseWithoutARowAndOnAFailure) {
  Lease l = db_->acquire();
  EXPECT_TRUE(exists(l, {"SELECT 1", {}}));
  EXPECT_FALSE(exists(l, {"SELECT 1 WHERE 0", {}}));
  EXPECT_FALSE(exists(l, {"SELECT 1 FROM no_such_table", {}}));
}

}  // namespace
}  // namespace kv::store
