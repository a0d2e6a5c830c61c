/*
 * Pins the value helpers with table-driven cases and no database: convertToFloat reads the leading
 * number of a text, a stored Value or a parsed JSON value; print_value and to_json_value give each
 * Value kind its default form; the coalesce helpers take the first listed RowMap key that is
 * present and not NULL; and quote_identifier wraps a name in double quotes.
 */
#include "store/values.hpp"
#include "store/columns.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>

namespace kv::store {
namespace {

TEST(ConvertToFloat, LeadingNumberOfAText) {
  const double inf = std::numeric_limits<double>::infinity();
  // Leading white space is skipped and the read stops at the first character that cannot extend
  // the number, so "1,250.00" gives 1 and "5.5.5" gives 5.5. An exponent marker without digits, as
  // in "12EA" or "1e", makes the whole read 0. A single underscore between digits is dropped. An
  // overflowing or underflowing literal gives 0, while spelled infinities pass through.
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"12.5", 12.5},
      {" 7 ", 7},
      {"\t\r\n 8", 8},
      {"\xc2\xa0"
       "9",
       9},  // a no-break space is white space too
      {"3 EA", 3},
      {"12abc", 12},
      {"1,250.00", 1},
      {"$4", 0},
      {"", 0},
      {"   ", 0},
      {"12EA", 0},
      {"1e", 0},
      {"5.5.5", 5.5},
      {"-3e2", -300},
      {"+.5e1x", 5},
      {".5", 0.5},
      {"-", 0},
      {"abc", 0},
      {"1_000", 1000},
      {"1__0", 0},
      {"1e999", 0},
      {"1e-999", 0},
      {"Infinity", inf},
      {"-inf", -inf},
      {"0x1p-2", 0.25},
      {"0x1.8", 0},  // a hex mantissa needs its p exponent
      {"0x", 0},
      {"1.5p3", 12},
      {"1.5P3", 0},
      {"1.5p", 0},
      {"0012", 12},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convertToFloat(std::string_view(c.text)), c.want) << '"' << c.text << '"';
  // NaN is checked with isnan because it never compares equal; "nab" does not spell nan and reads
  // as 0.
  EXPECT_TRUE(std::isnan(convertToFloat(std::string_view("NaN and more"))));
  EXPECT_EQ(convertToFloat(std::string_view("nab")), 0);
}

TEST(ConvertToFloat, StoredAndRequestValues) {
  // NULL reads as 0, and integers and reals pass through; text and blob values follow the text
  // rule above.
  EXPECT_EQ(convertToFloat(Value{}), 0);
  EXPECT_EQ(convertToFloat(Value{std::int64_t{7}}), 7);
  EXPECT_EQ(convertToFloat(Value{2.5}), 2.5);
  EXPECT_EQ(convertToFloat(Value{std::string("3 EA")}), 3);
  EXPECT_EQ(convertToFloat(Value{Blob{"12"}}), 12);

  struct Case {
    const char* json;
    double want;
  } cases[] = {
      {"null", 0}, {"4.5", 4.5}, {"3", 3},   {R"("2x")", 2},    {R"("N/A")", 0},
      {"true", 0}, {"false", 0}, {"[1]", 0}, {R"({"a":1})", 0},
  };
  // JSON strings follow the text rule, while booleans, arrays and objects read as 0.
  for (const Case& c : cases)
    EXPECT_EQ(convertToFloat(boost::json::parse(c.json)), c.want) << c.json;
}

TEST(PrintValue, DefaultForms) {
  EXPECT_EQ(print_value(Value{std::string(" text ")}), " text ");
  EXPECT_EQ(print_value(Value{std::int64_t{-42}}), "-42");
  EXPECT_EQ(print_value(Value{1.5e6}), "1.5e+06");
  EXPECT_EQ(print_value(Value{3.0}), "3");
  EXPECT_EQ(print_value(Value{Blob{"ab"}}), "ab");
  // A NULL prints as "<nil>" but becomes a JSON null; a blob becomes a JSON string.
  EXPECT_EQ(print_value(Value{}), "<nil>");

  EXPECT_EQ(to_json_value(Value{std::int64_t{5}}), boost::json::value(std::int64_t{5}));
  EXPECT_EQ(to_json_value(Value{2.5}), boost::json::value(2.5));
  EXPECT_EQ(to_json_value(Value{std::string("x")}), boost::json::value("x"));
  EXPECT_EQ(to_json_value(Value{Blob{"b"}}), boost::json::value("b"));
  EXPECT_TRUE(to_json_value(Value{}).is_null());
}

TEST(Coalesce, FirstPresentNonNullKeyWins) {
  RowMap belt{{"description", std::monostate{}}, {"desc", std::string("BELT")}};
  RowMap blank{{"description", std::string("")}, {"desc", std::string("BELT")}};
  RowMap padded{{"name", std::string("  ACME  \n")}};
  RowMap numbers{{"qty", 3.0}, {"big", 1500000.0}, {"count", std::int64_t{42}}};
  RowMap raw{{"b", std::string("bytes")}};

  // NULL and absent keys are skipped, but an empty string still wins, as "blank" shows.
  EXPECT_EQ(coalesceString(belt, {"description", "desc"}), "BELT");
  EXPECT_EQ(coalesceString(blank, {"description", "desc"}), "");
  // The chosen text is trimmed, and numbers print as print_value prints them.
  EXPECT_EQ(coalesceString(padded, {"name"}), "ACME");
  EXPECT_EQ(coalesceString(numbers, {"missing", "qty"}), "3");
  EXPECT_EQ(coalesceString(numbers, {"big"}), "1.5e+06");
  EXPECT_EQ(coalesceString(numbers, {"count"}), "42");
  EXPECT_EQ(coalesceString(raw, {"b"}), "bytes");
  EXPECT_EQ(coalesceString(belt, {"nothing", "none"}), "");

  RowMap na{{"quantity_on_hand", std::string("N/A")}, {"on_hand", 5.0}};
  RowMap null_first{{"quantity_on_hand", std::monostate{}}, {"on_hand", 5.0}};
  RowMap text{{"quantity_on_hand", std::string("12 EA")}};
  // The first present non-NULL key is taken even when its text is unreadable, so "N/A" gives 0
  // rather than falling through to on_hand.
  EXPECT_EQ(coalesceFloat(na, {"quantity_on_hand", "on_hand"}), 0);
  EXPECT_EQ(coalesceFloat(null_first, {"quantity_on_hand", "on_hand"}), 5);
  EXPECT_EQ(coalesceFloat(text, {"quantity_on_hand"}), 12);
  EXPECT_EQ(coalesceFloat(text, {"other"}), 0);
}

TEST(QuoteIdentifier, DoublesInnerQuotes) {
  EXPECT_EQ(quote_identifier("color"), "\"color\"");
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
  // Doubling each inner quote keeps the whole input a single identifier.
  EXPECT_EQ(quote_identifier("x\"); DROP TABLE parts; --"), "\"x\"\"); DROP TABLE parts; --\"");
  EXPECT_EQ(quote_identifier(""), "\"\"");
}

}  // namespace
}  // namespace kv::store
