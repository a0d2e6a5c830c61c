// /api/part/history and /api/reports/part_desc: read-only part enquiries.
#include "common/format.hpp"
#include "common/log.hpp"
#include "parts/handlers.hpp"
#include "parts/part_sql.hpp"
#include "store/db.hpp"
#include "store/keys.hpp"
#include "store/schema.hpp"

#include <fmt/format.h>

#include <string>

namespace kv::parts {

namespace {

std::string row_type(std::string_view doc_number) {
  if (doc_number == "MAINT") return "MT";
  if (doc_number.starts_with("RCV-")) return "RV";
  return "IN";
}

}  // namespace

http::Response handlePartHistory(const http::Request& req) {
  std::string part = to_upper(trim(req.param("part_number")));
  if (part.empty()) part = to_upper(trim(req.param("part")));
  if (part.empty()) return http::empty_list();

  auto conn = store::db()->acquire();
  const std::string key = store::customer_join_key(store::tableColumns(conn, "customers"));
  auto c = conn.query(sql::part_history_sql(key), {part, part});
  json::array rows;
  while (c.next()) {
    const store::Row& r = c.row();
    auto doc = r.text(0);
    auto date = r.text(1);
    auto qty = r.number(2);
    auto price = r.number(3);
    auto extended = r.number(4);
    auto name = r.text(5);
    if (!doc || !date || !qty || !price || !extended || !name) continue;
    const std::string doc_number = trim(*doc);
    json::object o;
    o["doc_number"] = doc_number;
    o["type"] = row_type(doc_number);
    o["date"] = trim(*date);
    o["qty"] = *qty;
    o["price"] = fmt::format("{:.2f}", *price);
    o["extended"] = *extended;
    o["customer_name"] = fmt::format(" {}", trim(*name));
    rows.push_back(std::move(o));
  }
  if (!c.ok()) return http::empty_list();
  return http::json_reply(rows);
}

http::Response handlePartDescReport(const http::Request& req) {
  const std::string text = to_upper(trim(req.param("q")));
  if (text.empty()) return http::empty_list();
  const std::string pattern = "%" + text + "%";

  auto conn = store::db()->acquire();
  auto c = conn.query(sql::kPartDescSearch, {pattern, pattern});
  json::array rows;
  while (c.next()) {
    const store::Row& r = c.row();
    auto number = r.text(0);
    auto description = r.text(1);
    auto on_hand = r.number(2);
    auto bin = r.text(3);
    auto special = r.text(4);
    auto web = r.text(5);
    if (!number || !description || !on_hand || !bin || !special || !web) continue;
    json::object o;
    o["part_number"] = *number;
    o["description"] = *description;
    o["quantity_on_hand"] = *on_hand;
    o["bin_location"] = *bin;
    o["special_id"] = *special;
    o["web_store"] = *web;
    rows.push_back(std::move(o));
  }
  if (!c.ok()) {
    logf(">> PART DESC REPORT ERROR: {}", c.error());
    return http::empty_list();
  }
  return http::json_reply(rows);
}

}  // namespace kv::parts
