#pragma once
// Handlers of the administration routes (registered in routes.cpp).
#include "admin/backup_runs.hpp"
#include "admin/replication.hpp"
#include "admin/routes.hpp"
#include "common/config.hpp"
#include "http/response.hpp"
#include "store/columns.hpp"

#include <memory>
#include <span>

namespace kv::admin {

// /api/cntrl: GET lists the settings (with the screen defaults), POST saves some.
http::Response handleCntrl(const http::Request& req);
// /api/login: POST checks the operator ID and password against the configured pair and
// answers a session token; DELETE ends the session of the request's token.
http::Response handleLogin(const http::Request& req, const ServerConfig& config,
                           OperatorLogins& operators);
// /api/audit: the audit trail, newest first, by ?day=, ?clerk=, ?record=, ?kind=; a page
// of ?limit= rows (100 when not given) from ?offset=, the count of every row in
// X-Total-Count (handlers_audit.cpp).
http::Response handleAudit(const http::Request& req);
// /api/clerks: GET lists the clerk accounts, POST adds one ({id, name, role, pin}).
http::Response handleClerks(const http::Request& req, const ServerConfig& config);
// /api/clerks/update: POST changes a clerk's name, role, active flag or PIN; a
// deactivated clerk's sessions end.
http::Response handleClerkUpdate(const http::Request& req, const ServerConfig& config,
                                 OperatorLogins& operators);
// /api/clerks/unlock: POST clears a clerk's failed logins.
http::Response handleClerkUnlock(const http::Request& req, OperatorLogins& operators);
// /api/clerks/me: who is signed in on the request, and whether the store has clerks.
http::Response handleClerkMe(const http::Request& req, const ServerConfig& config);

// /api/scandb: every table of the database with its column names.
http::Response handleScanDB(const http::Request& req);

// /api/system/xbu_backup: copies the data root to ?path=, progress as events; refused
// while another backup runs.
http::Response handleXBUBackup(const http::Request& req, const ServerConfig& config,
                               std::shared_ptr<BackupRuns> runs);
// /api/system/backup-status: whether a backup runs, how the last one ended, why the stored
// `backup_drive` cannot be used here (empty when it can or is unset) and the server's own
// default target.
http::Response handleBackupStatus(const http::Request& req, const ServerConfig& config,
                                  const BackupRuns& runs);
// /api/system/xbu_restore: copies the backup at ?path= over the data root, progress as
// events, swapping the database handle around the copy.
// `columns` are added to the restored database.
http::Response handleXBURestore(const http::Request& req, const ServerConfig& config,
                                std::span<const store::ColumnFact> columns,
                                std::shared_ptr<Replication> replication);
// GET /api/home: today's sales by tender, counts of sales, returns and voids, the open web
// orders, the pickups due today and how the last backup ended.
http::Response handleHome(const http::Request& req, const BackupRuns& runs);
// GET /api/system/replication: the watchdog's view of the replica.
http::Response handleReplicationStatus(const Replication& replication);

// /api/bf/auto-calc: the customers' year-to-date sales added up.
http::Response handleBFAutoCalc(const http::Request& req);
// /api/bf/init-ytd: GET shows the year's totals, POST sets them by an opening balance.
http::Response handleInitYTD(const http::Request& req);

}  // namespace kv::admin
