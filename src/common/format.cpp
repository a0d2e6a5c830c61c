/*
 * Renders JSON values and doubles as text for log lines and change texts. format_v hands the value
 * to append_v, which recurses through arrays and objects and writes every piece into one output
 * string. Doubles, both nested and top-level, go through format_g, which takes the shortest digits
 * from shortest_digits and chooses the fixed or exponent renderer by their decimal exponent.
 */
#include "common/format.hpp"

#include "common/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

namespace {

void append_v(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out += "<nil>";
      break;
    case boost::json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      break;
    case boost::json::kind::int64:
      out += std::to_string(v.get_int64());
      break;
    case boost::json::kind::uint64:
      out += std::to_string(v.get_uint64());
      break;
    case boost::json::kind::double_:
      // Only kind::double_ passes through format_g; int64 and uint64 print their exact integers.
      out += format_g(v.get_double());
      break;
    case boost::json::kind::string:
      out.append(v.get_string().data(), v.get_string().size());
      break;
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out.push_back(' ');
        first = false;
        append_v(out, e);
      }
      out.push_back(']');
      break;
    }
    case boost::json::kind::object: {
      // Members are sorted through pointers, so nothing is copied and the output does not depend
      // on insertion order: {"b":1,"a":[true,null]} gives map[a:[true <nil>] b:1].
      std::vector<const boost::json::key_value_pair*> members;
      for (const auto& kv : v.get_object()) members.push_back(&kv);
      std::sort(members.begin(), members.end(),
                [](const auto* a, const auto* b) { return a->key() < b->key(); });
      out += "map[";
      bool first = true;
      for (const auto* kv : members) {
        if (!first) out.push_back(' ');
        first = false;
        out.append(kv->key().data(), kv->key().size());
        out.push_back(':');
        append_v(out, kv->value());
      }
      out.push_back(']');
      break;
    }
  }
}

}  // namespace

std::string format_g(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  ShortestDigits d = shortest_digits(v);
  // The bounds are inclusive at -4 and exclusive at 6. NaN and the infinities are handled above,
  // before shortest_digits is called.
  if (d.exponent < -4 || d.exponent >= 6) return render_exponent(d, 2);
  return render_fixed(d);
}

std::string format_v(const boost::json::value& v) {
  std::string out;
  append_v(out, v);
  return out;
}

}  // namespace kv
