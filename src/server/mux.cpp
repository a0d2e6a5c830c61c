#include "server/mux.hpp"

#include "common/log.hpp"
#include "server/redirect.hpp"

#include <boost/url/pct_string_view.hpp>

#include <vector>

namespace kv::server {

std::string clean_path(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::string_view rest = path; !rest.empty();) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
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
  auto encoded = boost::urls::make_pct_string_view(target.substr(0, question));
  if (!encoded) return false;
  path = encoded->decode();
  if (!path.starts_with('/')) path.insert(0, "/");
  return true;
}

http::Handler loggingMiddleware(http::Handler next) {
  return [next = std::move(next)](const http::Request& req) {
    logf(">> SYSTEM ACTIVITY: Device [{}] executed [{}] {}", req.remote_host(), req.method,
         req.target);
    return next(req);
  };
}

http::Handler noCacheHandler(http::Handler next) {
  return [next = std::move(next)](const http::Request& req) {
    http::Response r = next(req);
    r.set_header("Cache-Control", "no-cache, no-store, must-revalidate");
    r.set_header("Pragma", "no-cache");
    r.set_header("Expires", "0");
    return r;
  };
}

http::Response ServeMux::serve(const http::Request& req) const {
  std::string clean = clean_path(req.path);
  // "/manuals" goes straight to its subtree, also from an unclean spelling ("//manuals").
  if (clean == "/manuals") return redirect("/manuals/", req.raw_query);
  if (clean != req.path) return redirect(clean, req.raw_query);
  if (const http::Route* route = routes_.find(req.path)) {
    if (route->access == http::Access::Counter) {
      if (auto refusal = guard_.refuse(req)) return *refusal;
    }
    return route->handler(req);
  }
  if (req.path.starts_with("/manuals/")) return manuals_(req);
  return root_(req);
}

}  // namespace kv::server
