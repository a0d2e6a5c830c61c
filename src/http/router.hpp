#pragma once
// The route table: exact paths, plus the subtrees the server itself serves.
#include "http/response.hpp"

#include <functional>
#include <map>
#include <string>

namespace kv::http {

using Handler = std::function<Response(const Request&)>;

// Counter routes serve only the trusted networks and refuse cross-site browser
// requests; public routes (the web store's) serve everyone.
enum class Access { Counter, Public };

struct Route {
  Handler handler;
  Access access = Access::Counter;
};

class Router {
 public:
  // An exact, case-sensitive path.
  void add(std::string path, Handler handler, Access access = Access::Counter);
  const Route* find(const std::string& path) const;
  const std::map<std::string, Route>& routes() const { return routes_; }

 private:
  std::map<std::string, Route> routes_;
};

}  // namespace kv::http
