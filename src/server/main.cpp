#include "server/options.hpp"

int main(int argc, char** argv) {
  return kv::server::run_main(argc, argv);
}
