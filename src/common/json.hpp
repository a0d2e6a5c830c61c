#pragma once
// JSON replies in the exact form the counter pages and web store expect, and the
// lenient request binder.
#include <boost/describe.hpp>
#include <boost/json.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::json {

using boost::json::array;
using boost::json::value;

// The two kinds of JSON object differ in the order their keys are written, which the
// clients see byte for byte, so every reply picks one by name:
// a record's fields, in the order they were set;
using OrderedObject = boost::json::object;
// a key/value map reply, in ascending byte order of its keys.
using SortedObject = std::map<std::string, value>;

// A request or reply record: a struct whose fields are listed once with
// BOOST_DESCRIBE_STRUCT, under their JSON key names, in their reply order. That one list
// serves both the decoding (bind) and the encoding (to_json).
template <class T>
concept Record = boost::describe::has_describe_members<T>::value;

// Writes one value with no line feed. Objects keep their insertion order (records);
// build a SortedObject for sorted keys. Strings: " \ escaped, \n \r \t short, other control
// characters \u00XX, < > & as \u003c \u003e \u0026, U+2028/U+2029 escaped, invalid
// UTF-8 as \ufffd. Numbers: shortest round-trip digits, plain decimal for
// 1e-6 <= |x| < 1e21, else exponent form (1e+21, 1e-7); integral values without a
// fraction. NaN and infinity, which JSON cannot carry, are written as null. Returns how
// many figures were written so.
std::size_t write(std::string& out, const value& v);

// The reply body of an encoder reply: the value and a line feed. `non_finite`, when
// given, receives the count of NaN and infinite figures written as null.
std::string encode(const value& v, std::size_t* non_finite = nullptr);
std::string encode(const SortedObject& m, std::size_t* non_finite = nullptr);

// The map's members in ascending byte order (for nesting a map inside a record).
OrderedObject to_object(const SortedObject& m);

inline value to_json(const value& v) {
  return v;
}
inline value to_json(const std::string& s) {
  return value(s);
}
inline value to_json(double d) {
  return value(d);
}
inline value to_json(std::int64_t n) {
  return value(n);
}
inline value to_json(bool b) {
  return value(b);
}
inline value to_json(const SortedObject& m) {
  return to_object(m);
}
template <Record T>
OrderedObject to_json(const T& record);
template <class T>
value to_json(const std::vector<T>& items) {
  array a;
  a.reserve(items.size());
  for (const T& item : items) a.push_back(to_json(item));
  return a;
}

// An optional field: null when empty.
template <class T>
value to_json(const std::optional<T>& item) {
  return item ? value(to_json(*item)) : value(nullptr);
}

// A record's fields as an object, in their listed order.
template <Record T>
OrderedObject to_json(const T& record) {
  OrderedObject o;
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto member) { o[member.name] = to_json(record.*member.pointer); });
  return o;
}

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
  explicit ObjectReader(const OrderedObject& obj) : obj_(obj) {}

  void field(std::string_view name, std::string& out);
  void field(std::string_view name, double& out);
  void field(std::string_view name, bool& out);
  // Each element must be an object (or null, which gives a default element) bound by
  // `bind(ObjectReader&, T&)`, found by argument-dependent lookup.
  template <class T>
  void field(std::string_view name, std::vector<T>& out);
  // An optional field: left empty while its key is missing or null, so a caller can tell
  // "not sent" from any value; otherwise bound as a T.
  template <class T>
  void field(std::string_view name, std::optional<T>& out);

  // The member that binds to `name` under the rules above, or nullptr.
  const value* find(std::string_view name) const;
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

 private:
  const OrderedObject& obj_;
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

template <class T>
void ObjectReader::field(std::string_view name, std::optional<T>& out) {
  const value* v = find(name);
  if (v == nullptr || v->is_null()) return;
  T item = out.value_or(T{});
  field(name, item);
  out = std::move(item);
}

// Whether every number of a value, a list or a record (its fields, nested records and
// lists included) lies within -limit..limit.
inline bool numbers_within(double v, double limit) {
  return std::abs(v) <= limit;
}
inline bool numbers_within(const std::string&, double) {
  return true;
}
inline bool numbers_within(bool, double) {
  return true;
}
template <Record T>
bool numbers_within(const T& record, double limit);
template <class T>
bool numbers_within(const std::vector<T>& items, double limit) {
  for (const T& item : items)
    if (!numbers_within(item, limit)) return false;
  return true;
}
template <class T>
bool numbers_within(const std::optional<T>& item, double limit) {
  return !item || numbers_within(*item, limit);
}
template <Record T>
bool numbers_within(const T& record, double limit) {
  bool ok = true;
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto member) { ok = ok && numbers_within(record.*member.pointer, limit); });
  return ok;
}

// Binds every listed field of a record.
template <Record T>
void bind(ObjectReader& r, T& record) {
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto member) { r.field(member.name, record.*member.pointer); });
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
