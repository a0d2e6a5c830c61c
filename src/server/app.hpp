#pragma once
// Start-up up to listening: the database, its schema, the route table and the request
// path through them. No networking here.
#include "common/config.hpp"
#include "server/mux.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace kv::admin {
class BackgroundTasks;
class Replication;
}  // namespace kv::admin

namespace kv::server {

class App {
 public:
  // Opens and reaches the database (fatal lines on failure), migrates it, builds the
  // indexes and the route table. nullptr after a fatal line was logged.
  static std::unique_ptr<App> start(const ServerConfig& config,
                                    const std::function<void(http::Router&)>& extra_routes = {});
  App(ServeMux mux, std::vector<Network> trusted_proxies)
      : mux_(std::move(mux)), trusted_proxies_(std::move(trusted_proxies)) {}
  // Closes the database handle.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The root handler `loggedMux`: the client's address, the log line, then the route
  // table. A handler that throws answers 500; the server lives on. `busy`: the request
  // waited too long for a thread of its lane and gets its route's busy reply.
  http::Response handle(const http::Request& req, bool busy = false) const;
  // Where the request's handler runs (its route's lane).
  http::Lane lane_for(const http::Request& req) const { return mux_.lane_for(req); }

 private:
  http::Response log_and_serve(const http::Request& req, bool busy) const;
  ServeMux mux_;
  std::vector<Network> trusted_proxies_;
  std::shared_ptr<admin::BackgroundTasks> background_;  // stopped before the handle closes
  std::shared_ptr<admin::Replication> replication_;     // ends Litestream before the handle closes
};

}  // namespace kv::server
