// /api/system/xbu_backup and /api/system/xbu_restore: progress as server-sent events;
// /api/system/backup-status: how the last backup ended.
#include "admin/backup.hpp"
#include "admin/copy_paths.hpp"
#include "admin/handlers.hpp"
#include "admin/snapshot.hpp"
#include "admin/sql.hpp"
#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <functional>
#include <span>
#include <vector>

#include <fmt/format.h>

namespace kv::admin {

namespace {

http::Response event_stream(std::function<void(http::EventStream&)> work) {
  http::Response r;
  r.set_header("Content-Type", "text/event-stream");
  r.set_header("Cache-Control", "no-cache");
  r.set_header("Connection", "keep-alive");
  r.stream = std::move(work);
  return r;
}

bool send(http::EventStream& events, std::string_view text) {
  return events.send(fmt::format("data: {}\n\n", text));
}

}  // namespace

http::Response handleXBUBackup(const http::Request& req, const ServerConfig& config,
                               std::shared_ptr<BackupRuns> runs) {
  const std::string target = trim(req.param("path"));
  return event_stream([target, config, runs](http::EventStream& events) {
    if (target.empty()) {
      send(events, "ERROR: TARGET DRIVE PATH NOT SPECIFIED");
      return;
    }
    if (Outcome refused = refused_copy_path(config, target); !refused) {
      send(events, "ERROR: " + refused.error);
      return;
    }
    std::optional<BackupRuns::Run> run = runs->start();
    if (!run) {
      send(events, fmt::format("ERROR: {}", kBackupRunning));
      return;
    }
    if (!send(events, ">>> CHECKPOINTING MEMORY BUFFERS...")) return;
    checkpoint_live(config);
    // A client that goes away stops the walk; what was copied stays.
    BackupOutcome outcome;
    const WalkResult walked =
        backup_tree(config, target,
                    {[&](const std::string& relative) {
                       return send(events, fmt::format("COPYING: \\D3\\{}", relative));
                     },
                     [&](const std::string& relative, const std::string& error) {
                       if (outcome.failed_files++ == 0) outcome.error = relative + ": " + error;
                       return send(events, fmt::format("ERROR COPYING {}: {}", relative, error));
                     },
                     [](const std::string&) { return false; }});
    outcome.ok = !walked.stopped && walked.error.empty() && outcome.failed_files == 0;
    if (walked.stopped) outcome.error = "stopped before the end: the client went away";
    if (!walked.error.empty()) outcome.error = walked.error;
    outcome.finished = datetime_mmddyyyy_hms(clock().now());
    run->finish(outcome);
    run.reset();
    if (walked.stopped) return;
    send(events, walked.error.empty() ? std::string("DONE") : "ERROR: " + walked.error);
  });
}

http::Response handleXBURestore(const http::Request& req, const ServerConfig& config,
                                std::span<const store::ColumnFact> columns,
                                std::shared_ptr<Replication> replication) {
  const std::string source = trim(req.param("path"));
  // The stream may outlive the request: it keeps its own copy of the list.
  return event_stream([source, config,
                       columns = std::vector<store::ColumnFact>(columns.begin(), columns.end()),
                       replication](http::EventStream& events) {
    if (source.empty()) {
      send(events, "ERROR: SOURCE PATH NOT SPECIFIED");
      return;
    }
    send(events, ">>> DISCONNECTING LIVE DATABASE POOL...");
    // Runs to the end even when the client has gone: the live tree is never left half
    // replaced, and the new handle always goes in.
    // Litestream stands still while the file is replaced, and a replaced file starts a
    // new generation of the replica from the restored database.
    WalkResult walked;
    replication->paused([&] {
      walked = restore_tree(
          config, source,
          [&](const std::string& relative) {
            send(events, fmt::format("RESTORING: \\D3\\{}", relative));
          },
          columns);
    });
    send(events, walked.error.empty() ? std::string("DONE") : "ERROR: " + walked.error);
  });
}

http::Response handleReplicationStatus(const Replication& replication) {
  return http::json_reply(replication.status());
}

http::Response handleBackupStatus(const http::Request& /*req*/, const ServerConfig& config,
                                  const BackupRuns& runs) {
  const BackupRuns::State state = runs.state();
  json::SortedObject reply{{"running", state.running}};
  std::string drive;
  {
    auto conn = store::db()->acquire();
    drive = store::read_one(conn, sql::setting("backup_drive"), sql::read_value).value.value_or("");
  }
  // A drive taken over from another machine ("E:\D3BACKUP") is said here, so the page
  // proposes a folder that works instead of one that always fails.
  reply["drive_refused"] =
      json::value(trim(drive).empty() ? "" : refused_copy_path(config, trim(drive)).error);
  reply["default_target"] = json::value(default_backup_target(config));
  if (state.last) {
    reply["ok"] = state.last->ok;
    reply["failed_files"] = json::value(std::int64_t{state.last->failed_files});
    reply["error"] = json::value(state.last->error);
    reply["finished"] = json::value(state.last->finished);
  } else {
    reply["ok"] = nullptr;
    reply["failed_files"] = json::value(std::int64_t{0});
    reply["error"] = json::value("");
    reply["finished"] = json::value("");
  }
  return http::json_reply(reply);
}

}  // namespace kv::admin
