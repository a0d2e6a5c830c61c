// Beast's parsed message turned into the handlers' Request.
#include "server/parsed_request.hpp"

#include "server/limits.hpp"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

namespace kv::server {

void RequestParser::on_field_impl(boost::beast::http::field name,
                                  boost::beast::string_view name_string,
                                  boost::beast::string_view value, boost::beast::error_code& ec) {
  // The name and the value are each checked on their own. Returning header_limit before insert
  // keeps Beast's field container from throwing, and the session turns that error into a 431
  // reply.
  if (name_string.size() > limits::kFieldBytes || value.size() > limits::kFieldBytes) {
    ec = boost::beast::http::error::header_limit;
    return;
  }
  get().insert(name, name_string, value);
}

bool refused_framing(const RequestParser& parser) {
  // chunked() is true only when chunked is the final coding. So a Transfer-Encoding such as "gzip"
  // alone, or "chunked, gzip", is refused.
  return !parser.chunked() &&
         parser.get().find(boost::beast::http::field::transfer_encoding) != parser.get().end();
}

std::optional<http::Request> to_request(Message& msg, const std::string& remote) {
  http::Request req;
  req.target = std::string(msg.target());
  // An unusable target yields nullopt, which the session answers with 400 and a closed connection.
  if (!http::split_target(req.target, req.path, req.raw_query)) return std::nullopt;
  req.method = std::string(msg.method_string());
  for (const auto& field : msg) {
    req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  // The body is moved, leaving the parsed message's body empty.
  req.body = std::move(msg.body());
  req.remote_addr = remote;
  return req;
}

}  // namespace kv::server
