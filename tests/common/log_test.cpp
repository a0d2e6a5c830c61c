#include "common/log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace kv {
namespace {

// Sends fd 2 to a file for the life of the object.
class StderrCapture {
 public:
  StderrCapture() {
    char name[] = "/tmp/kv_log_test_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    ::close(fd);
    fd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
    saved_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() {
    restore();
    std::remove(path_.c_str());
  }
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
  }
  std::string path_;
  int saved_ = -1;
};

TEST(Log, OneStampedLinePerCall) {
  StderrCapture cap;
  log_line("SYSTEM ONLINE: Kelvane POS is running on port :6060");
  log_line(">> ENDS WITH LINE FEED\n");
  logf(">> PO FETCH ERROR: {} {}", "no such table: po_items", 42);
  log_line("");
  std::string out = cap.text();
  std::regex want(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d SYSTEM ONLINE: Kelvane POS is running on port :6060
\d{4}/\d\d/\d\d \d\d:\d\d:\d\d >> ENDS WITH LINE FEED
\d{4}/\d\d/\d\d \d\d:\d\d:\d\d >> PO FETCH ERROR: no such table: po_items 42
\d{4}/\d\d/\d\d \d\d:\d\d:\d\d 
)");
  EXPECT_TRUE(std::regex_match(out, want)) << out;
}

TEST(Log, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 6;
  constexpr int kLines = 200;
  StderrCapture cap;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      std::string body(3000, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) log_line(body);
    });
  }
  for (auto& th : threads) th.join();

  std::istringstream in(cap.text());
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_EQ(line.size(), 20u + 3000u);
    std::string body = line.substr(20);
    EXPECT_EQ(body, std::string(3000, body[0]));
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace kv
