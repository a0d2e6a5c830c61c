#pragma once
// From Beast's parsed message to the handlers' Request: the one conversion the sessions
// use (and the request-path fuzz target drives), with the framing rule applied first.
#include "http/request.hpp"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>

namespace kv::server {

using Message = boost::beast::http::request<boost::beast::http::string_body>;
// Beast's request parser, but a header field whose name or value Beast's field container
// cannot hold (it throws at 64 KiB, well inside the header limit) is refused as an
// oversized header instead.
class RequestParser : public boost::beast::http::request_parser<boost::beast::http::string_body> {
 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override;
};

// A transfer coding other than a final "chunked" leaves the body's end to guesswork (the
// parser would fall back on Content-Length, or read no body at all and take the body's
// bytes for the next request): such a request is refused once its headers are read.
bool refused_framing(const RequestParser& parser);

// The message as a handler sees it, its body moved out; nullopt when the target is
// unusable (not a path, or a broken escape).
std::optional<http::Request> to_request(Message& msg, const std::string& remote);

}  // namespace kv::server
