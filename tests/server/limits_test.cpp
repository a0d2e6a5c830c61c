// What the server refuses to read: oversized headers and bodies, and requests whose
// framing is ambiguous or broken.
#include "support/test_server.hpp"

#include <gtest/gtest.h>

namespace kv::test {
namespace {

TEST(Limits, OversizedAndMalformedRequests) {
  TestServer server;
  const std::string big_header =
      "GET /facet HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string((1 << 20) + 10, 'a') + "\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"header over 1 MiB", big_header, 431},
      {"declared body over 16 MiB",
       "POST /api/cntrl HTTP/1.1\r\nHost: x\r\nContent-Length: 16777217\r\n\r\n", 413},
      {"Content-Length with Transfer-Encoding",
       "POST /api/cntrl HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400},
      {"Transfer-Encoding with Content-Length",
       "POST /api/cntrl HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
       "Content-Length: 5\r\n\r\n0\r\n\r\n",
       400},
      {"a transfer coding other than chunked, with Content-Length",
       "POST /api/cntrl HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n"
       "Content-Length: 2\r\n\r\n{}",
       400},
      // Without the refusal the body would be read as a second request.
      {"a transfer coding other than chunked alone",
       "POST /facet HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n"
       "GET /api/scandb HTTP/1.1\r\nHost: x\r\n\r\n",
       400},
      {"two different Content-Lengths",
       "POST /api/cntrl HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
       400},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400},
      {"broken escape in the path", "GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse r = server.raw(c.bytes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Connection"), "close");
  }
  // A body just within the limit is read, and a chunked body as well.
  const std::string settings = R"({"company_name": ")" + std::string(1 << 20, 'x') + "\"}";
  EXPECT_EQ(server.post("/api/cntrl", settings).status, 200);
  const HttpResponse chunked = server.raw(
      "POST /api/cntrl HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n"
      "10\r\n{\"company_name\":\r\n6\r\n\"ACME\"\r\n1\r\n}\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 200);
  EXPECT_TRUE(server.db().scalar("SELECT value FROM system_config WHERE key = 'company_name'") ==
              "ACME");
  // The server lives on.
  EXPECT_EQ(server.get("/api/cntrl").status, 200);
}

TEST(Limits, ExpectContinueIsAnswered) {
  TestServer server;
  const auto replies = server.raw_all(
      "POST /api/cntrl HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\n{}");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].status, 100);
  EXPECT_EQ(replies[1].status, 200);
}

}  // namespace
}  // namespace kv::test
