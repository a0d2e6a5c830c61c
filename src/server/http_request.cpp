/*
 * Implements the header and query lookups of Request, and the header setter and lookup of
 * Response. Header names match without regard to case, and the first match wins. Query lookups
 * walk raw_query again through each_param on every call, so nothing is parsed or cached ahead of
 * time. param returns the first decoded value of a matching key, and has_param says whether such a
 * key exists.
 */
#include "common/format.hpp"
#include "server/http.hpp"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

namespace kv::http {

namespace {

// Returns the first header whose name matches, ignoring case, or an empty string when none does,
// so to a caller an absent header and an empty one look the same.
std::string find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

// Walks the raw query as the counter's clients expect: pairs split on "&", "+" read as
// a blank, and a pair that holds ";" or a broken escape skipped rather than failing the
// whole query. Stops when `visit(key, value)` returns true.
template <class Visit>
void each_param(std::string_view query, Visit visit) {
  const boost::urls::encoding_opts plus_as_space(true);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const auto eq = pair.find('=');
    // Without "=" the whole pair is the key and the value is empty, so "flag" reads as flag with
    // the value "".
    auto key = boost::urls::make_pct_string_view(pair.substr(0, eq));
    auto value = boost::urls::make_pct_string_view(
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!key || !value) continue;
    // Keys are compared after decoding, so "a+b=1" answers the name "a b".
    if (visit(key->decode(plus_as_space), value->decode(plus_as_space))) return;
  }
}

}  // namespace

std::string Request::header(std::string_view name) const {
  return find_header(headers, name);
}

std::string Request::param(std::string_view name) const {
  std::string found;
  each_param(raw_query, [&](const std::string& key, std::string value) {
    // Returning true stops the walk, so the first matching pair wins: for "k=1&k=2", param("k") is
    // "1".
    if (key != name) return false;
    found = std::move(value);
    return true;
  });
  return found;
}

bool Request::has_param(std::string_view name) const {
  bool found = false;
  each_param(raw_query, [&](const std::string& key, const std::string&) {
    // found holds only the latest comparison, but returning it ends the walk at the first match,
    // so a later pair cannot reset it.
    found = key == name;
    return found;
  });
  return found;
}

std::string Request::remote_host() const {
  const auto colon = remote_addr.rfind(':');
  return colon == std::string::npos ? remote_addr : remote_addr.substr(0, colon);
}

void Response::set_header(std::string_view name, std::string value) {
  // Replaces the first header whose name matches, keeping its place and its own spelling of the
  // name; otherwise the header is appended.
  for (auto& [key, existing] : headers) {
    if (iequals(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

std::string Response::header(std::string_view name) const {
  return find_header(headers, name);
}

}  // namespace kv::http
