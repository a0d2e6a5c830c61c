// /api/clerks, /api/clerks/update, /api/clerks/unlock and /api/clerks/me.
#include "admin/clerks.hpp"
#include "admin/handlers.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "http/secret_hash.hpp"
#include "ledger/clerks.hpp"
#include "store/db.hpp"

#include <boost/describe/class.hpp>

#include <optional>
#include <string>

namespace kv::admin {

namespace {

// The upper bound on a trimmed name's length; invalid also refuses a name that trims to empty.
constexpr std::size_t kMaxName = 60;

// A clerk as the clerk page shows it; never the secret.
struct ClerkView {
  std::string id;
  std::string name;
  std::string role;
  bool active = true;
  std::string created;
  std::string changed;
};
// Lets json::to_json in list_clerks write these six fields under their own names.
BOOST_DESCRIBE_STRUCT(ClerkView, (), (id, name, role, active, created, changed))

ClerkView view(const ledger::Clerk& c) {
  // The stored integer flag becomes a bool: any non-zero value shows as active.
  return {c.id, c.name, c.role, c.active != 0, c.created, c.changed};
}

// The fields a body sets; absent or null ones stay unset. nullopt when the body is not an
// object or a field has the wrong JSON type.
struct ClerkFields {
  std::optional<std::string> id, name, role, pin;
  std::optional<bool> active;
};

std::optional<ClerkFields> read_fields(const std::string& body) {
  auto parsed = json::parse_body(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  json::ObjectReader r(parsed->get_object());
  ClerkFields f;
  bool ok = true;
  // A missing or null key leaves the field unset. Any other non-string value marks the whole body
  // bad, but reading goes on, and read_fields then returns nullopt: {"name": 5} is answered with
  // 400 "Invalid request".
  auto text = [&](std::string_view key, std::optional<std::string>& out) {
    const json::value* v = r.find(key);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_string())
      ok = false;
    else
      out = std::string(v->get_string());
  };
  text("id", f.id);
  text("name", f.name);
  text("role", f.role);
  text("pin", f.pin);
  if (const json::value* v = r.find("active"); v != nullptr && !v->is_null()) {
    if (!v->is_bool())
      ok = false;
    else
      f.active = v->get_bool();
  }
  if (!ok) return std::nullopt;
  return f;
}

// Trims and upper-cases: " ab1 " becomes "AB1". An absent id gives an empty string, which callers
// treat as invalid or not found.
std::string clerk_id(const std::optional<std::string>& given) {
  return given ? to_upper(trim(*given)) : std::string();
}

// The operator counts only when both its id and its password are configured; otherwise the result
// is empty and never equals a normalized, non-empty clerk id.
std::string configured_operator(const ServerConfig& config) {
  if (!config.operator_id || !config.operator_password) return {};
  return to_upper(trim(*config.operator_id));
}

// The first invalid field's reply, checking only what the body sets.
std::optional<http::Response> invalid(const ClerkFields& f) {
  if (f.name && (trim(*f.name).empty() || trim(*f.name).size() > kMaxName))
    return http::json_error(400, "Invalid name");
  if (f.role && !ledger::is_role(*f.role))
    return http::json_error(400, "Invalid role: clerk or manager");
  // The PIN is measured after trimming, the same form save hashes.
  if (f.pin && (trim(*f.pin).size() < kMinSecret || trim(*f.pin).size() > kMaxSecret))
    return http::json_error(400, "Invalid PIN: 4 to 128 characters");
  return std::nullopt;
}

// Writes one clerk change in a transaction. Without a configured operator the clerk
// accounts are the only way in, so a change that leaves no active manager is refused:
// nobody could change settings or clerks again.
http::Response save(const ServerConfig& config, const ledger::Clerk& clerk,
                    const std::optional<std::string>& pin, bool is_new) {
  std::optional<std::string> secret;
  if (pin) {
    // The hash is computed before a connection is taken; if hashing fails, nothing is written.
    secret = http::hash_secret(trim(*pin));
    if (!secret) return http::json_error(500, "Failed to save clerk");
  }
  auto conn = store::db()->acquire();
  store::Transaction tx(conn);
  if (!tx.ok()) return http::json_error(500, "Failed to save clerk");
  // Existence is checked after the transaction has begun, so the check and the write share it.
  const bool exists = ledger::find_clerk(conn, clerk.id).has_value();
  if (is_new && exists) return http::json_error(409, "Clerk already exists");
  if (!is_new && !exists) return http::json_error(404, "Clerk not found");
  // A new clerk dereferences the hash; add_clerk refuses a body without a PIN before calling save.
  const auto written = is_new ? ledger::insert_clerk(conn, clerk, *secret)
                              : ledger::update_clerk(conn, clerk, secret);
  if (!written) return http::json_error(500, "Failed to save clerk");
  // The manager count is read after the write, so it counts the change itself. Returning here
  // skips the commit on 297: demoting or deactivating the last active manager, with no configured
  // operator, gives 409 and the change is not committed.
  if (configured_operator(config).empty() && ledger::active_managers(conn) == 0)
    return http::json_error(409, "The store needs at least one active manager");
  if (!tx.commit()) return http::json_error(500, "Failed to save clerk");
  return http::success_reply({{"id", json::value(clerk.id)}});
}

http::Response list_clerks() {
  auto conn = store::db()->acquire();
  auto clerks = ledger::all_clerks(conn);
  if (!clerks) return http::json_error(500, "Failed to read clerks");
  std::vector<ClerkView> views;
  for (const auto& c : *clerks) views.push_back(view(c));
  return http::json_reply(json::to_json(views));
}

// A new clerk needs an id of 1 to kMaxIdentifier characters after normalizing, plus a name and a
// PIN. The role defaults to clerk and active defaults to true.
http::Response add_clerk(const http::Request& req, const ServerConfig& config) {
  auto f = read_fields(req.body);
  if (!f) return http::json_error(400, "Invalid request");
  const std::string id = clerk_id(f->id);
  if (id.empty() || id.size() > http::kMaxIdentifier)
    return http::json_error(400, "Invalid clerk id");
  if (!f->name || !f->pin) return http::json_error(400, "A clerk needs a name and a PIN");
  if (auto refusal = invalid(*f)) return *refusal;
  if (id == configured_operator(config))
    return http::json_error(409, "That id is the configured operator's");
  ledger::Clerk clerk;
  clerk.id = id;
  clerk.name = trim(*f->name);
  clerk.role = f->role.value_or(std::string(ledger::kRoleClerk));
  clerk.active = f->active.value_or(true) ? 1 : 0;
  http::Response r = save(config, clerk, f->pin, true);
  // Logs only a clerk that was actually written.
  if (r.status == 200) logf(">> CLERK ADDED: [{}] as {} by [{}]", id, clerk.role, req.clerk_id);
  return r;
}

}  // namespace

// The verification runs even for an empty id, an overlong secret or an unknown clerk, against the
// decoy hash, so a miss still costs one verification. Only a stored secret can make the result
// true.
bool clerk_secret_ok(const std::string& id, std::string_view secret) {
  std::optional<std::string> stored;
  // A secret longer than kMaxSecret skips the lookup, so it is always refused.
  if (!id.empty() && secret.size() <= kMaxSecret) {
    auto conn = store::db()->acquire();
    stored = ledger::active_clerk_secret(conn, id);
  }
  const bool ok = http::verify_secret(stored.value_or(http::decoy_hash()), secret);
  return stored.has_value() && ok;
}

http::Response handleClerks(const http::Request& req, const ServerConfig& config) {
  // Any method other than GET is treated as an add.
  return req.method == "GET" ? list_clerks() : add_clerk(req, config);
}

http::Response handleClerkUpdate(const http::Request& req, const ServerConfig& config,
                                 OperatorLogins& operators) {
  auto f = read_fields(req.body);
  if (!f) return http::json_error(400, "Invalid request");
  const std::string id = clerk_id(f->id);
  // Fields are validated before the lookup; an empty id then gives 404, not 400.
  if (auto refusal = invalid(*f)) return *refusal;
  std::optional<ledger::Clerk> clerk;
  if (!id.empty()) {
    auto conn = store::db()->acquire();
    clerk = ledger::find_clerk(conn, id);
  }
  if (!clerk) return http::json_error(404, "Clerk not found");
  // Only the fields the body sets overwrite the stored clerk, so a partial update keeps the rest.
  if (f->name) clerk->name = trim(*f->name);
  if (f->role) clerk->role = *f->role;
  if (f->active) clerk->active = *f->active ? 1 : 0;
  http::Response r = save(config, *clerk, f->pin, false);
  if (r.status != 200) return r;
  // A deactivated clerk's open screens stop working at once.
  if (clerk->active == 0) operators.sessions.end_owner(id);
  logf(">> CLERK CHANGED: [{}] as {}{}{} by [{}]", id, clerk->role,
       clerk->active != 0 ? "" : ", deactivated", f->pin ? ", PIN reset" : "", req.clerk_id);
  return r;
}

// Clears the lockout only for an id that names a stored clerk; the id is normalized the same way
// as on add.
http::Response handleClerkUnlock(const http::Request& req, OperatorLogins& operators) {
  auto f = read_fields(req.body);
  if (!f) return http::json_error(400, "Invalid request");
  const std::string id = clerk_id(f->id);
  bool known = false;
  if (!id.empty()) {
    auto conn = store::db()->acquire();
    known = ledger::find_clerk(conn, id).has_value();
  }
  if (!known) return http::json_error(404, "Clerk not found");
  operators.lockout.clear(id);
  logf(">> CLERK UNLOCKED: [{}] by [{}]", id, req.clerk_id);
  return http::success_reply();
}

http::Response handleClerkMe(const http::Request& req, const ServerConfig& config) {
  auto conn = store::db()->acquire();
  json::SortedObject me{
      {"clerks", ledger::any_clerks(conn)}, {"id", ""}, {"name", ""}, {"role", ""}};
  // The configured operator is answered as a manager even if a clerk row has the same id. An
  // unknown or inactive clerk gets empty fields, while "clerks" still says whether any clerk rows
  // exist.
  if (!req.clerk_id.empty() && req.clerk_id == configured_operator(config)) {
    me["id"] = json::value(req.clerk_id);
    me["name"] = json::value("Operator");
    me["role"] = json::value(ledger::kRoleManager);
  } else if (auto clerk =
                 req.clerk_id.empty() ? std::nullopt : ledger::find_clerk(conn, req.clerk_id);
             clerk && clerk->active != 0) {
    me["id"] = json::value(clerk->id);
    me["name"] = json::value(clerk->name);
    me["role"] = json::value(clerk->role);
  }
  return http::json_reply(me);
}

}  // namespace kv::admin
