// /api/cntrl, /api/login and /api/scandb.
#include "admin/clerks.hpp"
#include "admin/handlers.hpp"
#include "admin/records.hpp"
#include "admin/sql.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/auth.hpp"
#include "http/listing.hpp"
#include "ledger/audit.hpp"
#include "ledger/ledger.hpp"
#include "ledger/settings.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kv::admin {

namespace {

// Shown by the counter screens when the setting is missing or empty.
constexpr std::pair<std::string_view, std::string_view> kSettingDefaults[] = {
    {"company_name", "KELVANE POS"},
    {"screensaver_msg", "KELVANE 2026"},
    {"screensaver_timeout", "5"},
    {ledger::settings::kTaxRate, ledger::settings::kDefaultTaxRate},
};

// A tax rate the pages and the checkout could not both read is refused, not stored.
bool readable_setting(const std::string& key, const std::string& value) {
  if (key != ledger::settings::kTaxRate) return true;
  const std::string rate = trim(value);
  return rate.empty() || ledger::settings::tax_fraction(rate).has_value();
}

// The invoice counter takes a whole number of the posted series, or nothing (the ledger's
// next); anything else would be read as 5001 or as a number that never advances.
bool counter_setting(const std::string& key, const std::string& value) {
  if (key != ledger::settings::kNextInvoiceNumber) return true;
  const std::string n = trim(value);
  if (n.empty()) return true;
  if (n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) return false;
  return ledger::posted_number_in_range(std::stoll(n));
}

http::Response read_settings() {
  json::SortedObject settings;
  auto conn = store::db()->acquire();
  for (auto& [key, value] : store::read_rows(conn, sql::all_settings(), sql::read_setting).rows)
    settings[key] = json::value(value);
  for (const auto& [key, fallback] : kSettingDefaults) {
    auto it = settings.find(std::string(key));
    if (it == settings.end() || it->second.as_string().empty())
      settings[std::string(key)] = json::value(fallback);
  }
  return http::json_reply(settings);
}

// A body's settings are saved together or not at all: a failure half-way must not
// leave a key deleted and report success.
http::Response save_settings(const http::Request& req) {
  auto body = json::parse_body(req.body);
  if (!body || !(body->is_object() || body->is_null()))
    return http::json_error(400, "Invalid request");
  std::vector<std::pair<std::string, std::string>> settings;
  if (body->is_object()) {
    for (const auto& [key, value] : body->get_object()) {
      if (!value.is_string() && !value.is_null()) return http::json_error(400, "Invalid request");
      settings.emplace_back(std::string(key),
                            value.is_string() ? std::string(value.get_string()) : "");
      if (!readable_setting(settings.back().first, settings.back().second))
        return http::json_error(400, "Invalid request");
      if (!counter_setting(settings.back().first, settings.back().second))
        return http::json_error(
            400, fmt::format("Invalid next_invoice_number: a whole number from 1 to {} or empty",
                             ledger::kMaxPostedNumber));
    }
  }

  auto conn = store::db()->acquire();
  store::Transaction tx(conn);
  bool saved = tx.ok();
  for (const auto& [key, value] : settings) {
    if (!saved) break;
    // Read under the write lock: the value this save replaces, kept with the new one.
    const std::string before =
        store::read_one(conn, sql::setting(key), sql::read_value).value.value_or("");
    saved = conn.exec(sql::delete_setting(key)) && conn.exec(sql::insert_setting(key, value));
    if (saved && before != value)
      saved = bool(ledger::audit(conn, {.origin = {req.clerk_id, req.remote_ip(), req.path},
                                        .action = std::string(ledger::kAuditUpdate),
                                        .kind = std::string(ledger::kAuditSetting),
                                        .record = key,
                                        .field = key,
                                        .before = before,
                                        .after = value}));
  }
  if (!saved || !tx.commit()) return http::json_error(500, "Failed to save settings");
  return http::success_reply();
}

// Compares without an early exit, so the time taken does not tell how much matched.
// An empty expected secret matches nothing.
bool same_secret(std::string_view given, std::string_view expected) {
  if (expected.empty()) return false;
  std::size_t diff = given.size() ^ expected.size();
  for (std::size_t i = 0; i < given.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
  }
  return diff == 0;
}

}  // namespace

http::Response handleCntrl(const http::Request& req) {
  return req.method == "GET" ? read_settings() : save_settings(req);
}

http::Response handleLogin(const http::Request& req, const ServerConfig& config,
                           OperatorLogins& operators) {
  if (req.method == "DELETE") {
    if (const std::string token = http::bearer_token(req); !token.empty())
      operators.sessions.end(token);
    return http::success_reply();
  }
  LoginRequest login;
  if (!json::decode(req.body, login)) login = {};
  const std::string operator_id = to_upper(trim(login.operator_id));
  const auto now = http::Clock::now();

  // An identifier longer than any real one is refused unread and never kept.
  const bool usable = !operator_id.empty() && operator_id.size() <= http::kMaxIdentifier;
  std::optional<http::LoginLockout::Try> attempt;
  if (usable) attempt = operators.lockout.begin({operator_id}, now);
  const bool may_try = attempt && *attempt != http::LoginLockout::Try::Locked;
  // Without a configured pair nobody logs in as the operator.
  const bool configured = config.operator_id && config.operator_password;
  const bool id_ok = configured && same_secret(operator_id, to_upper(trim(*config.operator_id)));
  const bool password_ok =
      configured && same_secret(trim(login.password), *config.operator_password);
  // Any other ID may be a clerk's; the lockout counted the try for it alike.
  const bool signed_in =
      may_try && (id_ok ? password_ok : clerk_secret_ok(operator_id, trim(login.password)));
  if (signed_in) {
    operators.lockout.succeed(operator_id);
    return http::success_reply(
        {{"token", json::value(operators.sessions.issue(operator_id, now))}});
  }

  // Never the password.
  const std::string shown = cut_bytes(operator_id, http::kMaxIdentifier);
  logf(">> OPERATOR LOGIN FAILED: [{}] from [{}]", shown, req.remote_ip());
  if (attempt == http::LoginLockout::Try::Last)
    logf(">> OPERATOR LOGIN LOCKED: [{}] after {} failed logins, from [{}]", shown,
         http::LoginLockout::kMaxFailures, req.remote_ip());
  http::Response r = http::json_reply(
      json::SortedObject{{"message", "INVALID OPERATOR ID OR PASSWORD."}, {"success", false}});
  r.delay = std::chrono::milliseconds(500);
  return r;
}

http::Response handleScanDB(const http::Request& /*req*/) {
  auto conn = store::db()->acquire();
  auto tables = store::read_rows(conn, sql::table_names(), sql::read_table_name);
  if (!tables.ok()) return http::empty_reply();
  json::SortedObject scan;
  for (const std::string& table : tables.rows) {
    auto columns = store::read_rows(conn, sql::table_info(table), sql::read_column_name);
    if (columns.ok()) scan[table] = json::to_json(columns.rows);
  }
  return http::json_reply(scan);
}

}  // namespace kv::admin
