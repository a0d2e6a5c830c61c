#pragma once
// One client connection's life: read a request within the limits, run its handler where its
// route says, write the reply (or stream it), and go on while the client keeps it alive.
#include "server/app.hpp"
#include "server/connection_table.hpp"
#include "server/event_streams.hpp"
#include "server/parsed_request.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <atomic>
#include <chrono>
#include <memory>

namespace kv::server {

// One client connection. Its socket and timer live on a strand of their own, so the timer
// that closes an idle socket never runs beside the coroutine using it.
class Connection : public TableEntry, public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(boost::asio::ip::tcp::socket socket) : stream(std::move(socket)) {}
  // On the connection's strand: its coroutine wakes with the read aborted and ends.
  void close() override;
  boost::beast::tcp_stream stream;
};

class Sessions {
 public:
  Sessions(const App& app, ConnectionTable& connections, const std::atomic<bool>& stopping,
           std::chrono::milliseconds header_time, std::chrono::milliseconds idle_time,
           std::chrono::milliseconds scan_wait);
  // Waits for the handlers and event streams still running.
  ~Sessions() { join(); }
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  // Serves the connection's requests until it closes.
  boost::asio::awaitable<void> serve(std::shared_ptr<Connection> conn);
  void join();

 private:
  boost::asio::awaitable<bool> read_request(boost::beast::tcp_stream& stream,
                                            boost::beast::flat_buffer& buffer,
                                            RequestParser& parser,
                                            std::chrono::steady_clock::time_point header_deadline);
  boost::asio::awaitable<void> drain(boost::beast::tcp_stream& stream);
  // The pool the request's route names; nullptr for work served on the connection's own
  // thread (files, redirects, 404s).
  boost::asio::thread_pool* pool_for(const http::Request& req, const http::Route* route);
  boost::asio::awaitable<http::Response> handle(const http::Request& req);
  boost::asio::awaitable<http::Response> handle_scan(const http::Request& req,
                                                     const http::Route* route);
  boost::asio::awaitable<bool> write_reply(boost::beast::tcp_stream& stream, http::Response& res,
                                           bool head, bool keep_alive, unsigned version);
  boost::asio::awaitable<bool> write_stream(boost::beast::tcp_stream& stream, http::Response& res,
                                            bool head, bool keep_alive, unsigned version);

  const App& app_;
  ConnectionTable& connections_;
  const std::atomic<bool>& stopping_;
  std::chrono::milliseconds header_time_;
  std::chrono::milliseconds idle_time_;
  std::chrono::milliseconds scan_wait_;  // for a scan thread, before the busy reply
  // Requests that may write wait for the write lane on threads of their own, so reads
  // never queue behind a line of writers; the public web store has its own, so a crowd of
  // shoppers never queues the counter.
  boost::asio::thread_pool read_pool_;
  boost::asio::thread_pool write_pool_;
  boost::asio::thread_pool web_pool_;
  // Reads that may scan a whole table queue here, bounded, apart from everything else.
  boost::asio::thread_pool scan_pool_;
  StreamThreads streams_;
};

}  // namespace kv::server
