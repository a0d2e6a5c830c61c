// The route table and the wrong-method replies and operator checks routes declare.
#include "http/router.hpp"

#include <algorithm>
#include <stdexcept>

namespace kv::http {

Response method_not_allowed() {
  return json_error(405, "Method not allowed");
}

Response invalid_method() {
  return json_error(405, "Invalid method");
}

Response method_not_allowed_text() {
  return http_error(405, "METHOD NOT ALLOWED");
}

bool every_request(const Request& /*req*/) {
  return true;
}

bool writes(const Request& req) {
  // Every method besides the three reads counts as a write, PATCH included.
  return req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS";
}

bool deletes(const Request& req) {
  return req.method == "DELETE";
}

bool Route::serves(const std::string& method) const {
  // The match is exact and case-sensitive, so "get" is not "GET".
  return methods.empty() || std::find(methods.begin(), methods.end(), method) != methods.end();
}

void Router::add(Route route) {
  // map::emplace would silently keep the first route, so a duplicate throws at start-up instead.
  if (routes_.contains(route.path)) throw std::logic_error("route registered twice: " + route.path);
  if (route.pool == Pool::Scan && !route.busy) {
    route.busy = [](const Request&) { return empty_list(); };
  }
  // The key is copied before route is moved, so emplace never reads a moved-from path.
  std::string path = route.path;
  routes_.emplace(std::move(path), std::move(route));
}

void Router::add(std::string path, Handler handler, Access access, Pool pool, Handler busy) {
  add(Route{.path = std::move(path),
            .handler = std::move(handler),
            .access = access,
            .pool = pool,
            .busy = std::move(busy)});
}

const Route* Router::find(const std::string& path) const {
  auto it = routes_.find(path);
  // The pointer stays valid while the route stays registered, since std::map insertions do not
  // move existing nodes.
  return it == routes_.end() ? nullptr : &it->second;
}

}  // namespace kv::http
