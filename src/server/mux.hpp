#pragma once
// The route table in front of the handlers: exact paths, the "/manuals/" and "/"
// subtrees, redirects of unclean paths, and what a route declares before its handler
// runs (access, methods, operator).
#include "http/router.hpp"
#include "server/counter_guard.hpp"
#include "server/operator_guard.hpp"
#include "server/static_files.hpp"

namespace kv::server {

class ServeMux {
 public:
  ServeMux(http::Router routes, CounterGuard guard, FileTree manuals, FileTree web,
           OperatorGuard operators = {})
      : routes_(std::move(routes)),
        guard_(std::move(guard)),
        operators_(std::move(operators)),
        manuals_(std::move(manuals)),
        web_(std::move(web)) {}

  // The request's route; nullptr for redirects, the manuals and the web root's files.
  const http::Route* route(const http::Request& req) const { return routes_.find(req.path); }
  // Route -> counter guard -> method -> operator -> handler, or a redirect or file.
  // `route` is route(req), found once by the caller. `busy`: the request waited too long for
  // its pool, and its route answers it with its busy reply instead of the handler.
  http::Response serve(const http::Request& req, const http::Route* route, bool busy = false) const;
  http::Response serve(const http::Request& req) const { return serve(req, route(req)); }
  const http::Router& routes() const { return routes_; }
  // Who is signed in on a counter request; empty when nobody is.
  std::string signed_in(const http::Request& req) const {
    return operators_.owner(req).value_or("");
  }

 private:
  http::Response serve_route(const http::Request& req, const http::Route& route, bool busy) const;
  http::Router routes_;
  CounterGuard guard_;
  OperatorGuard operators_;
  FileTree manuals_;  // "/manuals/" and below
  FileTree web_;      // everything else
};

}  // namespace kv::server
