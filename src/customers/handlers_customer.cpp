// /api/customer: the customer record service.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "customers/customer_view.hpp"
#include "customers/handlers.hpp"
#include "customers/sql.hpp"
#include "http/listing.hpp"
#include "ledger/audit.hpp"
#include "ledger/figures.hpp"
#include "ledger/keys.hpp"
#include "ledger/ledger.hpp"
#include "ledger/posted.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/values.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kv::customers {

namespace {

// The customers table as this handle knows it: its columns and its key column, which
// takeover databases name `id` in some letter case.
struct Table {
  store::ColumnSet columns;
  std::string key;
};

Table read_table(store::Lease& conn) {
  Table t{store::cached_columns(conn, "customers"), {}};
  t.key = ledger::customer_record_key(t.columns);
  return t;
}

bool exists(store::Lease& conn, const Table& t, const std::string& id) {
  return store::exists(conn, sql::customer_exists(t.key, id));
}

http::Response lookup_customer(store::Lease& conn, const Table& t, const std::string& id) {
  return http::lookup_reply(
      store::read_one(conn, sql::find_customer(t.key, id), sql::read_customer_view).value);
}

// The next account number by SQLite's cast rules; 0 when the query fails.
std::string next_account_number(store::Lease& conn, const Table& t) {
  auto number =
      store::read_one(conn, sql::next_account_number(t.key), store::read_record<std::int64_t>);
  return std::to_string(number.value.value_or(0));
}

bool in_change_text(const std::string& lower_key) {
  return lower_key != "customer_id" && lower_key != "id" && lower_key != "name";
}

// A web PIN is text, compared as text at the login: one sent as a JSON number is kept
// as its integer digits ("1122", never "1122.0"). False for a number that has no such
// digits (a fraction or a negative).
bool pin_as_text(json::OrderedObject& sent) {
  for (auto& member : sent) {
    if (!iequals(member.key(), "web_pin") || !member.value().is_number()) continue;
    const double pin = member.value().to_number<double>();
    if (!(pin >= 0) || pin != std::floor(pin) || pin > ledger::kMaxAmount) return false;
    member.value() = json::value(fmt::format("{:.0f}", pin));
  }
  return true;
}

// The sent values an update writes: those of existing columns other than the key.
std::vector<std::pair<std::string, const json::value*>> columns_sent(
    const json::OrderedObject& sent, const Table& t) {
  std::vector<std::pair<std::string, const json::value*>> out;
  for (const auto& member : sent) {
    const std::string lower = to_lower(std::string_view(member.key().data(), member.key().size()));
    if (lower != t.key && t.columns.contains(lower)) out.emplace_back(lower, &member.value());
  }
  return out;
}

// The balance and the web PIN are kept with their values before and after, the PIN only
// as changed (the trail never holds a secret). A save that changed neither writes one
// plain row, so every save names its clerk.
store::ExecResult audit_customer_update(
    store::Lease& conn, const ledger::AuditOrigin& origin, const std::string& id,
    const std::vector<std::pair<std::string, const json::value*>>& written,
    const store::RowMap& before) {
  ledger::AuditRow row{.origin = origin,
                       .action = std::string(ledger::kAuditUpdate),
                       .kind = std::string(ledger::kAuditCustomer),
                       .record = id};
  bool any = false;
  for (const auto& [lower, value] : written) {
    if (lower != "account_balance" && lower != "web_pin") continue;
    const auto was = before.find(lower);
    const std::string old_value = was == before.end() ? "" : ledger::audit_value(was->second);
    const std::string new_value = ledger::audit_value(*value);
    if (old_value == new_value) continue;
    row.field = lower;
    const bool secret = lower == "web_pin";
    row.before = secret ? "" : old_value;
    row.after = secret ? std::string(ledger::kAuditSecretChanged) : new_value;
    if (auto r = ledger::audit(conn, row); !r) return r;
    any = true;
  }
  if (any) return store::done();
  return ledger::audit(conn, {.origin = origin,
                              .action = std::string(ledger::kAuditUpdate),
                              .kind = std::string(ledger::kAuditCustomer),
                              .record = id});
}

http::Response save_customer(store::Lease& conn, const Table& t, const http::Request& req) {
  auto body = json::parse_body(req.body);
  // JSON null is refused too: it carries nothing to open an account with.
  if (!body || !body->is_object()) return http::json_error(400, "Invalid request");
  json::OrderedObject sent = std::move(body->get_object());
  // No value a report could not sum is stored.
  for (const auto& member : sent) {
    if (!ledger::storable(member.value())) return http::json_error(400, "Invalid request");
  }
  if (!pin_as_text(sent) || !customer_figures_storable(conn, sent))
    return http::json_error(400, "Invalid request");

  const json::value* sent_id = sent.if_contains("customer_id");
  std::string id;
  if (sent_id != nullptr && sent_id->is_string()) {
    id = to_upper(trim(std::string_view(sent_id->get_string())));
  }
  const std::string date = today_mmddyyyy();
  const std::string sale_id = ledger::make_sale_id(ledger::kCustomerMaint);
  if (id.empty()) {
    id = next_account_number(conn, t);
    sent["customer_id"] = id;
    sent["date_added"] = date;
  }
  const bool change = exists(conn, t, id);

  ledger::ChangeText text;
  ledger::PostedColumns columns;
  for (const auto& member : sent) {
    const std::string key(member.key().data(), member.key().size());
    const std::string lower = to_lower(key);
    if (in_change_text(lower)) text.add(key, member.value());
    // Only existing columns are written; other keys live on in the change text alone.
    if (change) {
      if (lower != t.key && t.columns.contains(lower)) columns.add(key, member.value());
    } else {
      const std::string target = lower == "customer_id" ? t.key : key;
      if (t.columns.contains(to_lower(target))) columns.add(target, member.value());
    }
  }

  // The change and its audit rows stand or go together.
  const ledger::AuditOrigin origin{req.clerk_id, req.remote_ip(), req.path};
  store::Transaction tx(conn);
  if (change) {
    auto failed = [](const std::string& error) {
      logf(">> SQL UPDATE ERROR (CUSTOMERS): {}", error);
      return http::json_error(500, "Failed to update");
    };
    if (!tx.ok()) return failed(tx.error());
    // Read under the write lock: the values the update replaces.
    const store::RowMap before =
        store::read_one(conn, sql::find_customer(t.key, id), store::read_record<store::RowMap>)
            .value.value_or(store::RowMap{});
    if (!columns.empty()) {
      auto r = columns.run(conn, columns.update_sql("customers", sql::customer_match(t.key)), {id});
      if (!r) return failed(r.error);
    }
    // The save stands without its trail entry, whose failure its reply does not report.
    (void)ledger::write_maintenance_entry(conn, req.clerk_id, sale_id, date, text.activity());
    if (auto r = audit_customer_update(conn, origin, id, columns_sent(sent, t), before); !r)
      return failed(r.error);
    if (auto r = tx.commit(); !r) return failed(r.error);
  } else {
    const std::string sql = columns.insert_sql("customers");
    auto failed = [&sql](const std::string& error) {
      logf(">> SQL INSERT ERROR (CUSTOMERS): {}\nQuery: {}", error, sql);
      return http::json_error(500, "Failed to insert");
    };
    if (!tx.ok()) return failed(tx.error());
    if (!columns.empty()) {
      if (auto r = columns.run(conn, sql); !r) return failed(r.error);
    }
    // As above: the new customer stands without its trail entry.
    (void)ledger::write_maintenance_entry(conn, req.clerk_id, sale_id, date,
                                          std::string(ledger::kCustomerCreated));
    if (auto r = ledger::audit(conn, {.origin = origin,
                                      .action = std::string(ledger::kAuditCreate),
                                      .kind = std::string(ledger::kAuditCustomer),
                                      .record = id});
        !r)
      return failed(r.error);
    if (auto r = tx.commit(); !r) return failed(r.error);
  }
  return http::success_reply({{"customer_id", json::value(id)}});
}

// An account that owes money, or is owed it, keeps its record: deleting it would drop the
// receivable from every balance the store keeps.
std::optional<http::Response> open_balance(store::Lease& conn, const Table& t,
                                           const std::string& id) {
  auto balances = store::read_rows(conn, sql::find_customer(t.key, id), sql::read_account_balance);
  if (!balances.ok()) {
    logf(">> SQL DELETE ERROR (CUSTOMERS): {}", balances.error);
    return http::json_error(500, "Failed to delete from database");
  }
  for (double balance : balances.rows) {
    if (std::abs(balance) >= 0.005)
      return http::json_error(
          409,
          fmt::format("Customer {} has a balance of {:.2f}; it cannot be deleted", id, balance));
  }
  return std::nullopt;
}

http::Response purge_customer(store::Lease& conn, const Table& t, const http::Request& req,
                              const std::string& id) {
  if (!exists(conn, t, id)) return http::json_error(404, "Customer not found");
  // The balance is read under the write lock, so no sale charges the account between the
  // check and the delete.
  store::Transaction tx(conn);
  if (!tx.ok()) {
    logf(">> SQL DELETE ERROR (CUSTOMERS): {}", tx.error());
    return http::json_error(500, "Failed to delete from database");
  }
  if (auto refused = open_balance(conn, t, id)) return *refused;
  auto r = conn.exec(sql::delete_customer(t.key, id));
  if (r)
    r = ledger::audit(conn, {.origin = {req.clerk_id, req.remote_ip(), req.path},
                             .action = std::string(ledger::kAuditDelete),
                             .kind = std::string(ledger::kAuditCustomer),
                             .record = id});
  if (!r) {
    logf(">> SQL DELETE ERROR (CUSTOMERS): {}", r.error);
    return http::json_error(500, "Failed to delete from database");
  }
  // The deletion stands without its trail entry, as the saves do.
  (void)ledger::write_maintenance_entry(conn, req.clerk_id, ledger::make_sale_id(ledger::kPurge),
                                        today_mmddyyyy(),
                                        ledger::purged(ledger::kCustomerPurged, id));
  if (auto c = tx.commit(); !c) {
    logf(">> SQL DELETE ERROR (CUSTOMERS): {}", c.error);
    return http::json_error(500, "Failed to delete from database");
  }
  return http::success_reply();
}

}  // namespace

http::Response handleCustomer(const http::Request& req) {
  auto conn = store::db()->acquire();
  const Table t = read_table(conn);
  if (req.method == "POST") return save_customer(conn, t, req);
  const std::string id = to_upper(trim(req.param("customer_id")));
  if (id.empty()) return http::json_error(400, "Missing customer ID");
  return req.method == "GET" ? lookup_customer(conn, t, id) : purge_customer(conn, t, req, id);
}

}  // namespace kv::customers
