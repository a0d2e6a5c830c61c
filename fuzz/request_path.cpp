// Bytes as a client sends them -> Beast's request parser (the server's limits) -> Request
// -> the root handler over a throwaway data root. Up to a few pipelined requests per input.
#include "fuzz/quiet.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "server/app.hpp"
#include "server/limits.hpp"
#include "server/parsed_request.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

namespace bhttp = boost::beast::http;
namespace fs = std::filesystem;

// The data root lives for the process; on tmpfs when there is one, since handlers commit.
class Fixture {
 public:
  Fixture() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/kv-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base_ = pattern;
    kv::ServerConfig config;
    config.root = base_ + "/root";
    config.web_root = base_ + "/web";
    fs::create_directories(config.root + "/PRM");
    fs::create_directories(config.root + "/PRG/MANUALS");
    fs::create_directories(config.web_root);
    app_ = kv::server::App::start(config);
    if (!app_) std::abort();
  }
  ~Fixture() {
    app_.reset();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  const kv::server::App& app() const { return *app_; }

 private:
  std::string base_;
  std::unique_ptr<kv::server::App> app_;
};

// Parses one request off the front of `in`. False when no whole request could be read.
bool parse_one(std::string_view& in, kv::server::RequestParser& parser) {
  parser.header_limit(kv::server::limits::kHeaderBytes);
  parser.body_limit(kv::server::limits::kBodyBytes);
  parser.eager(true);
  boost::beast::error_code ec;
  while (!parser.is_done()) {
    if (in.empty()) {
      parser.put_eof(ec);
      return !ec && parser.is_done();
    }
    const std::size_t n = parser.put(boost::asio::buffer(in.data(), in.size()), ec);
    in.remove_prefix(n);
    if (ec == bhttp::error::need_more) {
      if (in.empty()) continue;
      return false;
    }
    if (ec) return false;
    if (parser.is_header_done() && kv::server::refused_framing(parser)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kv::fuzz::quiet_log_under_libfuzzer(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < 4 && !in.empty(); ++i) {
    kv::server::RequestParser parser;
    if (!parse_one(in, parser)) break;
    const bool keep_alive = parser.get().keep_alive();
    auto req = kv::server::to_request(parser.get(), "127.0.0.1:50000");
    if (!req) break;
    // An event stream's body is not run: the only ones copy the data tree to or from a
    // path the request names, which would write outside this sandbox.
    fixture.app().loggedMux(*req);
    if (!keep_alive) break;
  }
  return 0;
}
