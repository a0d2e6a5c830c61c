// A small blocking HTTP/1.1 client over a real socket: enough to read one reply with a
// Content-Length, a chunked body, or a body that ends with the connection.
#include "http_client.hpp"

#include "common/text.hpp"
#include "socket.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>

namespace kv::test {

namespace {

// Takes the leading run of digits in `base` and ignores what follows, so "1a\r" in base 16 gives
// 26 and "12 ; ext" gives 12. No digit at all, or a value past size_t, gives nullopt.
std::optional<std::size_t> parse_size(std::string_view text, int base) {
  std::size_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  return v;
}

// Decodes a chunked body from `data`; nullopt while it is incomplete.
std::optional<std::string> dechunk(std::string_view data, std::size_t& used) {
  const std::size_t total = data.size();
  std::string body;
  while (true) {
    // Each chunk is a hex size line, then its bytes, then CRLF; a size of 0 ends the body.
    const auto eol = data.find("\r\n");
    if (eol == std::string_view::npos) return std::nullopt;
    auto size = parse_size(data.substr(0, eol), 16);
    if (!size) return std::nullopt;
    data.remove_prefix(eol + 2);
    if (*size == 0) {
      const auto end = data.find("\r\n");  // no trailers are sent
      if (end == std::string_view::npos) return std::nullopt;
      // used counts from the start of the original view: the bytes consumed so far plus the empty
      // line after the last chunk. For "3\r\nabc\r\n0\r\n\r\n" (15 bytes), 2 bytes remain after
      // "0\r\n", end is 0, and used is 15 - 2 + 0 + 2 = 15.
      used = total - data.size() + end + 2;
      return body;
    }
    // When a chunk's bytes or its trailing two bytes have not all arrived, more must be read;
    // those two bytes are skipped without being checked.
    if (data.size() < *size + 2) return std::nullopt;
    body.append(data.substr(0, *size));
    data.remove_prefix(*size + 2);
  }
}

// Parses one reply from `data` when it is complete (or the stream has ended); `used`
// is how many bytes it took.
std::optional<HttpResponse> parse_reply(std::string_view data, bool head_request, bool ended,
                                        bool keep_interim, std::size_t& used) {
  const std::size_t total = data.size();
  while (true) {
    // Nothing is parsed until the blank line after the headers has arrived.
    const auto end = data.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    HttpResponse r;
    std::string_view head = data.substr(0, end);
    const auto first_eol = head.find("\r\n");
    const std::string_view status_line = head.substr(0, first_eol);
    const auto sp = status_line.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    // The status is the three characters after the first space; a status that is not numeric
    // becomes 0 and falls through to the body rules below.
    r.status = static_cast<int>(parse_size(status_line.substr(sp + 1, 3), 10).value_or(0));
    head = first_eol == std::string_view::npos ? std::string_view{} : head.substr(first_eol + 2);
    while (!head.empty()) {
      const auto eol = head.find("\r\n");
      const std::string_view line = head.substr(0, eol);
      const auto colon = line.find(':');
      if (colon != std::string_view::npos)
        r.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
      if (eol == std::string_view::npos) break;
      head.remove_prefix(eol + 2);
    }
    std::string_view rest = data.substr(end + 4);
    // With keep_interim, a 1xx reply is returned on its own. Otherwise the loop parses the next
    // head from the bytes after it, and because used is later taken from total, the skipped
    // interim bytes are counted as used.
    if (r.status >= 100 && r.status < 200) {  // an interim reply; the real one follows
      if (keep_interim) {
        used = total - rest.size();
        return r;
      }
      data = rest;
      continue;
    }
    // HEAD replies and 204 or 304 replies carry no body whatever their headers say, so used stops
    // at the blank line.
    if (head_request || r.status == 204 || r.status == 304) {
      used = total - rest.size();
      return r;
    }
    // Chunked framing is checked before Content-Length, so a reply that has both is read as
    // chunked.
    if (iequals(r.header("Transfer-Encoding"), "chunked")) {
      std::size_t chunked_size = 0;
      auto body = dechunk(rest, chunked_size);
      if (!body) return std::nullopt;
      r.body = std::move(*body);
      used = total - rest.size() + chunked_size;
      return r;
    }
    if (auto length = parse_size(r.header("Content-Length"), 10)) {
      if (rest.size() < *length) return std::nullopt;
      r.body = std::string(rest.substr(0, *length));
      used = total - rest.size() + *length;
      return r;
    }
    // With neither framing header, the body runs to the end of the stream, so only an ended stream
    // completes it.
    if (!ended) return std::nullopt;
    r.body = std::string(rest);
    used = total;
    return r;
  }
}

}  // namespace

// Takes the first header whose name matches case-insensitively; an absent header reads as an empty
// value.
std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

namespace {

// With only_one, returns after the first final reply. Otherwise it collects interim and final
// replies until the stream ends.
std::vector<HttpResponse> send_and_read(int port, std::string_view bytes, bool only_one) {
  std::vector<HttpResponse> replies;
  Socket socket(port);
  if (!socket.connected() || !socket.send_all(bytes)) {
    ADD_FAILURE() << "cannot reach the test server on port " << port;
    return replies;
  }
  // Only the start of `bytes` is checked, so HEAD is detected for the first request alone.
  const bool head = bytes.starts_with("HEAD ");
  std::string data;
  bool ended = false;
  while (true) {
    std::size_t used = 0;
    // Buffered bytes are parsed before each receive. After the stream ends, one more parse runs
    // with ended set, so a body framed by the close can complete.
    if (auto reply = parse_reply(data, head, ended, !only_one, used)) {
      replies.push_back(std::move(*reply));
      data.erase(0, used);
      if (only_one) return replies;
      continue;
    }
    if (ended) break;
    // A timeout ends the read just as a close does.
    ended = socket.receive(data) != Socket::Received::Data;
  }
  // Bytes left unparsed, or no reply at all in one-reply mode, fail the test.
  if (!data.empty() || (only_one && replies.empty()))
    ADD_FAILURE() << "incomplete reply: " << data.substr(0, 200);
  return replies;
}

}  // namespace

struct HttpConnection::Impl {
  explicit Impl(int port) : socket(port) {}
  Socket socket;
  // Kept across requests, so bytes of a later reply that arrive early stay for the next call.
  std::string data;  // received and not yet parsed
};

HttpConnection::HttpConnection(int port) : impl_(std::make_unique<Impl>(port)) {
  if (!impl_->socket.connected()) ADD_FAILURE() << "cannot reach the server on port " << port;
}

HttpConnection::~HttpConnection() = default;

HttpResponse HttpConnection::request(std::string_view method, std::string_view target,
                                     std::string_view body, std::string_view extra_headers) {
  std::string failure;
  // request and try_request share exchange_one and differ only in whether a failure is recorded in
  // the test.
  auto reply = exchange_one(method, target, body, extra_headers, failure);
  if (!reply) {
    ADD_FAILURE() << failure;
    return {};
  }
  return std::move(*reply);
}

std::optional<HttpResponse> HttpConnection::try_request(std::string_view method,
                                                        std::string_view target,
                                                        std::string_view body,
                                                        std::string_view extra_headers) {
  std::string failure;
  return exchange_one(method, target, body, extra_headers, failure);
}

std::optional<HttpResponse> HttpConnection::exchange_one(std::string_view method,
                                                         std::string_view target,
                                                         std::string_view body,
                                                         std::string_view extra_headers,
                                                         std::string& failure) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  out.append(extra_headers);
  // Content-Length is sent for any body, and for a POST even when empty, so the server has a
  // length to read.
  if (!body.empty() || method == "POST") {
    out.append("Content-Type: application/json\r\nContent-Length: ")
        .append(std::to_string(body.size()))
        .append("\r\n");
  }
  out.append("\r\n").append(body);
  if (!impl_->socket.send_all(out)) {
    failure = "the connection is closed";
    return std::nullopt;
  }
  bool ended = false;
  while (true) {
    std::size_t used = 0;
    // Interim replies are skipped here, so the result is always a final reply.
    if (auto reply = parse_reply(impl_->data, method == "HEAD", ended, false, used)) {
      impl_->data.erase(0, used);
      return reply;
    }
    if (ended) {
      failure = "incomplete reply: " + impl_->data.substr(0, 200);
      return std::nullopt;
    }
    // A timeout or a close both end the wait; the next pass then either completes a close-framed
    // body or reports the cut reply.
    ended = impl_->socket.receive(impl_->data) != Socket::Received::Data;
  }
}

HttpResponse exchange(int port, std::string_view bytes) {
  auto replies = send_and_read(port, bytes, true);
  // An empty HttpResponse when no reply came; send_and_read has already recorded that failure.
  return replies.empty() ? HttpResponse{} : std::move(replies.front());
}

std::vector<HttpResponse> exchange_all(int port, std::string_view bytes) {
  return send_and_read(port, bytes, false);
}

}  // namespace kv::test
