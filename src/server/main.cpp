// The server process's entry: options, then serving until it ends.
#include "server/options.hpp"

int main(int argc, char** argv) {
  return kv::server::run_main(argc, argv);
}
