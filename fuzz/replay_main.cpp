// Runs each file named on the command line (or each file of a named directory) through
// LLVMFuzzerTestOneInput once: the corpus as a plain test, with no libFuzzer needed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ASAN 1
#endif
#endif
#ifdef KV_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      for (const auto& e : fs::recursive_directory_iterator(argv[i]))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s FILE_OR_DIR...\n", argv[0]);
    return 2;
  }
  // The server's log goes to fd 2: discard it, and keep this program's lines and the
  // sanitizers' reports on a copy of the original.
  const int out = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  if (out < 0 || null < 0 || ::dup2(null, 2) < 0) return 2;
  ::close(null);
#ifdef KV_ASAN
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(out)));
#endif
  FILE* report = ::fdopen(out, "w");
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (!in && !in.eof()) {
      std::fprintf(report, "cannot read %s\n", path.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(report, "replayed %zu inputs\n", files.size());
  std::fclose(report);
  return 0;
}
