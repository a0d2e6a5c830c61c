#pragma once
// JSON replies in the exact form the counter pages and web store expect, and the
// lenient request binder.
#include <boost/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::json {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// A key/value map reply: its keys come out in ascending byte order.
using Map = std::map<std::string, value>;

// Writes one value with no line feed. Objects keep their insertion order (records);
// build a Map for sorted keys. Strings: " \ escaped, \n \r \t short, other control
// characters \u00XX, < > & as \u003c \u003e \u0026, U+2028/U+2029 escaped, invalid
// UTF-8 as \ufffd. Numbers: shortest round-trip digits, plain decimal for
// 1e-6 <= |x| < 1e21, else exponent form (1e+21, 1e-7); integral values without a
// fraction. Returns false (and leaves `out` unspecified) for NaN or infinity.
bool write(std::string& out, const value& v);

// The reply body of an encoder reply: the value and a line feed. std::nullopt when the
// value holds NaN or infinity, which JSON cannot carry.
std::optional<std::string> encode(const value& v);
std::optional<std::string> encode(const Map& m);

// Map -> object with keys in ascending byte order (for nesting a map inside a record).
object to_object(const Map& m);

// Reads a request body the way the counter's clients are served: the first JSON value
// of the body (anything after it is not read). Every number comes back as a double.
// Invalid UTF-8 inside strings becomes U+FFFD. std::nullopt when no value can be read
// (empty body, malformed JSON, a number out of range).
std::optional<value> parse_body(std::string_view body);

// Binds the members of one JSON object to record fields.
// A key matches a field by exact name first, otherwise without regard to letter case;
// keys that match no field are ignored; when several keys match, the last one wins; a
// JSON null leaves the field as it was; a value of the wrong JSON type makes ok() false.
class ObjectReader {
 public:
  explicit ObjectReader(const object& obj) : obj_(obj) {}

  void field(std::string_view name, std::string& out);
  void field(std::string_view name, double& out);
  void field(std::string_view name, bool& out);
  // Each element must be an object (or null, which gives a default element) bound by
  // `bind(ObjectReader&, T&)`, found by argument-dependent lookup.
  template <class T>
  void field(std::string_view name, std::vector<T>& out);

  // The member that binds to `name` under the rules above, or nullptr.
  const value* find(std::string_view name) const;
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

 private:
  const object& obj_;
  bool ok_ = true;
};

template <class T>
void ObjectReader::field(std::string_view name, std::vector<T>& out) {
  const value* v = find(name);
  if (v == nullptr || v->is_null()) return;
  if (!v->is_array()) {
    ok_ = false;
    return;
  }
  std::vector<T> items;
  for (const value& e : v->get_array()) {
    T item{};
    if (e.is_object()) {
      ObjectReader r(e.get_object());
      bind(r, item);
      if (!r.ok()) ok_ = false;
    } else if (!e.is_null()) {
      ok_ = false;
    }
    items.push_back(std::move(item));
  }
  out = std::move(items);
}

// Decodes a whole body into a record: parse_body, then an object (or null, which
// leaves the record as it was) bound with `bind(ObjectReader&, T&)`.
template <class T>
bool decode(std::string_view body, T& record) {
  auto v = parse_body(body);
  if (!v) return false;
  if (v->is_null()) return true;
  if (!v->is_object()) return false;
  ObjectReader r(v->get_object());
  bind(r, record);
  return r.ok();
}

}  // namespace kv::json
