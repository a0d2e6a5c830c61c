#pragma once
// The server process: start-up, serving, and (for tests and benchmarks) stopping.
#include "common/config.hpp"
#include "http/router.hpp"

#include <functional>
#include <memory>

namespace kv::server {

class Server {
 public:
  // `extra_routes` adds routes after the system's own (tests use it for probes).
  explicit Server(ServerConfig config, std::function<void(http::Router&)> extra_routes = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Start-up up to the online line: open and reach the database (fatal lines on
  // failure), migrate, create indexes, register routes, start the background tasks,
  // bind the port and log the online line. False after a fatal line was logged.
  bool start();
  // The bound port (the real one when the configured port is 0).
  int port() const;
  // Serves until stop(); returns false with the fatal line logged if serving fails.
  bool run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv::server
