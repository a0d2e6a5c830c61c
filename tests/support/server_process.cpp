/*
 * Starts the server executable in a child process on port 0, with stdout and stderr sent to a log
 * file, and learns the chosen port by polling that log for the online line. The constructor polls
 * up to 1200 times at 50 ms, about a minute, and stops early when the child exits. Without a port,
 * it kills the child and throws with the log. kill9 and the destructor send SIGKILL and reap the
 * child; setting pid_ to -1 makes a second call do nothing.
 */
#include "support/server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kv::test {

ServerProcess::ServerProcess(const std::string& exe, const std::string& root, std::string log)
    : log_(std::move(log)) {
  std::vector<std::string> args = {exe, "--port=0", "--root=" + root, "--web-root=" + root};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {  // only async-signal-safe calls until exec
    const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed log setup exits with 126 and a failed exec with 127; _exit skips the parent's
    // atexit handlers and stream flushes in the child.
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
    ::close_range(3, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid_ < 0) throw std::runtime_error("fork failed");
  const std::string online = "SYSTEM ONLINE: Kelvane POS is running on port :";
  for (int i = 0; i < 1200 && port_ == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string text = this->log();
    if (auto at = text.find(online); at != std::string::npos)
      port_ = std::atoi(text.c_str() + at + online.size());
    else if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
      break;
  }
  if (port_ == 0) {
    kill9();
    throw std::runtime_error("the server did not come online:\n" + this->log());
  }
}

ServerProcess::~ServerProcess() {
  kill9();
}

void ServerProcess::kill9() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string ServerProcess::log() const {
  std::ifstream in(log_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kv::test
