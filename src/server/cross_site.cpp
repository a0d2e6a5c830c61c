// The cross-site check of browser requests.
#include "server/cross_site.hpp"

#include "common/text.hpp"
#include "server/network.hpp"

#include <string>
#include <string_view>

namespace kv::server {

namespace {

// The origin ("scheme://host:port") of the page a URL names; the text itself when it is
// no URL.
std::string_view origin_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return url;
  return url.substr(0, url.find_first_of("/?#", sep + 3));
}

}  // namespace

bool cross_site(const http::Request& req) {
  const std::string fetch_site = req.header("Sec-Fetch-Site");
  if (fetch_site == "cross-site") return true;
  std::string origin = req.header("Origin");
  // A browser that sends neither header on a request (a plain GET, an older browser)
  // still names the page it came from in the Referer.
  if (origin.empty() && fetch_site.empty()) {
    const std::string referer = req.header("Referer");
    origin = origin_of(referer);
  }
  if (origin.empty()) return false;
  // The server speaks plain HTTP, so its own origin is http:// and the Host it was sent to.
  const auto sep = origin.find("://");
  if (sep == std::string::npos) return true;  // "null" and other opaque origins
  const std::string scheme = to_lower(std::string_view(origin).substr(0, sep));
  if (scheme != "http") return true;
  auto from = parse_authority(std::string_view(origin).substr(sep + 3), "80");
  auto to = parse_authority(req.header("Host"), "80");
  return !from || !to || from->host != to->host || from->port != to->port;
}

}  // namespace kv::server
