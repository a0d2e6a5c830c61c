#pragma once
// What a handler answers, and the reply forms every handler shares.
#include "common/json.hpp"
#include "http/request.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace kv::http {

// One event of a server-sent event stream; send() writes and flushes it and returns
// false once the client has gone.
class EventStream {
 public:
  virtual ~EventStream() = default;
  virtual bool send(std::string_view data) = 0;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // Served by a timer before the reply is written (never a sleeping thread).
  std::chrono::milliseconds delay{0};
  // When set, the reply is a stream: headers go out, then this runs on a thread of its
  // own and writes events until it returns.
  std::function<void(EventStream&)> stream;

  void set_header(std::string_view name, std::string value);  // replaces
  std::string header(std::string_view name) const;
};

// An encoder reply: Content-Type application/json, the value and a line feed.
Response json_reply(const json::value& v, int status = 200);
Response json_reply(const json::SortedObject& m, int status = 200);
// The plain error reply: status, "text/plain; charset=utf-8", nosniff, text + "\n".
Response http_error(int status, std::string_view text);
// The JSON error form: http_error with {"error": "<message>"}.
Response json_error(int status, std::string_view message);
// A failed listing: exactly "[]" with no line feed, status 200, application/json.
Response empty_list();
// Status 200, Content-Type application/json, empty body.
Response empty_reply();

}  // namespace kv::http
