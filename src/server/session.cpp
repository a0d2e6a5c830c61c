// One client connection's life: read, hand to the route's pool, write, keep alive.
#include "server/session.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "server/limits.hpp"

#include <boost/asio.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <ctime>

namespace kv::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// "host:port", IPv6 hosts in brackets, IPv4-mapped IPv6 peers as plain IPv4.
std::string remote_text(const tcp::endpoint& ep) {
  asio::ip::address addr = ep.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped())
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  const std::string host = addr.is_v6() ? "[" + addr.to_string() + "]" : addr.to_string();
  return host + ":" + std::to_string(ep.port());
}

// Framing is the server's business; whatever a handler set of it is dropped.
bool framing_header(std::string_view name) {
  return iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding") ||
         iequals(name, "Connection");
}

// The status line and headers of a reply: the handler's headers, a Date, and the
// connection's fate.
template <class Body>
bhttp::response<Body> reply_head(const http::Response& res, bool keep_alive, unsigned version) {
  bhttp::response<Body> msg;
  msg.version(version);
  msg.result(static_cast<unsigned>(res.status));
  for (const auto& [name, value] : res.headers) {
    if (!framing_header(name)) msg.insert(name, value);
  }
  if (msg.find(bhttp::field::date) == msg.end())
    msg.set(bhttp::field::date, http_date(std::time(nullptr)));
  msg.keep_alive(keep_alive);
  return msg;
}

// The reply to a request that could not be read: status and text, or nothing at all
// when the client simply went away or ran out of time.
std::optional<http::Response> read_failure(const beast::error_code& ec) {
  if (ec == bhttp::error::header_limit)
    return http::http_error(431, "431 Request Header Fields Too Large");
  if (ec == bhttp::error::body_limit) return http::http_error(413, "413 Request Entity Too Large");
  if (ec == beast::error::timeout || ec == bhttp::error::end_of_stream ||
      ec == bhttp::error::partial_message || ec == asio::error::eof ||
      ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
    return std::nullopt;
  return http::http_error(400, "400 Bad Request");
}

}  // namespace

void Connection::close() {
  asio::post(stream.get_executor(), [self = shared_from_this()] { self->stream.close(); });
}

Sessions::Sessions(const App& app, ConnectionTable& connections, const std::atomic<bool>& stopping,
                   std::chrono::milliseconds header_time, std::chrono::milliseconds idle_time,
                   std::chrono::milliseconds scan_wait)
    : app_(app),
      connections_(connections),
      stopping_(stopping),
      header_time_(header_time),
      idle_time_(idle_time),
      scan_wait_(scan_wait),
      read_pool_(limits::kWorkerThreads),
      write_pool_(limits::kWorkerThreads),
      web_pool_(limits::kWebThreads),
      scan_pool_(limits::kScanThreads) {}

void Sessions::join() {
  read_pool_.join();
  write_pool_.join();
  web_pool_.join();
  scan_pool_.join();
  streams_.join_all();
}

asio::awaitable<bool> Sessions::read_request(
    beast::tcp_stream& stream, beast::flat_buffer& buffer, RequestParser& parser,
    std::chrono::steady_clock::time_point header_deadline) {
  parser.header_limit(limits::kHeaderBytes);
  parser.body_limit(limits::kBodyBytes);
  stream.expires_at(header_deadline);
  auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, use_tuple);
  if (!ec && refused_framing(parser)) ec = bhttp::error::bad_transfer_encoding;
  if (!ec && parser.get().version() >= 11 && !parser.is_done() &&
      iequals(parser.get()[bhttp::field::expect], "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    std::tie(ec, n) = co_await asio::async_write(
        stream, asio::buffer(kContinue.data(), kContinue.size()), use_tuple);
  }
  while (!ec && !parser.is_done()) {
    stream.expires_after(idle_time_);
    std::tie(ec, n) = co_await bhttp::async_read_some(stream, buffer, parser, use_tuple);
  }
  stream.expires_never();
  if (!ec) co_return true;
  if (auto reply = read_failure(ec)) {
    co_await write_reply(stream, *reply, false, false, 11);
    co_await drain(stream);
  }
  co_return false;
}

asio::awaitable<void> Sessions::drain(beast::tcp_stream& stream) {
  // Closing with unread input would reset the connection and could destroy the reply
  // before the client reads it; read the rest of what it sends for a moment first.
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.expires_after(limits::kDrainTime);
  std::array<char, 16384> sink;
  while (!ec) {
    std::size_t n = 0;
    std::tie(ec, n) = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
  }
}

asio::thread_pool* Sessions::pool_for(const http::Request& req, const http::Route* route) {
  if (route == nullptr) return nullptr;
  const bool reads = req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";
  switch (route->pool) {
    case http::Pool::Inline:
      return nullptr;
    case http::Pool::Web:
      return &web_pool_;
    case http::Pool::Lookup:
      return reads ? nullptr : &write_pool_;
    case http::Pool::Scan:
      return &scan_pool_;
    case http::Pool::Counter:
      break;
  }
  return reads ? &read_pool_ : &write_pool_;
}

asio::awaitable<http::Response> Sessions::handle(const http::Request& req) {
  const http::Route* route = app_.route(req);
  asio::thread_pool* pool = pool_for(req, route);
  http::Response res;
  // An if, not a conditional expression: GCC 12 destroys the temporaries of a co_await
  // inside one too early.
  if (pool == nullptr) {
    res = app_.loggedMux(req, route);
  } else if (pool == &scan_pool_) {
    res = co_await handle_scan(req, route);
  } else {
    res = co_await asio::co_spawn(
        *pool,
        [this, &req, route]() -> asio::awaitable<http::Response> {
          co_return app_.loggedMux(req, route);
        },
        asio::use_awaitable);
  }
  if (res.delay.count() > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, res.delay);
    co_await timer.async_wait(use_tuple);
  }
  co_return res;
}

// A request that may scan waits at most scan_wait_ for a scan thread; one that does not get
// one in time is answered with its route's busy reply and never runs. Whichever of the
// thread and the deadline comes first claims the request.
asio::awaitable<http::Response> Sessions::handle_scan(const http::Request& req,
                                                      const http::Route* route) {
  enum State { Queued, Running, Done, Abandoned };
  struct Ticket {
    explicit Ticket(asio::any_io_executor ex) : timer(std::move(ex)) {}
    std::atomic<int> state{Queued};
    asio::steady_timer timer;  // on the connection's strand, as is this coroutine
    http::Response res;
    std::exception_ptr failure;
  };
  auto ticket = std::make_shared<Ticket>(co_await asio::this_coro::executor);
  ticket->timer.expires_after(scan_wait_);
  asio::post(scan_pool_, [this, ticket, &req, route] {
    int queued = Queued;
    if (!ticket->state.compare_exchange_strong(queued, Running)) return;
    try {
      ticket->res = app_.loggedMux(req, route);
    } catch (...) {
      ticket->failure = std::current_exception();
    }
    ticket->state = Done;
    asio::post(ticket->timer.get_executor(), [ticket] { ticket->timer.cancel(); });
  });
  co_await ticket->timer.async_wait(use_tuple);
  int queued = Queued;
  if (ticket->state.compare_exchange_strong(queued, Abandoned)) {
    logf(">> SCAN QUEUE TIMEOUT: [{}] {} waited {} ms for a scan thread", req.method, req.path,
         scan_wait_.count());
    co_return app_.loggedMux(req, route, true);
  }
  // Running: the cancel that ends it is posted to this strand after Done is set, so a
  // wait begun before Done is seen is always cancelled.
  while (ticket->state != Done) {
    ticket->timer.expires_at(std::chrono::steady_clock::time_point::max());
    co_await ticket->timer.async_wait(use_tuple);
  }
  if (ticket->failure) std::rethrow_exception(ticket->failure);
  co_return std::move(ticket->res);
}

asio::awaitable<bool> Sessions::write_reply(beast::tcp_stream& stream, http::Response& res,
                                            bool head, bool keep_alive, unsigned version) {
  auto msg = reply_head<bhttp::string_body>(res, keep_alive, version);
  const bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
  if (!bodiless) {
    msg.content_length(res.body.size());
    if (!head) msg.body() = std::move(res.body);
  }
  auto [ec, n] = co_await bhttp::async_write(stream, msg, use_tuple);
  co_return !ec;
}

asio::awaitable<bool> Sessions::write_stream(beast::tcp_stream& stream, http::Response& res,
                                             bool head, bool keep_alive, unsigned version) {
  auto msg = reply_head<bhttp::empty_body>(res, keep_alive, version);
  msg.chunked(true);
  bhttp::response_serializer<bhttp::empty_body> serializer(msg);
  auto [ec, n] = co_await bhttp::async_write_header(stream, serializer, use_tuple);
  if (ec) co_return false;

  SocketEventStream events(stream.socket(), stopping_, head);
  auto work = std::move(res.stream);
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, &work, &events](auto done) {
        streams_.launch([&work, &events, done = std::move(done)]() mutable {
          try {
            work(events);
          } catch (const std::exception& e) {
            logf(">> HANDLER ERROR: event stream - {}", e.what());
          }
          auto executor = asio::get_associated_executor(done);
          asio::post(executor, std::move(done));
        });
      },
      asio::use_awaitable);
  if (head || !events.alive()) co_return false;
  std::tie(ec, n) = co_await asio::async_write(stream, bhttp::make_chunk_last(), use_tuple);
  co_return !ec;
}

asio::awaitable<void> Sessions::serve(std::shared_ptr<Connection> conn) {
  Registration registration(connections_, *conn);
  beast::tcp_stream& stream = conn->stream;
  beast::error_code ec;
  const std::string remote = remote_text(stream.socket().remote_endpoint(ec));
  if (ec) co_return;
  beast::flat_buffer buffer;
  // A new connection has the header time to send its first request's headers. Between
  // requests the client may stay silent for the idle time, then has the header time to
  // finish the request it starts.
  auto header_deadline = std::chrono::steady_clock::now() + header_time_;
  // Whatever a request makes throw (a reply header Beast cannot hold, a parser fault) ends
  // this connection alone.
  try {
    for (bool first = true;; first = false) {
      if (buffer.size() == 0) {
        // Waiting between requests, the connection may be closed to make room.
        if (first) {
          stream.expires_at(header_deadline);
        } else {
          connections_.wait(conn);
          stream.expires_after(idle_time_);
        }
        auto [rec, n] = co_await stream.async_read_some(buffer.prepare(4096), use_tuple);
        if (!connections_.begin(conn) || rec) break;
        buffer.commit(n);
      }
      if (!first) header_deadline = std::chrono::steady_clock::now() + header_time_;
      RequestParser parser;
      if (!co_await read_request(stream, buffer, parser, header_deadline)) break;
      if (!connections_.read(*conn)) break;
      Message& msg = parser.get();
      const bool head = msg.method() == bhttp::verb::head;
      const bool keep_alive = msg.keep_alive();
      const unsigned version = msg.version();

      auto req = to_request(msg, remote);
      if (!req) {
        http::Response bad = http::http_error(400, "400 Bad Request");
        co_await write_reply(stream, bad, false, false, version);
        break;
      }
      req->clerk_id = app_.signed_in(*req);
      http::Response res = co_await handle(*req);
      const bool ok = res.stream ? co_await write_stream(stream, res, head, keep_alive, version)
                                 : co_await write_reply(stream, res, head, keep_alive, version);
      if (!ok || !keep_alive || stopping_) break;
    }
  } catch (const std::exception& e) {
    logf(">> CONNECTION ERROR: Device [{}] - {}; connection closed", remote, e.what());
  } catch (...) {
    logf(">> CONNECTION ERROR: Device [{}] - unknown exception; connection closed", remote);
  }
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.close();
}

}  // namespace kv::server
