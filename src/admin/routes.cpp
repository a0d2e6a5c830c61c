// The administration routes, each declared once.
#include "admin/routes.hpp"

#include "admin/handlers.hpp"

namespace kv::admin {

// Each handler is a lambda that captures config and the shared pointers by value, so the router's
// handlers keep the logins, backup runs and replication alive for as long as it holds them,
// whatever happens to the caller's copies.
void register_routes(http::Router& router, const ServerConfig& config,
                     std::shared_ptr<OperatorLogins> operators,
                     std::vector<store::ColumnFact> columns,
                     std::shared_ptr<Replication> replication,
                     std::shared_ptr<BackupRuns> backups) {
  // GET and POST only; any other method gets http::empty_reply, and both the operator-session and
  // manager checks use http::writes here rather than http::every_request.
  router.add({.path = "/api/cntrl",
              .handler = handleCntrl,
              .methods = {"GET", "POST"},
              .wrong_method = http::empty_reply,
              .operator_session = http::writes,
              .manager = http::writes});
  // The lambda dereferences operators on each call, so the pointer must be set; the same
  // OperatorLogins object goes to the clerk update and unlock routes.
  router.add(
      {.path = "/api/login",
       .handler = [config, operators](
                      const http::Request& req) { return handleLogin(req, config, *operators); },
       .methods = {"POST", "DELETE"},
       .wrong_method = http::empty_reply});
  // Read-only: no route edits or deletes the trail.
  router.add({.path = "/api/audit",
              .handler = handleAudit,
              .methods = {"GET"},
              .pool = http::Pool::Scan,
              .operator_session = http::every_request,
              .manager = http::every_request});
  // Clerk accounts: managers only.
  router.add({.path = "/api/clerks",
              .handler = [config](const http::Request& req) { return handleClerks(req, config); },
              .methods = {"GET", "POST"},
              .operator_session = http::writes,
              .manager = http::every_request});
  // Updating a clerk needs the operator logins as well as the configuration.
  router.add({.path = "/api/clerks/update",
              .handler =
                  [config, operators](const http::Request& req) {
                    return handleClerkUpdate(req, config, *operators);
                  },
              .methods = {"POST"},
              .operator_session = http::every_request,
              .manager = http::every_request});
  router.add(
      {.path = "/api/clerks/unlock",
       .handler =
           [operators](const http::Request& req) { return handleClerkUnlock(req, *operators); },
       .methods = {"POST"},
       .operator_session = http::every_request,
       .manager = http::every_request});
  // No method list other than GET and neither guard field is set, unlike the other clerk routes.
  router.add({.path = "/api/clerks/me",
              .handler = [config](const http::Request& req) { return handleClerkMe(req, config); },
              .methods = {"GET"}});
  // No method list is given, so the router's default applies.
  router.add(
      {.path = "/api/scandb", .handler = handleScanDB, .operator_session = http::every_request});
  // The backup handler gets the shared pointer itself, while backup-status and home get the object
  // through *backups.
  router.add(
      {.path = "/api/system/xbu_backup",
       .handler = [config, backups](
                      const http::Request& req) { return handleXBUBackup(req, config, backups); },
       .operator_session = http::every_request});
  router.add("/api/system/backup-status", [config, backups](const http::Request& req) {
    return handleBackupStatus(req, config, *backups);
  });
  // The short form with an access level and a pool: Counter access, run on the Scan pool like the
  // audit route.
  router.add(
      "/api/home", [backups](const http::Request& req) { return handleHome(req, *backups); },
      http::Access::Counter, http::Pool::Scan);
  // columns is moved into the lambda here, so the parameter is empty from this point on and must
  // not be read again below.
  router.add({.path = "/api/system/xbu_restore",
              .handler =
                  [config, columns = std::move(columns), replication](const http::Request& req) {
                    return handleXBURestore(req, config, columns, replication);
                  },
              .operator_session = http::every_request,
              .manager = http::every_request});
  // Dereferences replication on every request, so the pointer must be non-null by then.
  router.add("/api/system/replication",
             [replication](const http::Request&) { return handleReplicationStatus(*replication); });
  router.add("/api/bf/auto-calc", handleBFAutoCalc);
  // A wrong method gets http::method_not_allowed_text here, where /api/cntrl answers with
  // http::empty_reply.
  router.add({.path = "/api/bf/init-ytd",
              .handler = handleInitYTD,
              .methods = {"GET", "POST"},
              .wrong_method = http::method_not_allowed_text,
              .operator_session = http::writes,
              .manager = http::writes});
}

}  // namespace kv::admin
