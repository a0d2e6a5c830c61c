/*
 * Reads request fields for handlers: headers by case-insensitive name, query parameters through
 * each_param, the client's address, and path normalization and target splitting. param and
 * has_param each rescan raw_query on every call and stop at the first pair whose decoded key
 * matches, so a repeated key answers with its first value. split_target turns the wire target into
 * a decoded path and raw query, and clean_path reduces a path to its canonical form.
 */
#include "http/request.hpp"

#include "common/text.hpp"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include <vector>

namespace kv::http {

std::string find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

namespace {

// Walks the raw query as the counter's clients expect: pairs split on "&", "+" read as
// a blank, and a pair that holds ";" or a broken escape skipped rather than failing the
// whole query. Stops when `visit(key, value)` returns true.
template <class Visit>
void each_param(std::string_view query, Visit visit) {
  // The true flag decodes '+' as a space in both key and value, so "q=a+b" reads as "a b".
  const boost::urls::encoding_opts plus_as_space(true);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pairs from "a=1&&b=2" or a trailing "&" are skipped, as is any pair holding ';'.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const auto eq = pair.find('=');
    auto key = boost::urls::make_pct_string_view(pair.substr(0, eq));
    // A pair with no '=' such as "flag" reads as that key with an empty value.
    auto value = boost::urls::make_pct_string_view(
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    // A malformed escape such as "%zz" drops only its own pair.
    if (!key || !value) continue;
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
    if (key != name) return false;
    found = std::move(value);
    return true;
  });
  return found;
}

bool Request::has_param(std::string_view name) const {
  bool found = false;
  each_param(raw_query, [&](const std::string& key, const std::string&) {
    // Each visited pair overwrites found, but the walk stops as soon as it is true.
    found = key == name;
    return found;
  });
  return found;
}

std::string Request::remote_host() const {
  if (!forwarded_ip.empty())
    return forwarded_ip.find(':') == std::string::npos ? forwarded_ip : "[" + forwarded_ip + "]";
  const auto colon = remote_addr.rfind(':');
  // Cutting at the last colon keeps the brackets: "[::1]:5000" gives "[::1]".
  return colon == std::string::npos ? remote_addr : remote_addr.substr(0, colon);
}

std::string Request::remote_ip() const {
  if (!forwarded_ip.empty()) return forwarded_ip;
  return address_of(remote_addr);
}

std::string address_of(std::string_view remote_addr) {
  std::string_view host = remote_addr;
  if (host.starts_with('[')) {
    // For "[fe80::1%eth0]:80" this takes "fe80::1%eth0", and the zone is then cut at '%'.
    host = host.substr(1, host.find(']') - 1);
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return std::string(host.substr(0, host.find('%')));
}

std::string clean_path(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::string_view rest = path; !rest.empty();) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // ".." above the root is dropped rather than refused: "/../a" gives "/a".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (std::string_view part : parts) out.append("/").append(part);
  // An empty result becomes "/", and a trailing slash of the input is kept: "a//b/./" gives
  // "/a/b/".
  if (out.empty() || path.ends_with('/')) out.push_back('/');
  return out;
}

bool split_target(std::string_view target, std::string& path, std::string& raw_query) {
  if (!target.starts_with('/')) {
    // Absolute form, as proxies send it: the path starts after the authority.
    const auto scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos) return false;
    const auto path_start = target.find_first_of("/?", scheme_end + 3);
    target = path_start == std::string_view::npos ? std::string_view{} : target.substr(path_start);
  }
  const auto question = target.find('?');
  raw_query = question == std::string_view::npos ? "" : target.substr(question + 1);
  // Only the part before '?' is decoded; the query stays raw for each_param.
  auto encoded = boost::urls::make_pct_string_view(target.substr(0, question));
  if (!encoded) return false;
  path = encoded->decode();
  if (!path.starts_with('/')) path.insert(0, "/");
  return true;
}

}  // namespace kv::http
