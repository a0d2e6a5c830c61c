#include "common/format.hpp"
#include "common/numbers.hpp"
#include "common/text.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>

namespace kv {
namespace {

TEST(FormatG, ShortestDigitsWithExponentFromSixOrBelowMinusFour) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-3, "-3"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {100000, "100000"},
      {999999.9, "999999.9"},
      {123456.7, "123456.7"},
      {1e6, "1e+06"},
      {1500000, "1.5e+06"},
      {1234567, "1.234567e+06"},
      {-2.5e7, "-2.5e+07"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {1e-5, "1e-05"},
      {1.5e-5, "1.5e-05"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_g(c.v), c.want) << c.want;
}

TEST(FormatV, RequestValuesInTheirDefaultForm) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"("abc")", "abc"},
      {"1.5", "1.5"},
      {"2000000", "2e+06"},
      {"true", "true"},
      {"null", "<nil>"},
      {R"([1,"a",false,null])", "[1 a false <nil>]"},
      {R"({"b":1,"a":"x","c":[2,3]})", "map[a:x b:1 c:[2 3]]"},
      {R"({})", "map[]"},
  };
  for (const Case& c : cases) {
    boost::json::value v = boost::json::parse(c.json);
    if (v.is_int64()) v = static_cast<double>(v.get_int64());
    EXPECT_EQ(format_v(v), c.want) << c.json;
  }
  EXPECT_EQ(format_v(boost::json::value(std::int64_t{-42})), "-42");
}

TEST(TextHelpers, CaseTrimAndCut) {
  EXPECT_EQ(to_upper("ab-12c é"), "AB-12C é");
  EXPECT_EQ(to_lower("PART_Number"), "part_number");
  EXPECT_EQ(trim(" \t\n\v\f\r x y \r\n"), "x y");
  EXPECT_EQ(trim("   "), "");
  // Unicode white space goes too (no-break space, ideographic space, NEL); other
  // characters at the ends stay, whole or cut short.
  EXPECT_EQ(trim("\xc2\xa0 A1\xe3\x80\x80\xc2\x85"), "A1");
  EXPECT_EQ(trim("caf\xc3\xa9 \xe2\x82\xac"), "caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(trim("x\xc2"), "x\xc2");
  EXPECT_EQ(trim("\xa0x\xa0"), "\xa0x\xa0");
  EXPECT_TRUE(iequals("Part_Number", "PART_NUMBER"));
  EXPECT_FALSE(iequals("part", "parts"));
  EXPECT_EQ(cut_bytes("UPD: DESCRIPTION:NEW BELT FOR MOWER", 28), "UPD: DESCRIPTION:NEW BELT FO");
  EXPECT_EQ(cut_bytes("short", 28), "short");
}

TEST(ParseFloat, WholeTextAsAFloat) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"1.5", 1.5},
      {"-3e2", -300},
      {"+5", 5},
      {".5", 0.5},
      {"5.", 5},
      {"0.1", 0.1},
      {"1E3", 1000},
      {"1_000", 1000},
      {"0x1p-2", 0.25},
      {"0X1.8P1", 3},
      {"0x_1p0", 1},
      {"inf", inf},
      {"+Inf", inf},
      {"-infinity", -inf},
      {"1e-400", 0},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1_.5", std::nullopt},
      {"0x10", std::nullopt},
      {"0x", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"infin", std::nullopt},
      {"-nan", std::nullopt},
      {"12abc", std::nullopt},
      {"1,250", std::nullopt},
      {"5.5.5", std::nullopt},
      {"N/A", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_float(c.text), c.want) << '"' << c.text << '"';
  ASSERT_TRUE(parse_float("NaN"));
  EXPECT_TRUE(std::isnan(*parse_float("nan")));
  EXPECT_EQ(parse_float("4e-320"), 4e-320);
}

TEST(ParseInt, WholeTextAsABase10Integer) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"5123", 5123},
      {"-7", -7},
      {"+7", 7},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 1", std::nullopt},
      {"+-1", std::nullopt},
      {"1_0", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_int(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kv
