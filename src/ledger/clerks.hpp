#pragma once
// The counter's clerk accounts: who may sign in at the counter and with which role. A
// clerk is never deleted, only deactivated, so what names them keeps a name to show.
#include "store/db.hpp"

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::ledger {

// The roles; the texts are stored and shown.
inline constexpr std::string_view kRoleClerk = "clerk";
inline constexpr std::string_view kRoleManager = "manager";
bool is_role(std::string_view role);

struct Clerk {
  std::string id;  // trimmed and upper-cased, like the operator ID
  std::string name;
  std::string role;         // kRoleClerk or kRoleManager
  std::int64_t active = 1;  // 0 once deactivated
  std::string created;      // UTC, 2026-12-18T09:30:00Z
  std::string changed;
};
BOOST_DESCRIBE_STRUCT(Clerk, (), (id, name, role, active, created, changed))

void ensure_clerk_table(store::Lease& conn);

// Whether the store has any clerk account (active or not). Without one the counter works
// as it did before clerks existed.
bool any_clerks(store::Lease& conn);
std::optional<Clerk> find_clerk(store::Lease& conn, const std::string& id);
// Every clerk, by id; nullopt when the table cannot be read.
std::optional<std::vector<Clerk>> all_clerks(store::Lease& conn);
// The stored hash of an active clerk's secret; nullopt for an unknown or inactive clerk.
std::optional<std::string> active_clerk_secret(store::Lease& conn, const std::string& id);

store::ExecResult insert_clerk(store::Lease& conn, const Clerk& clerk, const std::string& secret);
// Writes name, role and active; the secret too when given.
store::ExecResult update_clerk(store::Lease& conn, const Clerk& clerk,
                               const std::optional<std::string>& secret);
std::int64_t active_managers(store::Lease& conn);

}  // namespace kv::ledger
