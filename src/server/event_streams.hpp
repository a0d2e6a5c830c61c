#pragma once
// Server-sent event streams: the writer a streaming handler sends through, and the threads
// the streams run on.
#include "http/response.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace kv::server {

// Writes one event chunk straight to the socket from the stream's own thread; the
// connection's coroutine waits meanwhile, so nothing else touches the socket.
class SocketEventStream : public http::EventStream {
 public:
  SocketEventStream(boost::asio::ip::tcp::socket& socket, const std::atomic<bool>& stopping,
                    bool discard)
      : socket_(socket), stopping_(stopping), discard_(discard) {}

  bool send(std::string_view data) override {
    if (!alive_ || stopping_) return false;
    if (discard_ || data.empty()) return true;  // an empty chunk would end the body
    boost::system::error_code ec;
    boost::asio::write(
        socket_, boost::beast::http::make_chunk(boost::asio::buffer(data.data(), data.size())), ec);
    alive_ = !ec;
    return alive_;
  }
  bool alive() const { return alive_ && !stopping_; }

 private:
  boost::asio::ip::tcp::socket& socket_;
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

}  // namespace kv::server
