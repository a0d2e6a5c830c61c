#pragma once
// The route table in front of the handlers: exact paths, the "/manuals/" and "/"
// subtrees, redirects of unclean paths, and the counter routes' access check.
#include "http/router.hpp"
#include "server/access.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kv::server {

// Logs ">> SYSTEM ACTIVITY: ..." for every request before anything else sees it.
// Behind trusted reverse proxies it first takes the client's address from
// X-Forwarded-For (forwarded_client), so the log, the counter check and the web store's
// limiter all see the one client address.
http::Handler loggingMiddleware(http::Handler next, std::vector<Network> trusted_proxies = {});
// The working directory's files are never cached by the counter's browsers.
http::Handler noCacheHandler(http::Handler next);

class ServeMux {
 public:
  ServeMux(http::Router routes, CounterGuard guard, http::Handler manuals, http::Handler root,
           OperatorGuard operators = {})
      : routes_(std::move(routes)),
        guard_(std::move(guard)),
        operators_(std::move(operators)),
        manuals_(std::move(manuals)),
        root_(std::move(root)) {}

  http::Response serve(const http::Request& req) const;

 private:
  http::Router routes_;
  CounterGuard guard_;
  OperatorGuard operators_;  // the destructive counter routes
  http::Handler manuals_;    // "/manuals/" and below
  http::Handler root_;       // everything else
};

}  // namespace kv::server
