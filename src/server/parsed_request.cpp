#include "server/parsed_request.hpp"

#include <boost/beast/http/field.hpp>

namespace kv::server {

bool refused_framing(const RequestParser& parser) {
  return !parser.chunked() &&
         parser.get().find(boost::beast::http::field::transfer_encoding) != parser.get().end();
}

std::optional<http::Request> to_request(Message& msg, const std::string& remote) {
  http::Request req;
  req.target = std::string(msg.target());
  if (!http::split_target(req.target, req.path, req.raw_query)) return std::nullopt;
  req.method = std::string(msg.method_string());
  for (const auto& field : msg) {
    req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  req.body = std::move(msg.body());
  req.remote_addr = remote;
  return req;
}

}  // namespace kv::server
