// What the server refuses to read: oversized headers and bodies, and requests whose
// framing is ambiguous or broken.
#include "support/http_client.hpp"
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
      "POST /api/cntrl HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
      "Connection: close\r\n\r\n"
      "10\r\n{\"company_name\":\r\n6\r\n\"ACME\"\r\n1\r\n}\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 200);
  EXPECT_TRUE(server.db().scalar("SELECT value FROM system_config WHERE key = 'company_name'") ==
              "ACME");
  // The server lives on.
  EXPECT_EQ(server.get("/api/cntrl").status, 200);
}

// Beast's field container holds a name or value of at most 65,533 bytes and throws beyond,
// far inside the 1 MiB header limit.
TEST(Limits, FieldsBeyondWhatBeastHoldsAnswer431AndOnlyThatConnectionEnds) {
  TestServer server;
  std::string near_limit;  // 15 fields at the limit: 983 KB, within the header limit
  for (int i = 0; i < 15; ++i)
    near_limit += "X-Field-" + std::to_string(i) + ": " + std::string(65533, 'v') + "\r\n";
  struct Case {
    const char* name;
    std::string fields;
    int status;
  };
  const Case cases[] = {
      {"a value of 65,534 bytes", "Cookie: " + std::string(65534, 'a') + "\r\n", 431},
      {"a value of 70 KB", "Cookie: " + std::string(70000, 'a') + "\r\n", 431},
      {"a name of 64 KiB", std::string(65536, 'N') + ": x\r\n", 431},
      {"a value at the limit", "Cookie: " + std::string(65533, 'a') + "\r\n", 200},
      {"many fields near the limit", near_limit, 200},
      {"many fields near the limit, over the header limit", near_limit + near_limit, 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse r =
        server.raw("GET /api/cntrl HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.fields + "\r\n");
    EXPECT_EQ(r.status, c.status);
    if (c.status == 431) {
      EXPECT_EQ(r.body, "431 Request Header Fields Too Large\n");
    }
    // A new connection is served.
    EXPECT_EQ(server.get("/api/cntrl").status, 200);
  }
}

// A reply Beast cannot write (a redirect whose Location holds a 70 KB path) ends its own
// connection, logged once, and nothing else.
TEST(Limits, AnExceptionInAConnectionClosesItAlone) {
  TestServer server;
  HttpConnection other(server.port());
  EXPECT_EQ(other.get("/api/cntrl").status, 200);
  HttpConnection doomed(server.port());
  EXPECT_FALSE(doomed.try_request("GET", "//" + std::string(70000, 'a')));
  EXPECT_EQ(other.get("/api/cntrl").status, 200);
  EXPECT_EQ(server.get("/api/cntrl").status, 200);
  int logged = 0;
  for (const std::string& line : server.log_lines())
    logged += line.find(">> CONNECTION ERROR: Device [127.0.0.1:") != std::string::npos &&
              line.ends_with("field value too large; connection closed");
  EXPECT_EQ(logged, 1);
}

TEST(Limits, ExpectContinueIsAnswered) {
  TestServer server;
  const auto replies = server.raw_all(
      "POST /api/cntrl HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\n{}");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].status, 100);
  EXPECT_EQ(replies[1].status, 200);
}

}  // namespace
}  // namespace kv::test
