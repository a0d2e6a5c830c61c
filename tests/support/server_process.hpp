#pragma once
// The real executable in a process of its own over a data root, as a machine starts it:
// with the descriptor limits a low `ulimit -n` gives, or killed as a power cut kills it
// and started again over the same root.
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv::test {

class ServerProcess {
 public:
  // Over a fresh data root, under descriptor limits (soft, hard).
  ServerProcess(rlim_t soft, rlim_t hard) : ServerProcess(std::string(), rlimit{soft, hard}) {}
  // Over `root` (made when missing), which outlives the process; the log beside it.
  explicit ServerProcess(std::string root, std::optional<rlimit> limits = std::nullopt)
      : root_(root.empty() ? dir_.path() + "/root" : std::move(root)) {
    using namespace std::chrono_literals;
    std::filesystem::create_directories(root_ + "/PRM");
    std::filesystem::create_directories(root_ + "/PRG/MANUALS");
    log_ = dir_.path() + "/server.log";
    std::vector<std::string> args = {KV_SERVER_EXE, "--port=0", "--root=" + root_,
                                     "--web-root=" + dir_.path()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {  // only async-signal-safe calls until exec
      const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0 || (limits && ::setrlimit(RLIMIT_NOFILE, &*limits) != 0))
        ::_exit(126);
      ::close_range(3, ~0U, 0);  // the test's descriptors are not the server's
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    const std::string online = "SYSTEM ONLINE: Kelvane POS is running on port :";
    for (int i = 0; i < 600 && port_ == 0; ++i) {
      std::this_thread::sleep_for(50ms);
      const std::string text = log();
      if (auto at = text.find(online); at != std::string::npos)
        port_ = std::atoi(text.c_str() + at + online.size());
    }
    if (port_ == 0) throw std::runtime_error("the server did not come online:\n" + log());
  }
  ~ServerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  const std::string& root() const { return root_; }
  bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string log() const {
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // SIGKILL, as a power cut or the OOM killer ends it: no shutdown of any kind.
  void kill9() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  TempDir dir_;
  std::string root_;
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kv::test
