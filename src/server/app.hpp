#pragma once
// Start-up up to listening: the database, its schema, the route table and the request
// path through them. No networking here.
#include "common/config.hpp"
#include "server/mux.hpp"

#include <functional>
#include <memory>

namespace kv::admin {
class BackgroundTasks;
}

namespace kv::server {

class App {
 public:
  // Opens and reaches the database (fatal lines on failure), migrates it, builds the
  // indexes and the route table. nullptr after a fatal line was logged.
  static std::unique_ptr<App> start(const ServerConfig& config,
                                    const std::function<void(http::Router&)>& extra_routes = {});
  explicit App(http::Handler logged_mux) : logged_mux_(std::move(logged_mux)) {}
  // Closes the database handle.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The root handler `loggedMux`. A handler that throws answers 500; the server lives on.
  http::Response handle(const http::Request& req) const;

 private:
  http::Handler logged_mux_;
  std::shared_ptr<admin::BackgroundTasks> background_;  // stopped before the handle closes
};

}  // namespace kv::server
