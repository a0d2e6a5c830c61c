/*
 * Tests the kv::json writer, parse_body and decode. Text is produced through written, which fails
 * the test unless write reports no non-finite numbers; encode adds a final newline that write
 * leaves out. decode fills the Item, Rec and Extras records through their bind overloads, each
 * naming its keys with ObjectReader::field.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kv::json {
namespace {

// write returns how many NaN or infinite numbers it turned into null, so 0 here means the value
// was fully finite.
std::string written(const value& v) {
  std::string out;
  EXPECT_EQ(write(out, v), 0u);
  return out;
}

// Plain digits up to 1e20 and down to 0.000001, exponent form from 1e21 and from 1e-7, negative
// zero keeps its sign, and 64-bit integers are written with every digit.
TEST(JsonWrite, NumbersInShortestForm) {
  struct Case {
    value v;
    const char* want;
  } cases[] = {
      {5001.0, "5001"},
      {0.1, "0.1"},
      {12.5, "12.5"},
      {-7.25, "-7.25"},
      {123456789.0, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {1e-100, "1e-100"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::int64_t{-5}, "-5"},
      {std::uint64_t{18446744073709551615ull}, "18446744073709551615"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.v), c.want) << c.want;
}

TEST(JsonWrite, NaNAndInfinityAreWrittenAsNullAndCounted) {
  std::string out;
  EXPECT_EQ(write(out, value(std::numeric_limits<double>::quiet_NaN())), 1u);
  EXPECT_EQ(out, "null");
  // n is reused: the second encode leaves 2, not 3, so the count is set rather than added to.
  std::size_t n = 0;
  array nested{1.0, array{-std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(encode(value(nested), &n), "[1,[null]]\n");
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(encode(SortedObject{{"total", std::numeric_limits<double>::quiet_NaN()},
                                {"a", std::numeric_limits<double>::infinity()}},
                   &n),
            "{\"a\":null,\"total\":null}\n");
  EXPECT_EQ(n, 2u);
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain text / ok", R"("plain text / ok")"},
      {"<b>A&B</b>", R"("\u003cb\u003eA\u0026B\u003c/b\u003e")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"del\x7f", "\"del\x7f\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays as it is
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"a\xc3", R"("a\ufffd")"},                              // cut short
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(written(value(c.in)), c.want) << c.want;
}

// OrderedObject keeps insertion order; SortedObject orders keys bytewise, so "B" precedes "a" and
// "a" precedes "a<", and keys are escaped like values.
TEST(JsonWrite, ObjectsKeepOrderMapsSortKeys) {
  OrderedObject rec;
  rec["zeta"] = 1.0;
  rec["alpha"] = "x";
  rec["list"] = array{true, nullptr, array{}, OrderedObject{}};
  EXPECT_EQ(encode(value(rec)), "{\"zeta\":1,\"alpha\":\"x\",\"list\":[true,null,[],{}]}\n");

  SortedObject m{{"b", 2.0}, {"a", "<"}, {"B", false}, {"a<", nullptr}};
  EXPECT_EQ(encode(m), "{\"B\":false,\"a\":\"\\u003c\",\"a\\u003c\":null,\"b\":2}\n");
  EXPECT_EQ(encode(SortedObject{}), "{}\n");
  EXPECT_EQ(written(value(to_object(m))),
            "{\"B\":false,\"a\":\"\\u003c\",\"a\\u003c\":null,\"b\":2}");
}

// parse_body reads one value after leading whitespace and ignores what follows, so "12x" gives 12
// and "01" gives 0. An error inside that value still fails the parse ("[01]", or 1e400 even under
// a key no one reads), while 1e-400 reads as 0. Twenty-digit integers lose precision as doubles, a
// byte-order mark is not skipped, bad surrogates and bytes become U+FFFD, and 2000 nested brackets
// are refused.
TEST(ParseBody, FirstValueOnly) {
  struct Case {
    std::string body;
    const char* want;  // the value written back; nullptr when the decode fails
  } cases[] = {
      {R"({"a":1})", R"({"a":1})"},
      {" \t\r\n{\"a\" : [1, 2.5 ,\"x\"]}  trailing garbage", R"({"a":[1,2.5,"x"]})"},
      {"12 x", "12"},
      {"12x", "12"},
      {"01", "0"},
      {"[1,2]]", "[1,2]"},
      {"nullx", "null"},
      {"truefalse", "true"},
      {"-0", "-0"},
      {"1e-400", "0"},
      {"12345678901234567890", "12345678901234567000"},
      {R"("\u00e9\/\b")", "\"\xc3\xa9/\\u0008\""},
      {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      {R"("\ud800")", "\"\xef\xbf\xbd\""},
      {R"("\ude00\ud83d")", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {R"("\ud800\u0041")",
       "\"\xef\xbf\xbd"
       "A\""},
      {"\"a\xff"
       "b\xc3\"",
       "\"a\xef\xbf\xbd"
       "b\xef\xbf\xbd\""},
      {"", nullptr},
      {" \n\t ", nullptr},
      {"{", nullptr},
      {R"({"a":})", nullptr},
      {R"({"a":1,})", nullptr},
      {"[1,]", nullptr},
      {"[01]", nullptr},
      {"1.", nullptr},
      {"-", nullptr},
      {".5", nullptr},
      {"+1", nullptr},
      {"1e400", nullptr},
      {R"({"ignored":1e400})", nullptr},
      {"nul", nullptr},
      {"'a'", nullptr},
      {"\"tab\tinside\"", nullptr},
      {R"("\x")", nullptr},
      {R"("\u12")", nullptr},
      {"\xef\xbb\xbf{}", nullptr},
      {std::string(2000, '[') + std::string(2000, ']'), nullptr},
  };
  // A null want marks a body that must fail; only 40 bytes are printed so the nesting case stays
  // short.
  for (const Case& c : cases) {
    auto v = parse_body(c.body);
    if (c.want == nullptr) {
      EXPECT_FALSE(v) << c.body.substr(0, 40);
    } else {
      ASSERT_TRUE(v) << c.body;
      EXPECT_EQ(written(*v), c.want) << c.body;
    }
  }
}

TEST(ParseBody, EveryNumberIsADouble) {
  auto v = parse_body(R"([5, -3, 18446744073709551615, 2.5])");
  ASSERT_TRUE(v);
  for (const value& e : v->get_array()) EXPECT_TRUE(e.is_double()) << e;
  EXPECT_EQ(v->get_array()[0].get_double(), 5.0);
  // signbit shows the sign that a compare with 0.0 cannot.
  EXPECT_TRUE(std::signbit(parse_body("-0")->get_double()));
}

TEST(ParseBody, RepeatedKeyKeepsTheLastValue) {
  auto v = parse_body(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  const OrderedObject& o = v->get_object();
  EXPECT_EQ(o.size(), 2u);
  EXPECT_EQ(o.at("a").get_double(), 3.0);
}

struct Item {
  std::string part_number;
  double quantity = 0;
};
void bind(ObjectReader& r, Item& item) {
  r.field("part_number", item.part_number);
  r.field("quantity", item.quantity);
}

struct Rec {
  std::string name = "preset";
  double qty = -1;
  bool flag = false;
  std::vector<Item> items;
};
void bind(ObjectReader& r, Rec& rec) {
  r.field("name", rec.name);
  r.field("qty", rec.qty);
  r.field("flag", rec.flag);
  r.field("items", rec.items);
}

// When keys differ only in case, the last in the body wins. An exact repeat already collapses in
// parsing, so {"name":"a","name":null} leaves only null, which counts as not sent and keeps
// "preset". A null body succeeds and changes nothing.
TEST(Decode, KeysMatchIgnoringCaseAndTheLastMatchWins) {
  struct Case {
    const char* body;
    const char* name;
    double qty;
  } cases[] = {
      {R"({"name":"x","qty":2})", "x", 2},
      {R"({"NAME":"x","Qty":2})", "x", 2},
      {R"({"Name":"a","name":"b"})", "b", -1},
      {R"({"name":"b","NAME":"a"})", "a", -1},
      {R"({"name":"a","NAME":"b","name":"c"})", "c", -1},
      {R"({"name":null,"qty":null})", "preset", -1},
      {R"({"name":"a","name":null})", "preset", -1},
      {R"({"unknown":[1,{"x":2}],"name_":"no"})", "preset", -1},
      {"null", "preset", -1},
      {R"({"name":"x"} {"name":"y"})", "x", -1},
  };
  for (const Case& c : cases) {
    Rec rec;
    ASSERT_TRUE(decode(c.body, rec)) << c.body;
    EXPECT_EQ(rec.name, c.name) << c.body;
    EXPECT_EQ(rec.qty, c.qty) << c.body;
  }
}

// A wrong type fails decode even inside list elements, and an array, string, number or empty body
// fails too.
TEST(Decode, WrongTypesFail) {
  const char* bodies[] = {
      R"({"name":5})",
      R"({"name":true})",
      R"({"name":["a"]})",
      R"({"qty":"5"})",
      R"({"qty":false})",
      R"({"flag":1})",
      R"({"flag":"true"})",
      R"({"items":{}})",
      R"({"items":[5]})",
      R"({"items":[{"quantity":"2"}]})",
      R"([])",
      R"("text")",
      R"(5)",
      R"()",
  };
  for (const char* body : bodies) {
    Rec rec;
    EXPECT_FALSE(decode(body, rec)) << body;
  }
}

// decode keeps reading after a type error, so a false return can leave the record partly filled:
// qty and flag are set, name is untouched.
TEST(Decode, AfterAFailureTheOtherFieldsAreStillRead) {
  Rec rec;
  EXPECT_FALSE(decode(R"({"name":5,"qty":3,"flag":true})", rec));
  EXPECT_EQ(rec.name, "preset");
  EXPECT_EQ(rec.qty, 3);
  EXPECT_TRUE(rec.flag);
}

// null and {} elements become default Items; "items":null leaves the vector as it was (four
// entries), while [] clears it.
TEST(Decode, ListsOfRecords) {
  Rec rec;
  ASSERT_TRUE(decode(R"({"items":[{"PART_NUMBER":"A1","quantity":2},null,{}]})", rec));
  ASSERT_EQ(rec.items.size(), 3u);
  EXPECT_EQ(rec.items[0].part_number, "A1");
  EXPECT_EQ(rec.items[0].quantity, 2);
  EXPECT_EQ(rec.items[1].part_number, "");
  rec.items.push_back({});
  ASSERT_TRUE(decode(R"({"items":null})", rec));
  EXPECT_EQ(rec.items.size(), 4u);
  ASSERT_TRUE(decode(R"({"items":[]})", rec));
  EXPECT_TRUE(rec.items.empty());
}

struct Extras {
  std::optional<double> paid;
  std::optional<std::vector<Item>> parts;
};
void bind(ObjectReader& r, Extras& e) {
  r.field("paid", e.paid);
  r.field("parts", e.parts);
}

// An optional field tells "not sent" (missing or null) from every value, zero and an
// empty list included, and keeps the type check of a required one.
TEST(Decode, OptionalFields) {
  struct Case {
    const char* body;
    std::optional<double> paid;
    std::optional<std::size_t> parts;
  } cases[] = {
      {R"({})", std::nullopt, std::nullopt},
      {R"({"paid":null,"parts":null})", std::nullopt, std::nullopt},
      {R"({"PAID":0,"parts":[]})", 0.0, 0u},
      {R"({"paid":12.5,"parts":[{"part_number":"A"},{}]})", 12.5, 2u},
  };
  for (const Case& c : cases) {
    Extras e;
    ASSERT_TRUE(decode(c.body, e)) << c.body;
    EXPECT_EQ(e.paid, c.paid) << c.body;
    // Compares sizes, so nullopt means no list was sent and 0u means an empty one.
    EXPECT_EQ(e.parts ? std::optional(e.parts->size()) : std::nullopt, c.parts) << c.body;
  }
  for (const char* body :
       {R"({"paid":"5"})", R"({"parts":{}})", R"({"parts":[{"quantity":"x"}]})"}) {
    Extras e;
    EXPECT_FALSE(decode(body, e)) << body;
  }
}

}  // namespace
}  // namespace kv::json
