#pragma once
// The command line and the environment: what the server is told at start-up.
#include "common/config.hpp"

#include <functional>
#include <string>
#include <vector>

namespace kv::server {

// Reads one environment variable; nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

struct ParsedOptions {
  ServerConfig config;
  bool show_help = false;
  std::string error;  // set when the command line or environment is unusable
};

// Flags win over the environment; secrets come from the environment only.
ParsedOptions parse_options(const std::vector<std::string>& args, const EnvLookup& env);
std::string usage();

std::string default_root();
// Loopback, the private ranges and link-local, IPv4 and IPv6.
std::vector<std::string> default_trusted_networks();

// The executable's entry: flags and environment, then start and run. Exit status.
int run_main(int argc, char** argv);

}  // namespace kv::server
