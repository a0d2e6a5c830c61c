// The route table in front of the handlers.
#include "server/mux.hpp"

#include "server/redirect.hpp"

#include <string_view>

namespace kv::server {

http::Response ServeMux::serve_route(const http::Request& req, const http::Route& route,
                                     bool busy) const {
  if (route.access == http::Access::Counter) {
    if (auto refusal = guard_.refuse(req)) return *refusal;
  }
  if (!route.serves(req.method)) return route.wrong_method();
  if (auto refusal = operators_.refuse(req, route)) return *refusal;
  return busy && route.busy ? route.busy(req) : route.handler(req);
}

http::Response ServeMux::serve(const http::Request& req, const http::Route* route,
                               bool busy) const {
  std::string clean = http::clean_path(req.path);
  // "/manuals" goes straight to its subtree, also from an unclean spelling ("//manuals").
  if (clean == "/manuals") return redirect("/manuals/", req.raw_query);
  if (clean != req.path) return redirect(clean, req.raw_query);
  if (route != nullptr) return serve_route(req, *route, busy);
  // "/manuals/a/b.pdf" is the file a/b.pdf of the manuals directory.
  constexpr std::string_view kManuals = "/manuals";
  if (req.path.starts_with("/manuals/"))
    return serve_tree(manuals_, std::string_view(req.path).substr(kManuals.size()), req);
  // The web root's files are never cached by the counter's browsers.
  http::Response r = serve_tree(web_, req.path, req);
  r.set_header("Cache-Control", "no-cache, no-store, must-revalidate");
  r.set_header("Pragma", "no-cache");
  r.set_header("Expires", "0");
  return r;
}

}  // namespace kv::server
