// /api/part: the part record service.
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/listing.hpp"
#include "ledger/audit.hpp"
#include "ledger/figures.hpp"
#include "ledger/ledger.hpp"
#include "ledger/posted.hpp"
#include "parts/handlers.hpp"
#include "parts/sql.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "store/row_view.hpp"
#include "store/values.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kv::parts {

namespace {

using store::ViewKey;
constexpr auto Text = ViewKey::Text;
constexpr auto Number = ViewKey::Number;

// The keys the counter screens read, each from the first of its columns that holds a
// value: takeover tables keep these fields under older names.
const ViewKey kPartView[] = {
    {"part_number", Text, {"part_number", "partno"}},
    {"source", Text, {"source"}},
    {"description", Text, {"description", "desc"}},
    {"replaced_by", Text, {"replaced_by"}},
    {"replaces", Text, {"replaces"}},
    {"husqvarna_part_number", Text, {"husqvarna_part_number", "husq"}},
    {"rotary_part_number", Text, {"rotary_part_number", "rotary"}},
    {"other_part_number", Text, {"other_part_number", "other"}},
    {"equipment", Text, {"equipment"}},
    {"model_number", Text, {"model_number"}},
    {"bin_location", Text, {"bin_location", "bin"}},
    {"overflow_bin", Text, {"overflow_bin", "ovfl"}},
    {"stock_type", Text, {"stock_type"}},
    {"months_no_sale", Number, {"months_no_sale", "mns"}},
    {"quantity_on_hand", Number, {"quantity_on_hand", "on_hand"}},
    {"store2_qoh", Number, {"store2_qoh"}},
    {"old_on_hand", Number, {"old_on_hand", "old_qty"}},
    {"order_quantity", Number, {"order_quantity"}},
    {"order_date", Text, {"order_date"}},
    {"order_status", Text, {"order_status"}},
    {"cost", Number, {"cost"}},
    {"trade_price", Number, {"trade_price", "price"}},
    {"ytd_sales", Number, {"ytd_sales"}},
    {"last_ytd_sales", Number, {"last_ytd_sales"}},
    {"trend_date", Text, {"trend_date"}},
    {"pi_date", Text, {"pi_date"}},
    {"date_added", Text, {"date_added"}},
    {"remarks", Text, {"remarks"}},
    {"specs", Text, {"specs"}},
    {"image_url", Text, {"image_url"}},
    {"lookup_url", Text, {"lookup_url"}},
    {"special_id", Text, {"special_id"}},
    {"customer_name",
     Text,
     {"customer_name", "last_customer", "last_cust", "customer", "cust_name", "custname"}},
    {"last_sale_date", Text, {"last_sale_date", "last_sale", "sale_date", "date_last_sold"}},
    {"last_invoice", Text, {"last_invoice", "last_inv", "invoice", "last_invoice_num"}},
    {"web_store", Text, {"web_store"}},
    // Replaced below by the newest open PO line, when there is one.
    {"on_order", Number, {"on_order"}},
    {"order_number", Text, {"order_number"}},
};

// The newest PO line still waiting for stock overrides what the part row says is on order.
void apply_open_po_line(store::Lease& conn, json::SortedObject& reply) {
  const std::string part = std::string(reply["part_number"].as_string());
  auto line = store::read_one(conn, sql::open_po_line(part), sql::read_open_po_line).value;
  if (!line) return;
  reply["on_order"] = line->backordered;
  reply["order_number"] = json::value(line->po_number);
  if (!line->date_created.empty()) reply["order_date"] = json::value(line->date_created);
}

http::Response lookup_part(const std::string& part) {
  auto conn = store::db()->acquire();
  auto row = store::read_one(conn, sql::find_part(part), sql::read_part).value;
  if (!row) return http::lookup_reply(std::nullopt);
  json::SortedObject reply;
  for (const auto& [name, value] : *row) reply.emplace(name, store::to_json_value(value));
  store::fill_view(reply, *row, kPartView);
  if (reply["web_store"].as_string().empty()) reply["web_store"] = "Y";
  apply_open_po_line(conn, reply);
  return http::lookup_reply(std::move(reply));
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Keys whose values the save also reads as figures for the maintenance entry.
bool quantity_key(std::string_view lower) {
  return contains_any(lower, {"qty", "on_hand", "count", "stock"});
}
bool price_key(std::string_view lower) {
  return contains_any(lower, {"cost", "price", "sell"});
}

// Checked before anything is written: values no report could sum, and keys that would
// grow the table without bound (every new key becomes a column).
bool within_bounds(const json::OrderedObject& sent, const store::ColumnSet& existing,
                   const store::ColumnSet& numeric) {
  if (!ledger::figures_storable(sent, kPartView, numeric)) return false;
  std::size_t new_columns = 0;
  for (const auto& member : sent) {
    const std::string_view key(member.key().data(), member.key().size());
    if (!ledger::storable(member.value())) return false;
    const std::string lower = to_lower(key);
    if ((quantity_key(lower) || price_key(lower)) && !ledger::figure_allowed(member.value()))
      return false;
    if (key == "part_number" || existing.contains(lower)) continue;
    if (!ledger::column_name_allowed(key)) return false;
    ++new_columns;
  }
  return new_columns == 0 || (new_columns <= ledger::kMaxNewColumns &&
                              existing.names().size() + new_columns <= ledger::kMaxColumns);
}

// One audit row per price or stock value the save changed, before and after; one plain
// row when it changed neither, so every save names its clerk.
store::ExecResult audit_part_update(store::Lease& conn, const ledger::AuditOrigin& origin,
                                    const std::string& part, const json::OrderedObject& sent,
                                    const store::RowMap& before) {
  ledger::AuditRow row{.origin = origin,
                       .action = std::string(ledger::kAuditUpdate),
                       .kind = std::string(ledger::kAuditPart),
                       .record = part};
  bool any = false;
  for (const auto& member : sent) {
    const std::string key(member.key().data(), member.key().size());
    const std::string lower = to_lower(key);
    if (key == "part_number" || !(quantity_key(lower) || price_key(lower))) continue;
    const auto was = before.find(lower);
    row.field = key;
    row.before = was == before.end() ? "" : ledger::audit_value(was->second);
    row.after = ledger::audit_value(member.value());
    if (row.before == row.after) continue;
    if (auto r = ledger::audit(conn, row); !r) return r;
    any = true;
  }
  if (any) return store::done();
  return ledger::audit(conn, {.origin = origin,
                              .action = std::string(ledger::kAuditUpdate),
                              .kind = std::string(ledger::kAuditPart),
                              .record = part});
}

http::Response save_part(const http::Request& req) {
  auto body = json::parse_body(req.body);
  if (!body || !(body->is_object() || body->is_null())) {
    return http::json_error(400, "Invalid request");
  }
  const json::OrderedObject no_keys;
  const json::OrderedObject& sent = body->is_object() ? body->get_object() : no_keys;
  const json::value* number = sent.if_contains("part_number");
  if (number == nullptr || !number->is_string() ||
      trim(std::string_view(number->get_string())).empty()) {
    return http::json_error(400, "Part number required");
  }
  const std::string part = to_upper(trim(std::string_view(number->get_string())));

  auto conn = store::db()->acquire();
  const bool exists = store::exists(conn, sql::part_exists(part));
  const std::string date = today_mmddyyyy();
  const std::string sale_id = ledger::make_sale_id(ledger::kPartMaint);

  // A create stores the normalised number, never the sent text.
  const json::value stored_number(part);
  ledger::PostedColumns columns;
  if (!exists) columns.add("part_number", stored_number);
  store::ColumnSet existing = store::cached_columns(conn, "parts");
  if (!within_bounds(sent, existing, store::numeric_columns(conn, "parts")))
    return http::json_error(400, "Invalid request");
  ledger::ChangeText change;
  std::vector<std::string> keys;
  double quantity = 0;
  double price = 0;
  for (const auto& member : sent) {
    const std::string_view key(member.key().data(), member.key().size());
    if (key == "part_number") continue;
    const std::string lower = to_lower(key);
    if (quantity_key(lower)) {
      quantity = store::convertToFloat(member.value());
    }
    if (price_key(lower)) {
      price = store::convertToFloat(member.value());
    }
    change.add(key, member.value());
    keys.emplace_back(key);
    columns.add(std::string(key), member.value());
  }
  ledger::add_text_columns(conn, "parts", existing, keys);

  // The change and its audit rows stand or go together. Columns are added before, so a
  // rollback never leaves the cached column list ahead of the table.
  const ledger::AuditOrigin origin{req.clerk_id, req.remote_ip(), req.path};
  store::Transaction tx(conn);
  if (!exists) {
    const std::string insert = columns.insert_sql("parts");
    auto r = tx.ok() ? columns.run(conn, insert) : store::ExecResult{false, tx.error()};
    if (!r) {
      logf(">> SQL INSERT ERROR (PARTS): {}\nQuery: {}", r.error, insert);
      return http::json_error(500, "Failed to insert");
    }
    // The save stands without its trail entry, whose failure its reply does not report.
    (void)ledger::write_maintenance_entry(
        conn, req.clerk_id, sale_id, date, std::string(ledger::kPartCreated),
        ledger::MaintenanceLine{part, std::string(ledger::kPartCreatedLine), quantity, price});
    r = ledger::audit(conn, {.origin = origin,
                             .action = std::string(ledger::kAuditCreate),
                             .kind = std::string(ledger::kAuditPart),
                             .record = part});
    if (r) r = tx.commit();
    if (!r) {
      logf(">> SQL INSERT ERROR (PARTS): {}\nQuery: {}", r.error, insert);
      return http::json_error(500, "Failed to insert");
    }
    return http::success_reply();
  }
  const std::string update = columns.update_sql("parts", sql::part_match());
  auto failed = [&update](const std::string& error) {
    logf(">> SQL UPDATE ERROR (PARTS): {}\nQuery: {}", error, update);
    return http::json_error(500, "Failed to update");
  };
  if (!tx.ok()) return failed(tx.error());
  // Read under the write lock: the values the update replaces.
  const store::RowMap before =
      store::read_one(conn, sql::find_part(part), sql::read_part).value.value_or(store::RowMap{});
  if (!columns.empty()) {
    if (auto r = columns.run(conn, update, {part}); !r) return failed(r.error);
  }
  // As above: the change stands without its trail entry.
  (void)ledger::write_maintenance_entry(
      conn, req.clerk_id, sale_id, date, change.activity(),
      ledger::MaintenanceLine{part, std::string(ledger::kPartChangedLine), quantity, price});
  if (auto r = audit_part_update(conn, origin, part, sent, before); !r) return failed(r.error);
  if (auto r = tx.commit(); !r) return failed(r.error);
  return http::success_reply();
}

http::Response purge_part(const http::Request& req, const std::string& part) {
  auto conn = store::db()->acquire();
  // A NULL stock reads as none; an unreadable one as a part not found.
  auto on_hand = store::read_one(conn, sql::part_stock(part), sql::read_stock).value;
  if (!on_hand) return http::json_error(404, "Part not found");
  // A part with stock (or a negative count) must be counted out first.
  if (*on_hand && **on_hand != 0)
    return http::json_error(400, "QTY on hand must be zero to delete");
  auto failed = [](const std::string& error) {
    logf(">> SQL DELETE ERROR (PARTS): {}", error);
    return http::json_error(500, "Failed to delete from database");
  };
  store::Transaction tx(conn);
  if (!tx.ok()) return failed(tx.error());
  if (auto r = conn.exec(sql::delete_part(part)); !r) return failed(r.error);
  // The deletion stands without its trail entry, as the saves do; not without its audit row.
  (void)ledger::write_maintenance_entry(
      conn, req.clerk_id, ledger::make_sale_id(ledger::kPurge), today_mmddyyyy(),
      ledger::purged(ledger::kPartPurged, part),
      ledger::MaintenanceLine{part, std::string(ledger::kPartPurgedLine), 0, 0});
  if (auto r = ledger::audit(conn, {.origin = {req.clerk_id, req.remote_ip(), req.path},
                                    .action = std::string(ledger::kAuditDelete),
                                    .kind = std::string(ledger::kAuditPart),
                                    .record = part});
      !r)
    return failed(r.error);
  if (auto r = tx.commit(); !r) return failed(r.error);
  return http::success_reply();
}

}  // namespace

http::Response handlePart(const http::Request& req) {
  if (req.method == "POST") return save_part(req);
  const std::string part = to_upper(trim(req.param("part_number")));
  if (part.empty()) return http::json_error(400, "Missing part number");
  return req.method == "GET" ? lookup_part(part) : purge_part(req, part);
}

}  // namespace kv::parts
