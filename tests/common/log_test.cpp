/*
 * Tests log_line and logf by pointing file descriptor 2 at a temporary file, reading the lines
 * back and stripping the 20-character stamp that stamped checks: one line per call, whole lines
 * from six concurrent threads, and escaped control characters in formatted values.
 */
#include "common/log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kv {
namespace {

// Sends fd 2 to a file for the life of the object.
class StderrCapture {
 public:
  // The mkstemp file is reopened for appending and dup2'd onto fd 2; saved_ keeps the old stderr
  // for restore.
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
  // restore runs first, so later logging reaches the real stderr again.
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

// "YYYY/MM/DD HH:MM:SS " at the start of the line.
bool stamped(const std::string& line) {
  // Each 'd' position must be a digit and the rest must match exactly; the mask is the 20
  // characters the tests strip.
  const std::string mask = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < mask.size()) return false;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (mask[i] == 'd' ? !digit : line[i] != mask[i]) return false;
  }
  return true;
}

TEST(Log, OneStampedLinePerCall) {
  StderrCapture cap;
  log_line("SYSTEM ONLINE: Kelvane POS is running on port :6060");
  // A trailing line feed is not doubled: the expected text has no extra empty line.
  log_line(">> ENDS WITH LINE FEED\n");
  logf(">> PO FETCH ERROR: {} {}", "no such table: po_items", 42);
  log_line("");
  std::istringstream in(cap.text());
  std::vector<std::string> texts;
  for (std::string line; std::getline(in, line);) {
    ASSERT_TRUE(stamped(line)) << line;
    texts.push_back(line.substr(20));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "SYSTEM ONLINE: Kelvane POS is running on port :6060",
                       ">> ENDS WITH LINE FEED",
                       ">> PO FETCH ERROR: no such table: po_items 42",
                       "",
                   }));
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
    ASSERT_TRUE(stamped(line));
    std::string body = line.substr(20);
    // Each thread logs a single letter, so a mixed body would mean two lines interleaved.
    EXPECT_EQ(body, std::string(3000, body[0]));
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST(Log, ValuesCannotForgeLines) {
  StderrCapture cap;
  const std::string key = "k\n2026/12/15 05:00:00 SYSTEM ONLINE: FORGED LINE\n";
  // Only the format's own \n starts a line; \r, \t, \x01 and \n inside the values come out as
  // backslash escapes.
  logf(">> SQL ERROR: {} for {}\nQuery: {}", std::string_view("a\rb\tc\x01"), key, 7);
  EXPECT_EQ(cap.text().substr(20),
            ">> SQL ERROR: a\\rb\\tc\\x01 for k\\n2026/12/15 05:00:00 SYSTEM ONLINE: FORGED "
            "LINE\\n\nQuery: 7\n");
}

}  // namespace
}  // namespace kv
