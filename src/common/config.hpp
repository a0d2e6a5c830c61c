#pragma once
// Settings of the server itself (outside the database), fixed at start-up.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct ServerConfig {
  int port = 6060;
  std::string root;                           // data root: ROOT/PRM/KELVANE.db, ROOT/PRG/MANUALS
  std::string web_root;                       // the counter pages
  std::vector<std::string> trusted_networks;  // CIDR texts
  // Reverse proxies whose X-Forwarded-For names the client (CIDR texts; none by default).
  std::vector<std::string> trusted_proxies;
  // Host names a counter API request may be sent to besides IP literals, localhost and
  // this machine's own name (KELVANE_HOSTS).
  std::vector<std::string> hosts;
  // KELVANE_WEB_SESSIONS: the web store's customer routes need a login token unless off.
  bool web_sessions_required = true;
  // KELVANE_OPERATOR_SESSIONS=required: the counter's destructive routes need an operator
  // login token. =off (waived): no route needs one, clerk accounts or not. Unset (both
  // false): every counter write needs a signed-in clerk once the store has clerk accounts.
  bool operator_sessions_required = false;
  bool operator_sessions_waived = false;
  // KELVANE_REPLICATED=1: Litestream replicates the database and checkpoints its log.
  bool replicated = false;
  // KELVANE_LITESTREAM_CONFIG: the server runs Litestream with this configuration as its
  // own child, watches that the replica keeps up and restarts it when it does not.
  // Implies `replicated`.
  std::string litestream_config;
  // KELVANE_LITESTREAM: the Litestream program (found on the PATH unless it names a path).
  std::string litestream = "litestream";
  // Secrets: from the environment only, never logged.
  std::optional<std::string> operator_id;        // KELVANE_OPERATOR_ID
  std::optional<std::string> operator_password;  // KELVANE_OPERATOR_PASSWORD
  std::optional<std::string> default_web_pin;    // KELVANE_DEFAULT_WEB_PIN
  // Tests only: shorter client time limits, so that timeouts fire within seconds. Zero
  // keeps the server's own (60 s to send the headers, 120 s idle).
  std::chrono::milliseconds test_header_time{0};
  std::chrono::milliseconds test_idle_time{0};
  // Tests only: how long a request that may scan waits for a scan thread (zero: 30 s).
  std::chrono::milliseconds test_scan_wait{0};

  std::string database_path() const;  // ROOT/PRM/KELVANE.db
  std::string manuals_dir() const;    // ROOT/PRG/MANUALS
};

}  // namespace kv
