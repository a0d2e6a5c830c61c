#pragma once
#include "admin/backup_runs.hpp"
#include "admin/replication.hpp"
#include "common/config.hpp"
#include "http/auth.hpp"
#include "http/router.hpp"
#include "store/columns.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kv::admin {

// The counter operator's logins: the tokens the login issues (8 hours idle) and its
// failed tries. Shared by the login route and the server's guard of destructive routes.
struct OperatorLogins {
  http::Sessions sessions{std::chrono::hours(8), std::nullopt};
  http::LoginLockout lockout;
};

// Adds this subsystem's API routes. A restore adds `columns` to the database it brings, as
// start-up did to the one it replaces. `backups` is shared with the timed backup.
void register_routes(http::Router& router, const ServerConfig& config,
                     std::shared_ptr<OperatorLogins> operators,
                     std::vector<store::ColumnFact> columns,
                     std::shared_ptr<Replication> replication, std::shared_ptr<BackupRuns> backups);

}  // namespace kv::admin
