#include "admin/routes.hpp"

#include "admin/handlers.hpp"

namespace kv::admin {

void register_routes(http::Router& router, const ServerConfig& config,
                     std::shared_ptr<OperatorLogins> operators,
                     std::vector<store::ColumnFact> columns,
                     std::shared_ptr<Replication> replication,
                     std::shared_ptr<BackupRuns> backups) {
  router.add("/api/cntrl", handleCntrl);
  router.add("/api/login", [config, operators](const http::Request& req) {
    return handleLogin(req, config, *operators);
  });
  router.add("/api/scandb", handleScanDB);
  router.add("/api/system/xbu_backup", [config, backups](const http::Request& req) {
    return handleXBUBackup(req, config, backups);
  });
  router.add("/api/system/backup-status", [config, backups](const http::Request& req) {
    return handleBackupStatus(req, config, *backups);
  });
  router.add("/api/system/xbu_restore",
             [config, columns = std::move(columns), replication](const http::Request& req) {
               return handleXBURestore(req, config, columns, replication);
             });
  router.add("/api/system/replication",
             [replication](const http::Request&) { return handleReplicationStatus(*replication); });
  router.add("/api/bf/auto-calc", handleBFAutoCalc);
  router.add("/api/bf/init-ytd", handleInitYTD);
}

}  // namespace kv::admin
