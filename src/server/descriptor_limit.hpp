#pragma once
// The process's open-file limit, raised as far as the system lets it go.
#include <cstdint>

namespace kv::server {

struct DescriptorLimit {
  std::uint64_t before = 0;  // the soft limit found
  std::uint64_t now = 0;     // the limit in force
};

// Raises the soft descriptor limit to the hard one.
DescriptorLimit raise_descriptor_limit();

}  // namespace kv::server
