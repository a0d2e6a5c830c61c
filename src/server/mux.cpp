#include "server/mux.hpp"

#include "common/log.hpp"
#include "server/redirect.hpp"

namespace kv::server {

namespace {

http::Response log_and_serve(const http::Handler& next, const http::Request& req) {
  logf(">> SYSTEM ACTIVITY: Device [{}] executed [{}] {}", req.remote_host(), req.method,
       req.target);
  return next(req);
}

}  // namespace

http::Handler loggingMiddleware(http::Handler next, std::vector<Network> trusted_proxies) {
  return [next = std::move(next), proxies = std::move(trusted_proxies)](const http::Request& req) {
    std::string client = forwarded_client(req, proxies);
    if (client.empty()) return log_and_serve(next, req);
    http::Request forwarded = req;
    forwarded.forwarded_ip = std::move(client);
    return log_and_serve(next, forwarded);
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
  std::string clean = http::clean_path(req.path);
  // "/manuals" goes straight to its subtree, also from an unclean spelling ("//manuals").
  if (clean == "/manuals") return redirect("/manuals/", req.raw_query);
  if (clean != req.path) return redirect(clean, req.raw_query);
  if (const http::Route* route = routes_.find(req.path)) {
    if (route->access == http::Access::Counter) {
      if (auto refusal = guard_.refuse(req)) return *refusal;
      if (auto refusal = operators_.refuse(req)) return *refusal;
    }
    return route->handler(req);
  }
  if (req.path.starts_with("/manuals/")) return manuals_(req);
  return root_(req);
}

}  // namespace kv::server
