// Start-up up to listening, and the root handler in front of the route table.
#include "server/app.hpp"

#include "admin/routes.hpp"
#include "admin/tasks.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "customers/routes.hpp"
#include "customers/sql.hpp"
#include "invoicing/routes.hpp"
#include "invoicing/sql.hpp"
#include "ledger/indexes.hpp"
#include "ledger/schema.hpp"
#include "parts/routes.hpp"
#include "pickup_delivery/routes.hpp"
#include "purchasing/routes.hpp"
#include "purchasing/sql.hpp"
#include "reports/routes.hpp"
#include "server/forwarded.hpp"
#include "server/options.hpp"
#include "server/pages.hpp"
#include "server/static_files.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "webstore/routes.hpp"

#include <fmt/format.h>

#include <exception>
#include <span>
#include <vector>

namespace kv::server {

namespace {

std::optional<std::vector<Network>> parse_networks(const std::vector<std::string>& texts,
                                                   std::string_view what) {
  std::vector<Network> out;
  for (const std::string& text : texts) {
    auto n = Network::parse(text);
    if (!n) {
      logf("FATAL ERROR: Invalid {} \"{}\"", what, text);
      return std::nullopt;
    }
    out.push_back(*n);
  }
  return out;
}

std::optional<std::vector<Network>> trusted_networks(const ServerConfig& config) {
  return parse_networks(
      config.trusted_networks.empty() ? default_trusted_networks() : config.trusted_networks,
      "trusted network");
}

// The columns the subsystems' statements need beyond the migration's: added at start-up
// and to a restored database.
std::vector<store::ColumnFact> declared_columns() {
  std::vector<store::ColumnFact> all;
  for (std::span<const store::ColumnFact> facts :
       {std::span<const store::ColumnFact>(customers::sql::kColumns),
        std::span<const store::ColumnFact>(invoicing::sql::kColumns),
        std::span<const store::ColumnFact>(purchasing::sql::kColumns)})
    all.insert(all.end(), facts.begin(), facts.end());
  return all;
}

// Opens, reaches and migrates the database and makes it the process's handle.
bool open_database(const ServerConfig& config, std::span<const store::ColumnFact> columns) {
  std::string error;
  const std::string path = config.database_path();
  auto handle = store::Database::open(path, error, config.replicated);
  if (!handle) {
    logf("FATAL ERROR: Failed to open database at {} - {}", path, error);
    return false;
  }
  if (!handle->ping(error)) {
    logf("FATAL ERROR: Cannot reach DB - {}", error);
    return false;
  }
  store::set_db(handle);
  if (config.replicated)
    log_line("Replicated: the replicator checkpoints the write-ahead log, the server does not");
  store::Lease conn = handle->acquire();
  const bool web_pin_added = ledger::migrate(conn, config.default_web_pin);
  store::ensure_columns(conn, columns);
  ledger::create_indexes(conn);
  if (web_pin_added && !config.default_web_pin)
    log_line(
        "KELVANE_DEFAULT_WEB_PIN is not set: existing customers have no web PIN until the "
        "counter saves one");
  return true;
}

// A request target as the log shows it: a target longer than any page or API call needs
// is cut, so that one request cannot write a line of a megabyte.
std::string logged_target(std::string_view target) {
  constexpr std::size_t kLogged = 2048;
  if (target.size() <= kLogged) return std::string(target);
  return fmt::format("{}... ({} bytes)", cut_bytes(target, kLogged), target.size());
}

// One line for every request, before anything else sees it.
void log_request(const http::Request& req) {
  logf(">> SYSTEM ACTIVITY: Device [{}] executed [{}] {}", req.remote_host(), req.method,
       logged_target(req.target));
}

SignInRule sign_in_rule(const ServerConfig& config) {
  if (config.operator_sessions_required) return SignInRule::Required;
  return config.operator_sessions_waived ? SignInRule::Waived : SignInRule::Automatic;
}

// The configured operator's ID as its sessions carry it; empty when the pair is unset.
std::string operator_id(const ServerConfig& config) {
  if (!config.operator_id || !config.operator_password) return {};
  return to_upper(trim(*config.operator_id));
}

}  // namespace

std::unique_ptr<App> App::start(const ServerConfig& config,
                                const std::function<void(http::Router&)>& extra_routes) {
  auto trusted = trusted_networks(config);
  auto proxies = parse_networks(config.trusted_proxies, "trusted proxy");
  const std::vector<store::ColumnFact> columns = declared_columns();
  if (!trusted || !proxies || !open_database(config, columns)) return nullptr;
  auto unset = [](const std::optional<std::string>& v) { return !v || v->empty(); };
  if (unset(config.operator_id) || unset(config.operator_password))
    log_line(
        "KELVANE_OPERATOR_ID or KELVANE_OPERATOR_PASSWORD is not set: every operator login "
        "fails");

  if (config.operator_sessions_required)
    log_line(
        "KELVANE_OPERATOR_SESSIONS is required: every counter write but a sale's posting or "
        "storing (saves, deletes, counts, receipts, orders, pickup tickets, settings, opening "
        "balance, invoice replacement, web-order cancel), the backup, the restore and the "
        "database scan need an operator login");
  else if (config.operator_sessions_waived)
    log_line(
        "KELVANE_OPERATOR_SESSIONS is off: any client on the trusted networks may restore, "
        "back up, change settings, re-post the opening balance and change or delete "
        "records");
  else
    log_line(
        "KELVANE_OPERATOR_SESSIONS is off until the first clerk account: any client on the "
        "trusted networks may restore, back up, change settings, re-post the opening "
        "balance and change or delete records; once a clerk account exists every counter "
        "write needs a signed-in clerk");

  // Litestream starts once the database is open and migrated.
  auto replication = admin::Replication::start(config);
  if (!replication) return nullptr;

  http::Router routes;
  register_pages(routes, config.web_root);
  auto operators = std::make_shared<admin::OperatorLogins>();
  auto backups = std::make_shared<admin::BackupRuns>();
  admin::register_routes(routes, config, operators, columns, replication, backups);
  parts::register_routes(routes, config);
  customers::register_routes(routes, config);
  invoicing::register_routes(routes, config);
  reports::register_routes(routes, config);
  purchasing::register_routes(routes, config);
  pickup_delivery::register_routes(routes, config);
  webstore::register_routes(routes, config);
  if (extra_routes) extra_routes(routes);

  auto app = std::make_unique<App>(
      ServeMux(std::move(routes),
               CounterGuard(std::move(*trusted), counter_host_names(config.hosts)),
               FileTree{config.manuals_dir(), std::nullopt}, FileTree{config.web_root, config.root},
               OperatorGuard(sign_in_rule(config), operator_id(config), std::move(operators))),
      std::move(*proxies));
  app->background_ = admin::start_background_tasks(config, std::move(backups));
  app->replication_ = std::move(replication);
  return app;
}

http::Response App::log_and_serve(const http::Request& req, const http::Route* route,
                                  bool busy) const {
  log_request(req);
  return mux_.serve(req, route, busy);
}

App::~App() {
  background_.reset();
  replication_.reset();
  if (auto handle = store::db()) handle->close();
  store::set_db(nullptr);
}

http::Response App::loggedMux(const http::Request& req, const http::Route* route, bool busy) const {
  try {
    // Behind trusted reverse proxies the client is the one X-Forwarded-For names, so the
    // log, the counter check and the web store's limiter all see the one client address.
    Forwarded from = forwarded_client(req, trusted_proxies_);
    if (!from.via_proxy) return log_and_serve(req, route, busy);
    if (from.refused()) {
      // Taking the proxy's own address instead would hand whoever it forwards the proxy's
      // place on the trusted networks and in the limiter.
      log_request(req);
      logf(
          ">> FORWARDED CLIENT REFUSED: trusted proxy [{}] named no readable X-Forwarded-For "
          "client",
          req.remote_ip());
      return http::http_error(403, "FORBIDDEN");
    }
    http::Request forwarded = req;
    forwarded.forwarded_ip = std::move(from.client);
    return log_and_serve(forwarded, route, busy);
  } catch (const std::exception& e) {
    logf(">> HANDLER ERROR: [{}] {} - {}", req.method, logged_target(req.target), e.what());
  } catch (...) {
    logf(">> HANDLER ERROR: [{}] {} - unknown exception", req.method, logged_target(req.target));
  }
  return http::http_error(500, "Internal Server Error");
}

}  // namespace kv::server
