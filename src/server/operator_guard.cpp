// The operator's session check, the clerk's sign-in and role, and the audit line.
#include "server/operator_guard.hpp"

#include "common/log.hpp"
#include "http/auth.hpp"
#include "ledger/clerks.hpp"
#include "store/db.hpp"

#include <string>

namespace kv::server {

namespace {

// A route check that is unset asks for nothing; a set one decides request by request.
bool asks(http::OperatorCheck check, const http::Request& req) {
  return check != nullptr && check(req);
}

}  // namespace

std::optional<std::string> OperatorGuard::owner(const http::Request& req) const {
  // Without a bearer token, or without an OperatorLogins object, nobody is signed in; otherwise
  // the session table answers for the current time.
  if (const std::string token = http::bearer_token(req); !token.empty() && operators_)
    return operators_->sessions.owner(token, http::Clock::now());
  return std::nullopt;
}

std::optional<http::Response> OperatorGuard::refuse(const http::Request& req,
                                                    const http::Route& route) const {
  const bool for_operator = asks(route.operator_session, req);
  const bool for_manager = asks(route.manager, req);
  // Routes that ask for no operator, manager or clerk session pass without touching the database.
  if (!for_operator && !for_manager && !asks(route.clerk_session, req)) return std::nullopt;

  std::optional<std::string> who = owner(req);
  std::optional<std::string_view> role;
  bool clerks = false;
  // The database is opened only when the rule may need the clerk count, or when a waived rule
  // still has a signed-in caller on a manager route whose role must be looked up.
  if (rule_ != SignInRule::Waived || (who && for_manager)) {
    auto conn = store::db()->acquire();
    if (rule_ != SignInRule::Waived) clerks = ledger::any_clerks(conn);
    // The configured operator counts as a manager whatever the clerk table holds.
    if (who && !operator_id_.empty() && *who == operator_id_) {
      role = ledger::kRoleManager;
    } else if (who) {
      // A clerk deactivated or demoted since signing in counts as what the store says now.
      auto clerk = ledger::find_clerk(conn, *who);
      // An unknown or inactive clerk's session is dropped, so the request goes on as if nobody
      // were signed in.
      if (clerk && clerk->active != 0)
        role = clerk->role == ledger::kRoleManager ? ledger::kRoleManager : ledger::kRoleClerk;
      else
        who.reset();
    }
  }

  // Required demands a session on operator routes always, and on every guarded route once a clerk
  // exists. Automatic demands one on every guarded route once a clerk exists. Waived never demands
  // one.
  const bool required = rule_ == SignInRule::Required    ? for_operator || clerks
                        : rule_ == SignInRule::Automatic ? clerks
                                                         : false;
  if (required && !who) {
    logf(">> OPERATOR LOGIN REQUIRED: [{}] {} from [{}]", req.method, req.path, req.remote_ip());
    http::Response r = http::json_error(401, "Operator login required");
    r.set_header("WWW-Authenticate", "Bearer realm=\"operator\"");
    return r;
  }
  // When no role is known, as under Waived with nobody signed in, a manager route is let through;
  // a known role other than manager is refused.
  if (for_manager && role && *role != ledger::kRoleManager) {
    logf(">> MANAGER ROLE REQUIRED: [{}] refused [{}] {} from [{}]", *who, req.method, req.path,
         req.remote_ip());
    return http::json_error(403, "Manager role required");
  }
  // Only operator and manager calls are audited; routes that ask for a clerk session alone pass
  // without a log line.
  if (for_operator || for_manager)
    logf(">> OPERATOR AUDIT: [{}] executed [{}] {} from [{}]", who.value_or("no session"),
         req.method, req.path, req.remote_ip());
  return std::nullopt;
}

}  // namespace kv::server
