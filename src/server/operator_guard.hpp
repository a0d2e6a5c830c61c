#pragma once
// The operator's session on the routes that declare they need it: each such call is
// logged with its operator (or "no session") and client; with operator sessions required,
// a call without a live operator token is refused 401 before its handler runs.
#include "admin/routes.hpp"
#include "http/response.hpp"

#include <memory>
#include <optional>

namespace kv::server {

class OperatorGuard {
 public:
  OperatorGuard() = default;
  OperatorGuard(bool required, std::shared_ptr<admin::OperatorLogins> operators)
      : required_(required), operators_(std::move(operators)) {}

  // `req` is a request its route says needs the operator.
  std::optional<http::Response> refuse(const http::Request& req) const;
  // Who the request's bearer token belongs to; nullopt without a live one.
  std::optional<std::string> owner(const http::Request& req) const;

 private:
  bool required_ = false;
  std::shared_ptr<admin::OperatorLogins> operators_;
};

}  // namespace kv::server
