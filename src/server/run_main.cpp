/*
 * The entry skips argv[0] and reads the environment through std::getenv. It returns 0 for help or
 * a clean run, 2 with usage on stderr for bad options, and 1 when start-up or serving fails.
 */
#include "server/options.hpp"
#include "server/server.hpp"

#include <cstdio>
#include <cstdlib>

namespace kv::server {

int run_main(int argc, char** argv) {
  // With argc of 0 the argument list is simply empty.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedOptions options =
      parse_options(args, [](const char* name) { return std::getenv(name); });
  if (options.show_help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "kelvane-server: %s\n\n%s", options.error.c_str(), usage().c_str());
    return 2;
  }
  Server server(options.config);
  // run is reached only if start succeeded.
  if (!server.start() || !server.run()) return 1;
  return 0;
}

}  // namespace kv::server
