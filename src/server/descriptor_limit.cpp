// Raising the open-file limit at start-up.
#include "server/descriptor_limit.hpp"

#include <sys/resource.h>

namespace kv::server {

DescriptorLimit raise_descriptor_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) rl.rlim_cur = rl.rlim_max = 1024;  // Linux's default
  DescriptorLimit limit{rl.rlim_cur, rl.rlim_cur};
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.now = raised.rlim_cur;
  }
  return limit;
}

}  // namespace kv::server
