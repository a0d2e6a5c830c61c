// The HTTP/1.1 server: Beast over Asio, one coroutine per connection. Handlers run on
// worker pools because database calls block; event streams run on threads of their own.
#include "server/server.hpp"

#include "common/log.hpp"
#include "common/text.hpp"
#include "server/app.hpp"
#include "server/limits.hpp"
#include "server/mux.hpp"
#include "server/parsed_request.hpp"
#include "server/static_files.hpp"

#include <boost/asio.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <atomic>
#include <ctime>
#include <list>
#include <mutex>
#include <thread>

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

// Writes one event chunk straight to the socket from the stream's own thread; the
// connection's coroutine waits meanwhile, so nothing else touches the socket.
class SocketEventStream : public http::EventStream {
 public:
  SocketEventStream(tcp::socket& socket, const std::atomic<bool>& stopping, bool discard)
      : socket_(socket), stopping_(stopping), discard_(discard) {}

  bool send(std::string_view data) override {
    if (!alive_ || stopping_) return false;
    if (discard_ || data.empty()) return true;  // an empty chunk would end the body
    beast::error_code ec;
    asio::write(socket_, bhttp::make_chunk(asio::buffer(data.data(), data.size())), ec);
    alive_ = !ec;
    return alive_;
  }
  bool alive() const { return alive_ && !stopping_; }

 private:
  tcp::socket& socket_;
  const std::atomic<bool>& stopping_;
  bool discard_;
  bool alive_ = true;
};

// The threads event streams run on, joined when the server goes.
class StreamThreads {
 public:
  ~StreamThreads() { join_all(); }

  template <class F>
  void launch(F work) {
    std::lock_guard lock(mutex_);
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([work = std::move(work), done]() mutable {
                          work();
                          *done = true;
                        }),
                        done});
  }

  void join_all() {
    std::list<Entry> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (Entry& e : all) e.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap() {
    threads_.remove_if([](Entry& e) {
      if (!*e.done) return false;
      e.thread.join();
      return true;
    });
  }
  std::mutex mutex_;
  std::list<Entry> threads_;
};

// One client connection. Its socket and timer live on a strand of their own, so the
// timer that closes an idle socket never runs beside the coroutine using it.
struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  // Guarded by the table's mutex.
  enum class State { busy, idle, header };
  State state = State::busy;
  std::chrono::steady_clock::time_point since;  // of the present idle wait or header
  bool closing = false;                         // chosen to make room
  std::list<std::weak_ptr<Connection>>::iterator place;
};

// The live connections, counted against the cap that the descriptor limit allows. At the
// cap one connection is closed to admit a new client: the one idle longest between
// requests, else the one that has been sending a request's headers longest, but never one
// that began them a moment ago. So neither idle connections nor headers trickled in slowly,
// however many one client opens, lock new clients out, and a new client's first request is
// always read.
class ConnectionTable {
 public:
  void set_cap(std::size_t cap) {
    std::lock_guard lock(mutex_);
    cap_ = cap;
  }
  // A connection accepted after make_room() said there was room; its first request's
  // headers are awaited from now.
  void add(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex_);
    ++live_;
    enter(*c, c, Connection::State::header);
  }
  void remove(Connection& c) {
    std::lock_guard lock(mutex_);
    --live_;
    if (c.closing) --closing_;
    leave(c);
  }
  // The connection waits for the first byte of its next request.
  void wait(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex_);
    if (!c->closing) enter(*c, c, Connection::State::idle);
  }
  // The next request has begun to arrive; false when the connection was chosen to make
  // room.
  bool begin(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mutex_);
    if (c->state == Connection::State::idle) enter(*c, c, Connection::State::header);
    return !c->closing;
  }
  // The request is read whole: the connection is at work until it waits again.
  bool read(Connection& c) {
    std::lock_guard lock(mutex_);
    leave(c);
    return !c.closing;
  }
  // Room for one more connection; false when no connection can give way.
  bool make_room() {
    {
      std::lock_guard lock(mutex_);
      if (live_ - closing_ < cap_) return true;
    }
    return close_one();
  }
  // Closes the longest idle connection, else the oldest header older than the grace;
  // false if there is none.
  bool close_one() {
    std::shared_ptr<Connection> victim;
    {
      std::lock_guard lock(mutex_);
      victim = oldest(idle_, std::chrono::steady_clock::time_point::max());
      if (!victim) victim = oldest(headers_, std::chrono::steady_clock::now() - kHeaderGrace);
      if (!victim) return false;
      leave(*victim);
      victim->closing = true;
      ++closing_;
    }
    // On the connection's strand: its coroutine wakes with the read aborted and ends.
    asio::post(victim->stream.get_executor(), [victim] { victim->stream.close(); });
    return true;
  }

 private:
  using List = std::list<std::weak_ptr<Connection>>;
  // A client that has just connected or begun a request is given this long to send it
  // before it may be closed for another.
  static constexpr std::chrono::milliseconds kHeaderGrace{1000};

  List* list_of(Connection::State state) {
    switch (state) {
      case Connection::State::idle:
        return &idle_;
      case Connection::State::header:
        return &headers_;
      case Connection::State::busy:
        break;
    }
    return nullptr;
  }
  void leave(Connection& c) {
    if (List* list = list_of(c.state)) list->erase(c.place);
    c.state = Connection::State::busy;
  }
  void enter(Connection& c, const std::shared_ptr<Connection>& self, Connection::State state) {
    leave(c);
    c.state = state;
    c.since = std::chrono::steady_clock::now();
    List* list = list_of(state);
    c.place = list->insert(list->end(), self);
  }
  // The front of a list (the longest in its state) when it entered before `before`;
  // entries of connections already gone are dropped.
  std::shared_ptr<Connection> oldest(List& list, std::chrono::steady_clock::time_point before) {
    while (!list.empty()) {
      std::shared_ptr<Connection> c = list.front().lock();
      if (c) return c->since < before ? c : nullptr;
      list.pop_front();
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::size_t cap_ = 0;
  std::size_t live_ = 0;
  std::size_t closing_ = 0;
  List idle_;     // in the order they began to wait
  List headers_;  // in the order their requests began
};

// Takes a connection off the table when its coroutine ends.
class Registration {
 public:
  Registration(ConnectionTable& table, Connection& c) : table_(table), c_(c) {}
  ~Registration() { table_.remove(c_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  ConnectionTable& table_;
  Connection& c_;
};

// Raises the soft descriptor limit to the hard one. Returns the limit in force and
// sets `before` to the one found.
rlim_t raise_descriptor_limit(rlim_t& before) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) rl.rlim_cur = rl.rlim_max = 1024;  // Linux's default
  before = rl.rlim_cur;
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
  }
  return rl.rlim_cur;
}

}  // namespace

struct Server::Impl {
  ServerConfig config;
  std::function<void(http::Router&)> extra_routes;
  std::unique_ptr<App> app;
  ConnectionTable connections;  // outlives the coroutines that io holds
  asio::io_context io{limits::kIoThreads};
  // Requests that may write wait for the write lane on threads of their own, so reads
  // never queue behind a line of writers; the public web store has its own, so a crowd of
  // shoppers never queues the counter.
  asio::thread_pool read_pool{limits::kWorkerThreads};
  asio::thread_pool write_pool{limits::kWorkerThreads};
  asio::thread_pool web_pool{limits::kWebThreads};
  // Reads that may scan a whole table queue here, bounded, apart from everything else.
  asio::thread_pool scan_pool{limits::kScanThreads};
  StreamThreads streams;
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
  asio::awaitable<void> serve_connection(std::shared_ptr<Connection> conn);
  asio::awaitable<bool> read_request(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                     RequestParser& parser,
                                     std::chrono::steady_clock::time_point header_deadline);
  asio::awaitable<void> drain(beast::tcp_stream& stream);
  // The pool the request's route names; nullptr for work served on the connection's own
  // thread (files, redirects, 404s).
  asio::thread_pool* pool_for(const http::Request& req);
  asio::awaitable<http::Response> handle(const http::Request& req);
  asio::awaitable<http::Response> handle_scan(const http::Request& req);
  asio::awaitable<bool> write_reply(beast::tcp_stream& stream, http::Response& res, bool head,
                                    bool keep_alive, unsigned version);
  asio::awaitable<bool> write_stream(beast::tcp_stream& stream, http::Response& res, bool head,
                                     bool keep_alive, unsigned version);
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
      asio::co_spawn(strand, serve_connection(std::move(conn)), asio::detached);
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

asio::awaitable<bool> Server::Impl::read_request(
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
    stream.expires_after(idle_time);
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

asio::awaitable<void> Server::Impl::drain(beast::tcp_stream& stream) {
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

asio::thread_pool* Server::Impl::pool_for(const http::Request& req) {
  const bool reads = req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";
  switch (app->lane_for(req)) {
    case http::Lane::Inline:
      return nullptr;
    case http::Lane::Web:
      return &web_pool;
    case http::Lane::Lookup:
      return reads ? nullptr : &write_pool;
    case http::Lane::Scan:
      return &scan_pool;
    case http::Lane::Counter:
      break;
  }
  return reads ? &read_pool : &write_pool;
}

asio::awaitable<http::Response> Server::Impl::handle(const http::Request& req) {
  asio::thread_pool* pool = pool_for(req);
  http::Response res;
  // An if, not a conditional expression: GCC 12 destroys the temporaries of a co_await
  // inside one too early.
  if (pool == nullptr) {
    res = app->handle(req);
  } else if (pool == &scan_pool) {
    res = co_await handle_scan(req);
  } else {
    res = co_await asio::co_spawn(
        *pool, [this, &req]() -> asio::awaitable<http::Response> { co_return app->handle(req); },
        asio::use_awaitable);
  }
  if (res.delay.count() > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, res.delay);
    co_await timer.async_wait(use_tuple);
  }
  co_return res;
}

// A request that may scan waits at most scan_wait for a scan thread; one that does not get
// one in time is answered with its route's busy reply and never runs. Whichever of the
// thread and the deadline comes first claims the request.
asio::awaitable<http::Response> Server::Impl::handle_scan(const http::Request& req) {
  enum State { Queued, Running, Done, Abandoned };
  struct Ticket {
    explicit Ticket(asio::any_io_executor ex) : timer(std::move(ex)) {}
    std::atomic<int> state{Queued};
    asio::steady_timer timer;  // on the connection's strand, as is this coroutine
    http::Response res;
    std::exception_ptr failure;
  };
  auto ticket = std::make_shared<Ticket>(co_await asio::this_coro::executor);
  ticket->timer.expires_after(scan_wait);
  asio::post(scan_pool, [this, ticket, &req] {
    int queued = Queued;
    if (!ticket->state.compare_exchange_strong(queued, Running)) return;
    try {
      ticket->res = app->handle(req);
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
         scan_wait.count());
    co_return app->handle(req, true);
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

asio::awaitable<bool> Server::Impl::write_reply(beast::tcp_stream& stream, http::Response& res,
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

asio::awaitable<bool> Server::Impl::write_stream(beast::tcp_stream& stream, http::Response& res,
                                                 bool head, bool keep_alive, unsigned version) {
  auto msg = reply_head<bhttp::empty_body>(res, keep_alive, version);
  msg.chunked(true);
  bhttp::response_serializer<bhttp::empty_body> serializer(msg);
  auto [ec, n] = co_await bhttp::async_write_header(stream, serializer, use_tuple);
  if (ec) co_return false;

  SocketEventStream events(stream.socket(), stopping, head);
  auto work = std::move(res.stream);
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, &work, &events](auto done) {
        streams.launch([&work, &events, done = std::move(done)]() mutable {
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

asio::awaitable<void> Server::Impl::serve_connection(std::shared_ptr<Connection> conn) {
  Registration registration(connections, *conn);
  beast::tcp_stream& stream = conn->stream;
  beast::error_code ec;
  const std::string remote = remote_text(stream.socket().remote_endpoint(ec));
  if (ec) co_return;
  beast::flat_buffer buffer;
  // A new connection has the header time to send its first request's headers. Between
  // requests the client may stay silent for the idle time, then has the header time to
  // finish the request it starts.
  auto header_deadline = std::chrono::steady_clock::now() + header_time;
  // Whatever a request makes throw (a reply header Beast cannot hold, a parser fault) ends
  // this connection alone.
  try {
    for (bool first = true;; first = false) {
      if (buffer.size() == 0) {
        // Waiting between requests, the connection may be closed to make room.
        if (first) {
          stream.expires_at(header_deadline);
        } else {
          connections.wait(conn);
          stream.expires_after(idle_time);
        }
        auto [rec, n] = co_await stream.async_read_some(buffer.prepare(4096), use_tuple);
        if (!connections.begin(conn) || rec) break;
        buffer.commit(n);
      }
      if (!first) header_deadline = std::chrono::steady_clock::now() + header_time;
      RequestParser parser;
      if (!co_await read_request(stream, buffer, parser, header_deadline)) break;
      if (!connections.read(*conn)) break;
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
      http::Response res = co_await handle(*req);
      const bool ok = res.stream ? co_await write_stream(stream, res, head, keep_alive, version)
                                 : co_await write_reply(stream, res, head, keep_alive, version);
      if (!ok || !keep_alive || stopping) break;
    }
  } catch (const std::exception& e) {
    logf(">> CONNECTION ERROR: Device [{}] - {}; connection closed", remote, e.what());
  } catch (...) {
    logf(">> CONNECTION ERROR: Device [{}] - unknown exception; connection closed", remote);
  }
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.close();
}

Server::Server(ServerConfig config, std::function<void(http::Router&)> extra_routes)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(extra_routes))) {}

Server::~Server() {
  stop();
  impl_->read_pool.join();
  impl_->write_pool.join();
  impl_->web_pool.join();
  impl_->scan_pool.join();
  impl_->streams.join_all();
}

bool Server::start() {
  rlim_t before = 0;
  const rlim_t limit = raise_descriptor_limit(before);
  const std::size_t cap = limits::connection_cap(limit);
  impl_->connections.set_cap(cap);
  if (limit > before)
    logf("File descriptor limit {} (raised from {}): up to {} connections at once", limit, before,
         cap);
  else
    logf("File descriptor limit {}: up to {} connections at once", limit, cap);
  impl_->app = App::start(impl_->config, impl_->extra_routes);
  if (!impl_->app) return false;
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
