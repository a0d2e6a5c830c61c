/*
 * Turns boost::json values into reply text and reads request bodies back into values, checking
 * UTF-8 in both directions. write recurses through arrays and objects, sends strings through
 * write_string and doubles through write_double, and sums the NaN and infinite figures it had to
 * write as null. encode adds the final line feed. parse_body runs a one-shot Parser, a
 * recursive-descent reader whose cursor walks a borrowed view of the body; it gives every number
 * as a double and drops repeated keys from objects. ObjectReader then looks members up without
 * regard to case, and each field overload records a type mismatch in a sticky ok flag instead of
 * stopping.
 */
#include "common/json.hpp"

#include "common/numbers.hpp"
#include "common/text.hpp"

#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

namespace kv::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One UTF-8 sequence at s[i]: its code point and length, or {-1, 1} for a byte that
// does not start a valid, shortest-form sequence of a Unicode scalar value.
std::pair<long, std::size_t> decode_rune(std::string_view s, std::size_t i) {
  // Bytes are read as unsigned so the comparisons against 0x80 and above hold whether char is
  // signed or not.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above would
  // exceed U+10FFFF, so both fall to the rejecting branch.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // Only the second byte gets a range that depends on the lead byte: after 0xE0 it must be at
    // least 0xA0, so the overlong E0 80 80 is rejected.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {-1, 1};
  }
  // A sequence cut short at the end of s is reported as one bad byte, and the caller resumes at
  // the next byte.
  if (i + n > s.size()) return {-1, 1};
  unsigned char b1 = byte(i + 1);
  if (b1 < lo || b1 > hi) return {-1, 1};
  // Keeps the lead byte's payload bits (5, 4 or 3) and shifts in six bits per continuation byte;
  // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  long cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  cp = (cp << 6) | (b1 & 0x3F);
  for (std::size_t k = 2; k < n; ++k) {
    unsigned char b = byte(i + k);
    if (b < 0x80 || b > 0xBF) return {-1, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, n};
}

void append_utf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ---- writing ----

void write_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
          } else {
            out.push_back(static_cast<char>(b));
          }
      }
      ++i;
      continue;
    }
    auto [cp, n] = decode_rune(s, i);
    if (cp < 0) {
      out += "\\ufffd";
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    // n is 1 for a bad byte, so decoding resumes at the very next byte.
    i += n;
  }
  out.push_back('"');
}

// False when the figure has no JSON form and null was written instead.
bool write_double(std::string& out, double v) {
  if (std::isnan(v) || std::isinf(v)) {
    out += "null";
    return false;
  }
  ShortestDigits d = shortest_digits(v);
  double a = std::fabs(v);
  // Zero is kept out of the exponent test so that it prints as 0 through render_fixed.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    out += render_exponent(d, 1);  // 1e-7, 1.5e-7, 1e+21
  } else {
    out += render_fixed(d);
  }
  return true;
}

// ---- reading ----

// Nesting deeper than this is refused (a counter client never sends more than three).
constexpr int kMaxDepth = 1000;

// A single-use parser over a borrowed view: s_ must outlive it. i_ only moves forward; each parse
// method starts at its first character and leaves i_ just past what it consumed.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Leading blanks are skipped, but nothing after the first value is looked at, so "1 2" reads as
  // 1.
  std::optional<value> first_value() {
    skip_space();
    value v;
    if (!parse_value(v, 0)) return std::nullopt;
    return v;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  // Callers check at_end first; peek itself does no bounds check.
  char peek() const { return s_[i_]; }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++i_;
    }
  }

  // Compares word with the text at the cursor; a cut-off "tru" at the end of the input yields a
  // shorter substr and fails.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // depth counts the enclosing containers and goes up only on entering one. A top-level array is
  // at depth 1, so the 1001st nested level is refused.
  bool parse_value(value& out, int depth) {
    if (at_end()) return false;
    switch (peek()) {
      case '{':
        return parse_object(out, depth + 1);
      case '[':
        return parse_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = boost::json::string(s);
        return true;
      }
      case 't':
        // out is set before the literal is checked; on a mismatch every caller discards it because
        // of the false result.
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return parse_number(out);
    }
  }

  bool parse_object(value& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++i_;  // {
    // Members are gathered first so that repeated keys can be dropped before the object is built.
    std::vector<std::pair<std::string, value>> members;
    skip_space();
    if (!at_end() && peek() == '}') {
      ++i_;
      out = OrderedObject();
      return true;
    }
    for (;;) {
      skip_space();
      // Keys must be strings; a trailing comma, as in {"a":1,}, fails here because } is not a
      // quote.
      if (at_end() || peek() != '"') return false;
      std::string key;
      if (!parse_string(key)) return false;
      skip_space();
      if (at_end() || peek() != ':') return false;
      ++i_;
      skip_space();
      value v;
      if (!parse_value(v, depth)) return false;
      members.emplace_back(std::move(key), std::move(v));
      skip_space();
      if (at_end()) return false;
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() != '}') return false;
      ++i_;
      break;
    }
    // A repeated key keeps its last value, placed where it last occurred, so that a
    // case-insensitive lookup that takes the last match still sees document order.
    std::unordered_map<std::string_view, std::size_t> last;
    // The keys in last are views into the strings held by members, so members must not grow and
    // its keys must not be moved while last is used; only the values are moved below. Keys match
    // byte for byte, so "A" and "a" are both kept. For example a,b,a gives last a=2 and b=1, so
    // the object comes out as b, then the second a.
    for (std::size_t k = 0; k < members.size(); ++k) last[members[k].first] = k;
    OrderedObject obj;
    obj.reserve(last.size());
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (last[members[k].first] == k) obj.emplace(members[k].first, std::move(members[k].second));
    }
    out = std::move(obj);
    return true;
  }

  bool parse_array(value& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++i_;  // [
    array arr;
    skip_space();
    if (!at_end() && peek() == ']') {
      ++i_;
      out = std::move(arr);
      return true;
    }
    for (;;) {
      skip_space();
      value v;
      // Every element is required, so [1,] fails: ] reaches parse_number and is not a digit.
      if (!parse_value(v, depth)) return false;
      arr.push_back(std::move(v));
      skip_space();
      if (at_end()) return false;
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() != ']') return false;
      ++i_;
      break;
    }
    out = std::move(arr);
    return true;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u" at s_[at]; -1 when they are not there.
  long u4(std::size_t at) const {
    if (at + 6 > s_.size() || s_[at] != '\\' || s_[at + 1] != 'u') return -1;
    long r = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      int h = hex_value(s_[k]);
      if (h < 0) return -1;
      // The result lies in 0..0xFFFF; upper- and lowercase hex digits both count.
      r = r * 16 + h;
    }
    return r;
  }

  // Appends to out (callers pass an empty string), from the opening quote to just past the closing
  // one. Raw bytes below 0x20 must be escaped and fail otherwise.
  bool parse_string(std::string& out) {
    ++i_;  // opening quote
    for (;;) {
      if (at_end()) return false;
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) return false;
        char e = s_[i_ + 1];
        switch (e) {
          case '"':
          case '\\':
          case '/':
            out.push_back(e);
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'u': {
            // u4 reads from the backslash itself, which is why i_ is not advanced before the call
            // and moves by six after it.
            long r = u4(i_);
            if (r < 0) return false;
            i_ += 6;
            if (r >= 0xD800 && r < 0xE000) {
              // A high surrogate followed by a low one makes a pair; anything else
              // becomes U+FFFD and the following escape is read on its own.
              long r2 = u4(i_);
              if (r < 0xDC00 && r2 >= 0xDC00 && r2 < 0xE000) {
                i_ += 6;
                append_utf8(out, 0x10000 + ((r - 0xD800) << 10) + (r2 - 0xDC00));
              } else {
                out += kReplacement;
              }
            } else {
              append_utf8(out, r);
            }
            // continue skips the shared i_ += 2 below, because i_ has already moved past six or
            // twelve bytes.
            continue;
          }
          default:
            return false;
        }
        i_ += 2;
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      // Non-ASCII bytes are checked as UTF-8; a bad byte becomes U+FFFD and the scan resumes one
      // byte later.
      auto [cp, n] = decode_rune(s_, i_);
      if (cp < 0) {
        out += kReplacement;
      } else {
        out.append(s_.substr(i_, n));
      }
      i_ += n;
    }
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? ; the number ends where the grammar
  // can no longer continue.
  bool parse_number(value& out) {
    // A leading zero cannot be followed by more digits. At top level 01 reads as 0 and the rest is
    // ignored, while [01] fails because 1 is neither a comma nor ].
    std::size_t start = i_;
    if (!at_end() && peek() == '-') ++i_;
    if (at_end() || !is_digit(peek())) return false;
    if (peek() == '0') {
      ++i_;
    } else {
      while (!at_end() && is_digit(peek())) ++i_;
    }
    if (!at_end() && peek() == '.') {
      ++i_;
      if (at_end() || !is_digit(peek())) return false;
      while (!at_end() && is_digit(peek())) ++i_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end() || !is_digit(peek())) return false;
      while (!at_end() && is_digit(peek())) ++i_;
    }
    // The slice holds only sign, digits, dot and exponent, so parse_float's underscore, hex and
    // Inf forms never apply. Every number, 5 included, becomes a double, and 1e400 fails.
    auto d = parse_float(s_.substr(start, i_ - start));
    if (!d) return false;  // beyond the double range
    out = *d;
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// The count of NaN or infinite doubles written as null is summed through nested arrays and
// objects; members are written in the object's own iteration order.
std::size_t write(std::string& out, const value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out += "null";
      return 0;
    case boost::json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      return 0;
    case boost::json::kind::int64:
      out += std::to_string(v.get_int64());
      return 0;
    case boost::json::kind::uint64:
      out += std::to_string(v.get_uint64());
      return 0;
    case boost::json::kind::double_:
      return write_double(out, v.get_double()) ? 0 : 1;
    case boost::json::kind::string:
      write_string(out, std::string_view(v.get_string().data(), v.get_string().size()));
      return 0;
    case boost::json::kind::array: {
      std::size_t non_finite = 0;
      out.push_back('[');
      bool first = true;
      for (const value& e : v.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        non_finite += write(out, e);
      }
      out.push_back(']');
      return non_finite;
    }
    case boost::json::kind::object: {
      std::size_t non_finite = 0;
      out.push_back('{');
      bool first = true;
      for (const auto& member : v.get_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, std::string_view(member.key().data(), member.key().size()));
        out.push_back(':');
        non_finite += write(out, member.value());
      }
      out.push_back('}');
      return non_finite;
    }
  }
  return 0;
}

// The count is taken before the line feed is added; pass a null non_finite when the count is not
// needed.
std::string encode(const value& v, std::size_t* non_finite) {
  std::string out;
  const std::size_t n = write(out, v);
  if (non_finite != nullptr) *non_finite = n;
  out.push_back('\n');
  return out;
}

// Iterating the std::map gives its keys in ascending byte order, and that is the order written.
std::string encode(const SortedObject& m, std::size_t* non_finite) {
  std::string out = "{";
  std::size_t n = 0;
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out.push_back(',');
    first = false;
    write_string(out, k);
    out.push_back(':');
    n += write(out, v);
  }
  out += "}\n";
  if (non_finite != nullptr) *non_finite = n;
  return out;
}

// Inserting in map order into an insertion-ordered object keeps the keys ascending when the object
// is later written inside a record.
OrderedObject to_object(const SortedObject& m) {
  OrderedObject obj;
  obj.reserve(m.size());
  for (const auto& [k, v] : m) obj.emplace(k, v);
  return obj;
}

// The Parser borrows body only for this call; the returned value holds its own copies of the
// strings.
std::optional<value> parse_body(std::string_view body) {
  return Parser(body).first_value();
}

// Every member is compared, so among keys that are equal without regard to case, the last one in
// the object is returned.
const value* ObjectReader::find(std::string_view name) const {
  const value* found = nullptr;
  for (const auto& member : obj_) {
    if (iequals(std::string_view(member.key().data(), member.key().size()), name)) {
      found = &member.value();
    }
  }
  return found;
}

void ObjectReader::field(std::string_view name, std::string& out) {
  const value* v = find(name);
  // A missing key or a JSON null leaves out unchanged and ok() true.
  if (v == nullptr || v->is_null()) return;
  if (!v->is_string()) {
    // ok_ stays false for all later fields, and out keeps its previous value.
    ok_ = false;
    return;
  }
  out.assign(v->get_string().data(), v->get_string().size());
}

void ObjectReader::field(std::string_view name, double& out) {
  const value* v = find(name);
  if (v == nullptr || v->is_null()) return;
  // Integer kinds are accepted for values not built by parse_body; int64 or uint64 magnitudes
  // above 2^53 may lose precision in the conversion.
  if (v->is_double()) {
    out = v->get_double();
  } else if (v->is_int64()) {
    out = static_cast<double>(v->get_int64());
  } else if (v->is_uint64()) {
    out = static_cast<double>(v->get_uint64());
  } else {
    ok_ = false;
  }
}

void ObjectReader::field(std::string_view name, bool& out) {
  const value* v = find(name);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_bool()) {
    ok_ = false;
    return;
  }
  out = v->get_bool();
}

}  // namespace kv::json
