// The operator's session check and audit line.
#include "server/operator_guard.hpp"

#include "common/log.hpp"
#include "http/auth.hpp"

#include <string>

namespace kv::server {

std::optional<std::string> OperatorGuard::owner(const http::Request& req) const {
  if (const std::string token = http::bearer_token(req); !token.empty() && operators_)
    return operators_->sessions.owner(token, http::Clock::now());
  return std::nullopt;
}

std::optional<http::Response> OperatorGuard::refuse(const http::Request& req) const {
  const std::optional<std::string> who = owner(req);
  if (required_ && !who) {
    logf(">> OPERATOR LOGIN REQUIRED: [{}] {} from [{}]", req.method, req.path, req.remote_ip());
    http::Response r = http::json_error(401, "Operator login required");
    r.set_header("WWW-Authenticate", "Bearer realm=\"operator\"");
    return r;
  }
  logf(">> OPERATOR AUDIT: [{}] executed [{}] {} from [{}]", who.value_or("no session"), req.method,
       req.path, req.remote_ip());
  return std::nullopt;
}

}  // namespace kv::server
