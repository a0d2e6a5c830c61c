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

  // The request's route (its pool says where the handler runs); nullptr when no route
  // matches and the mux redirects or serves a file.
  const http::Route* route(const http::Request& req) const { return mux_.route(req); }
  const http::Router& routes() const { return mux_.routes(); }
  std::string signed_in(const http::Request& req) const { return mux_.signed_in(req); }
  // The root handler: the client's address, the log line, then the route table with
  // `route`, found once by route(req). A handler that throws answers 500; the server lives on.
  // `busy`: the request waited too long for a thread of its pool and gets its route's busy
  // reply instead of the handler.
  http::Response loggedMux(const http::Request& req, const http::Route* route,
                           bool busy = false) const;
  http::Response loggedMux(const http::Request& req) const { return loggedMux(req, route(req)); }

 private:
  http::Response log_and_serve(const http::Request& req, const http::Route* route, bool busy) const;
  ServeMux mux_;
  std::vector<Network> trusted_proxies_;
  std::shared_ptr<admin::BackgroundTasks> background_;  // stopped before the handle closes
  std::shared_ptr<admin::Replication> replication_;     // ends Litestream before the handle closes
};

}  // namespace kv::server
