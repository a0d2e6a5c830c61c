// The server process: listening on the port, accepting clients (each served by a session
// of its own) and stopping.
#include "server/server.hpp"

#include "common/log.hpp"
#include "server/app.hpp"
#include "server/connection_table.hpp"
#include "server/descriptor_limit.hpp"
#include "server/limits.hpp"
#include "server/session.hpp"

#include <boost/asio.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core/error.hpp>

#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kv::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

}  // namespace

struct Server::Impl {
  ServerConfig config;
  std::function<void(http::Router&)> extra_routes;
  std::unique_ptr<App> app;
  ConnectionTable connections;  // outlives the coroutines that io holds
  asio::io_context io{limits::kIoThreads};
  std::unique_ptr<Sessions> sessions;  // once the app has started
  std::vector<tcp::acceptor> acceptors;
  std::atomic<bool> stopping{false};
  std::atomic<bool> crashed{false};
  int port = 0;

  std::chrono::milliseconds header_time;
  std::chrono::milliseconds idle_time;
  std::chrono::milliseconds scan_wait;

  Impl(ServerConfig c, std::function<void(http::Router&)> extra)
      : config(std::move(c)),
        extra_routes(std::move(extra)),
        header_time(config.test_header_time.count() > 0 ? config.test_header_time
                                                        : limits::kHeaderTime),
        idle_time(config.test_idle_time.count() > 0 ? config.test_idle_time : limits::kIdleTime),
        scan_wait(config.test_scan_wait.count() > 0 ? config.test_scan_wait : limits::kScanWait) {}

  beast::error_code listen();
  asio::awaitable<void> accept_loop(tcp::acceptor& acceptor);
};

beast::error_code Server::Impl::listen() {
  beast::error_code ec;
  const auto port_number = static_cast<unsigned short>(config.port);
  // One dual-stack socket serves IPv4 and IPv6; without IPv6 fall back to IPv4 alone.
  tcp::acceptor v6(io);
  v6.open(tcp::v6(), ec);
  if (!ec) {
    v6.set_option(asio::ip::v6_only(false), ec);
    v6.set_option(asio::socket_base::reuse_address(true), ec);
    v6.bind(tcp::endpoint(tcp::v6(), port_number), ec);
    if (!ec) v6.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) {
      port = v6.local_endpoint().port();
      acceptors.push_back(std::move(v6));
      return {};
    }
    if (ec != asio::error::address_family_not_supported) return ec;
  }
  tcp::acceptor v4(io);
  v4.open(tcp::v4(), ec);
  if (!ec) v4.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) v4.bind(tcp::endpoint(tcp::v4(), port_number), ec);
  if (!ec) v4.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return ec;
  port = v4.local_endpoint().port();
  acceptors.push_back(std::move(v4));
  return {};
}

asio::awaitable<void> Server::Impl::accept_loop(tcp::acceptor& acceptor) {
  auto backoff = std::chrono::milliseconds(5);
  while (!stopping) {
    // At the cap with every connection busy, new clients wait in the backlog until one
    // ends; taking them would leave no descriptors for the database and files.
    if (!connections.make_room()) {
      asio::steady_timer pause(io, std::chrono::milliseconds(10));
      co_await pause.async_wait(use_tuple);
      continue;
    }
    auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), use_tuple);
    if (!ec) {
      backoff = std::chrono::milliseconds(5);
      socket.set_option(tcp::no_delay(true), ec);
      auto conn = std::make_shared<Connection>(std::move(socket));
      connections.add(conn);
      auto strand = conn->stream.get_executor();
      asio::co_spawn(strand, sessions->serve(std::move(conn)), asio::detached);
      continue;
    }
    if (stopping || ec == asio::error::operation_aborted) co_return;
    // Out of descriptors or memory, or a connection aborted before it was taken: free
    // an idle connection's descriptor, wait and go on, as a busy server must. Anything
    // else ends serving.
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
        ec.value() == ENFILE) {
      if (ec != asio::error::connection_aborted) connections.close_one();
      asio::steady_timer pause(io, backoff);
      co_await pause.async_wait(use_tuple);
      backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
      continue;
    }
    logf("FATAL ERROR: Server crashed - accept tcp [::]:{}: {}", port, ec.message());
    crashed = true;
    io.stop();
    co_return;
  }
}

Server::Server(ServerConfig config, std::function<void(http::Router&)> extra_routes)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(extra_routes))) {}

Server::~Server() {
  stop();
  if (impl_->sessions) impl_->sessions->join();
}

bool Server::start() {
  const DescriptorLimit limit = raise_descriptor_limit();
  const std::size_t cap = limits::connection_cap(limit.now);
  impl_->connections.set_cap(cap);
  if (limit.now > limit.before)
    logf("File descriptor limit {} (raised from {}): up to {} connections at once", limit.now,
         limit.before, cap);
  else
    logf("File descriptor limit {}: up to {} connections at once", limit.now, cap);
  impl_->app = App::start(impl_->config, impl_->extra_routes);
  if (!impl_->app) return false;
  impl_->sessions =
      std::make_unique<Sessions>(*impl_->app, impl_->connections, impl_->stopping,
                                 impl_->header_time, impl_->idle_time, impl_->scan_wait);
  // Online is said only once the port is ours: a port taken by another process is a
  // failure, never announced as a running server.
  if (beast::error_code ec = impl_->listen()) {
    std::string reason = ec.message();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    logf("FATAL ERROR: Server crashed - listen tcp :{}: bind: {}", impl_->config.port, reason);
    return false;
  }
  logf("SYSTEM ONLINE: Kelvane POS is running on port :{}", impl_->port);
  return true;
}

int Server::port() const {
  return impl_->port;
}

bool Server::run() {
  Impl& s = *impl_;
  for (tcp::acceptor& acceptor : s.acceptors) {
    asio::co_spawn(s.io, s.accept_loop(acceptor), asio::detached);
  }
  auto guard = asio::make_work_guard(s.io);
  // A handler that throws outside a connection's coroutine (inside one of Beast's composed
  // operations) unwinds through run(): its operation, and so its connection, is gone, and
  // the thread goes back to serving the others.
  auto serve = [&s] {
    for (;;) {
      try {
        s.io.run();
        return;
      } catch (const std::exception& e) {
        logf(">> CONNECTION ERROR: {}; connection closed", e.what());
      } catch (...) {
        logf(">> CONNECTION ERROR: unknown exception; connection closed");
      }
    }
  };
  std::vector<std::thread> extra;
  for (int i = 1; i < limits::kIoThreads; ++i) extra.emplace_back(serve);
  serve();
  for (std::thread& t : extra) t.join();
  return !s.crashed;
}

void Server::stop() {
  if (impl_->stopping.exchange(true)) return;
  impl_->io.stop();
}

}  // namespace kv::server
