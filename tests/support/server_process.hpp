#pragma once
// The built server in a process of its own over a data root, for tests that kill it as a
// power cut would (SIGKILL) and look at what it left on disk.
#include <sys/types.h>

#include <string>

namespace kv::test {

class ServerProcess {
 public:
  // Starts `exe` on an ephemeral port over `root` (which holds PRM/), its standard error
  // in `log`, and waits until it is online; throws when it does not come online.
  ServerProcess(const std::string& exe, const std::string& root, std::string log);
  ~ServerProcess();  // kills it if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  // SIGKILL, and waits for the process to end.
  void kill9();
  std::string log() const;

 private:
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kv::test
