#include "http/router.hpp"

#include <stdexcept>

namespace kv::http {

void Router::add(std::string path, Handler handler, Access access, Lane lane, Handler busy) {
  // Two handlers for one path is a wiring mistake; fail at start-up, not by chance later.
  if (routes_.contains(path)) throw std::logic_error("route registered twice: " + path);
  if (lane == Lane::Scan && !busy) busy = [](const Request&) { return empty_list(); };
  routes_.emplace(std::move(path), Route{std::move(handler), access, lane, std::move(busy)});
}

const Route* Router::find(const std::string& path) const {
  auto it = routes_.find(path);
  return it == routes_.end() ? nullptr : &it->second;
}

}  // namespace kv::http
