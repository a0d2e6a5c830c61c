#include "http/response.hpp"

#include "common/log.hpp"
#include "common/text.hpp"

namespace kv::http {

namespace {

constexpr std::string_view kJson = "application/json";

// A figure with no JSON form comes from a stored value no save lets in any more (a
// taken-over file's, or one written around the server); it is answered as null rather
// than failing the whole reply, and said in the log.
Response json_body(std::string body, std::size_t non_finite, int status) {
  if (non_finite > 0)
    logf(">> FIGURES WITHOUT A JSON FORM: {} infinite or not-a-number value(s) answered as null",
         non_finite);
  Response r;
  r.status = status;
  r.set_header("Content-Type", std::string(kJson));
  r.body = std::move(body);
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
  std::size_t non_finite = 0;
  std::string body = json::encode(v, &non_finite);
  return json_body(std::move(body), non_finite, status);
}

Response json_reply(const json::SortedObject& m, int status) {
  std::size_t non_finite = 0;
  std::string body = json::encode(m, &non_finite);
  return json_body(std::move(body), non_finite, status);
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
