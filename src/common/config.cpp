/*
 * Both paths join root and a fixed subpath with "/", whatever the platform's separator.
 */
#include "common/config.hpp"

namespace kv {

std::string ServerConfig::database_path() const {
  return root + "/PRM/KELVANE.db";
}

std::string ServerConfig::manuals_dir() const {
  return root + "/PRG/MANUALS";
}

}  // namespace kv
