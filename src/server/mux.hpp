#pragma once
// The route table in front of the handlers: exact paths, the "/manuals/" and "/"
// subtrees, redirects of unclean paths, and the counter routes' access checks.
#include "http/router.hpp"
#include "server/access.hpp"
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

  // Where the request's handler runs: its route's lane. Redirects, the manuals and the web
  // root's files finish at once and are served on the connection's own thread.
  http::Lane lane_for(const http::Request& req) const;
  // Route -> guards -> handler, or a redirect or file. `busy`: the request waited too long
  // for its lane, and its route answers it with its busy reply instead of the handler.
  http::Response serve(const http::Request& req, bool busy = false) const;

 private:
  http::Router routes_;
  CounterGuard guard_;
  OperatorGuard operators_;  // the counter routes that write
  FileTree manuals_;         // "/manuals/" and below
  FileTree web_;             // everything else
};

}  // namespace kv::server
