#include "http/response.hpp"

#include "common/text.hpp"

namespace kv::http {

namespace {

constexpr std::string_view kJson = "application/json";

Response json_body(std::optional<std::string> body, int status) {
  // NaN and infinity have no JSON form; the client gets the encoder's error instead.
  if (!body) return http_error(500, "json: unsupported value");
  Response r;
  r.status = status;
  r.set_header("Content-Type", std::string(kJson));
  r.body = std::move(*body);
  return r;
}

}  // namespace

void Response::set_header(std::string_view name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (iequals(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

std::string Response::header(std::string_view name) const {
  return find_header(headers, name);
}

Response json_reply(const json::value& v, int status) {
  return json_body(json::encode(v), status);
}

Response json_reply(const json::SortedObject& m, int status) {
  return json_body(json::encode(m), status);
}

Response http_error(int status, std::string_view text) {
  Response r;
  r.status = status;
  r.set_header("Content-Type", "text/plain; charset=utf-8");
  r.set_header("X-Content-Type-Options", "nosniff");
  r.body.reserve(text.size() + 1);
  r.body.append(text).push_back('\n');
  return r;
}

Response json_error(int status, std::string_view message) {
  std::string quoted;
  json::write(quoted, json::value(message));
  return http_error(status, "{\"error\": " + quoted + "}");
}

Response empty_list() {
  Response r = empty_reply();
  r.body = "[]";
  return r;
}

Response empty_reply() {
  Response r;
  r.set_header("Content-Type", std::string(kJson));
  return r;
}

}  // namespace kv::http
