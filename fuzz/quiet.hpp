#pragma once
// The server logs every request to standard error; a fuzzing run would spend its time
// there. libFuzzer's -close_fd_mask=2 discards it and keeps libFuzzer's own output and the
// sanitizers' reports.
#include <cstring>
#include <vector>

namespace kv::fuzz {

// Called from LLVMFuzzerInitialize, which runs before libFuzzer reads its flags: adds
// -close_fd_mask=2 unless the command line sets the mask itself.
inline void quiet_log_under_libfuzzer(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-close_fd_mask=", 15) == 0) return;
  static std::vector<char*> args;
  static char flag[] = "-close_fd_mask=2";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, flag);
  args.push_back(nullptr);
  *argv = args.data();
  *argc += 1;
}

}  // namespace kv::fuzz
