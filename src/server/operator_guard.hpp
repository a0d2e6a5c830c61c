#pragma once
// Who may make the requests a route guards: the operator's session on the routes that
// declare they need it (each such call is logged with its operator, or "no session", and
// client), a signed-in clerk on every counter write once the store has clerk accounts,
// and the manager role where the route asks for it. Refusals come before the handler
// runs, so nothing is written.
#include "admin/routes.hpp"
#include "http/response.hpp"
#include "http/router.hpp"

#include <memory>
#include <optional>
#include <string>

namespace kv::server {

// KELVANE_OPERATOR_SESSIONS: required, off (waived even with clerks), or unset: required
// once the store has a clerk account.
enum class SignInRule { Automatic, Required, Waived };

class OperatorGuard {
 public:
  OperatorGuard() = default;
  // `operator_id`: the configured operator's ID, the first manager; empty when unset.
  OperatorGuard(SignInRule rule, std::string operator_id,
                std::shared_ptr<admin::OperatorLogins> operators)
      : rule_(rule), operator_id_(std::move(operator_id)), operators_(std::move(operators)) {}

  // Refusal of a request of `route`, or nullopt to let it through.
  std::optional<http::Response> refuse(const http::Request& req, const http::Route& route) const;
  // Who the request's bearer token belongs to; nullopt without a live one.
  std::optional<std::string> owner(const http::Request& req) const;

 private:
  SignInRule rule_ = SignInRule::Automatic;
  std::string operator_id_;
  std::shared_ptr<admin::OperatorLogins> operators_;
};

}  // namespace kv::server
