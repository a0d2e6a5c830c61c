/*
 * Builds the ledger's invoice and record numbers and the SQL fragments its reports share. A posted
 * invoice number comes from the next_invoice_number setting while that number is free, otherwise
 * it is one above the highest the ledger holds. A web number follows the highest web order. A
 * clock number keeps the last five digits of a Unix time and steps on until a caller's query finds
 * one unused. The filter builders return text that callers splice into statements, and prefixes
 * and status texts go in as quoted literals without escaping, so only fixed texts may pass through
 * them.
 */
#include "ledger/ledger.hpp"

#include "common/clock.hpp"
#include "common/text.hpp"
#include "ledger/keys.hpp"
#include "ledger/voids.hpp"

#include <fmt/format.h>

#include <charconv>

namespace kv::ledger {

namespace {

// The first posted number when no higher one stands in the way; the SQL below writes the same
// value as 5000 + 1.
constexpr std::int64_t kFirstPosted = 5001;
// Clock numbers keep a time's last five decimal digits, so there are this many of them, and
// free_clock_number tries each one once.
constexpr std::int64_t kClockNumbers = 100000;

// A leading decimal integer (optional sign, then digits; the rest ignored).
std::optional<std::int64_t> leading_integer(std::string_view s) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  std::size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == start) return std::nullopt;
  // The sign is put back by hand because '+' is skipped here, while from_chars takes a leading '-'
  // but not '+'. Example: "+42abc" gives 42, "-7x" gives -7, and "-" or "abc" gives nothing.
  std::string digits = neg ? "-" : "";
  digits.append(s.substr(start, i - start));
  std::int64_t v = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (res.ec != std::errc()) return std::nullopt;  // out of range
  return v;
}

// A LIKE pattern literal for texts that begin with one of the ledger's fixed prefixes.
std::string starts_with_pattern(std::string_view prefix) {
  return fmt::format("'{}%'", prefix);
}

}  // namespace

// Wraps the text in single quotes as it stands, with no escaping, so only the ledger's fixed texts
// belong here.
std::string sql_literal(std::string_view fixed_text) {
  return fmt::format("'{}'", fixed_text);
}

std::string purged(std::string_view what, std::string_view id) {
  return fmt::format("{} {}", what, id);
}

std::string make_sale_id(std::string_view prefix) {
  return std::string(prefix) + std::to_string(unique_unix_nanos());
}

// Example: prefix P and 1700000123 seconds give P00123; the zero padding keeps the number at five
// digits for any non-negative time.
std::string clock_number(std::string_view prefix, std::int64_t unix_seconds) {
  // C's % keeps the sign of the dividend, as Go's does.
  return fmt::format("{}{:05d}", prefix, unix_seconds % kClockNumbers);
}

std::string stored_number(std::int64_t unix_seconds) {
  return clock_number(kStoredNumber, unix_seconds);
}

store::One<std::string> free_clock_number(store::Lease& conn, std::string_view prefix,
                                          std::int64_t unix_seconds,
                                          store::Statement (*in_use)(const std::string& number)) {
  store::One<std::string> out;
  // Each step moves one second on, and 100000 steps meet every five-digit ending once. When all
  // are taken, the result holds neither a value nor an error.
  for (std::int64_t step = 0; step < kClockNumbers; ++step) {
    std::string number = clock_number(prefix, unix_seconds + step);
    auto c = conn.query(in_use(number));
    // A row means the number is in use. Only once next finds no row can ok tell a free number from
    // a failed query.
    if (c.next()) continue;
    if (!c.ok()) {
      out.error = c.error();
      return out;
    }
    out.value = std::move(number);
    return out;
  }
  return out;
}

namespace {

// The number the counter setting names, or the ledger's next when the setting is empty.
std::int64_t named_posted_number(store::Lease& conn) {
  std::string value;
  {
    auto c = conn.query("SELECT value FROM system_config WHERE key = 'next_invoice_number'");
    if (c.next()) value = trim(c.row().text(0).value_or(""));
  }
  // Example: a setting of "INV-7342" reads as 7342. One with no leading digits, or with too many
  // digits to fit, reads as 5001.
  if (!value.empty()) {
    if (std::size_t p = value.find("INV-"); p != std::string::npos) value.erase(p, 4);
    return leading_integer(value).value_or(kFirstPosted);
  }
  auto c = conn.query(
      // Numbers that are not numeric (maintenance, receipts, the opening balance) read as 0;
      // they are left out, so a ledger holding only those starts at 5001, not at 1.
      "SELECT IFNULL(MAX(NULLIF(CAST(REPLACE(invoice_number, 'INV-', '') AS INTEGER), 0)), "
      "5000) + 1 "
      "FROM sales_history WHERE invoice_number NOT LIKE " +
      starts_with_pattern(kStoredNumber) + " AND invoice_number NOT LIKE " +
      starts_with_pattern(kWebNumber));
  if (c.next()) {
    if (auto n = c.row().integer(0)) return *n;
  }
  // A query that returns no row, or a NULL, also gives 5001.
  return kFirstPosted;
}

}  // namespace

bool posted_number_in_range(std::int64_t n) {
  return n >= 1 && n <= kMaxPostedNumber;
}

store::One<std::int64_t> next_posted_number(store::Lease& conn) {
  store::One<std::int64_t> out;
  const std::int64_t named = named_posted_number(conn);
  // An in-range named number is used only when no header holds it in either spelling, bare or with
  // INV-. A failed check is returned as the error rather than taken as free.
  if (posted_number_in_range(named)) {
    const std::string text = std::to_string(named);
    auto c = conn.query("SELECT 1 FROM sales_history WHERE invoice_number IN (?, ?) LIMIT 1",
                        {text, "INV-" + text});
    const bool held = c.next();
    if (!c.ok()) {
      out.error = c.error();
      return out;
    }
    if (!held) {
      out.value = named;
      return out;
    }
  }
  // A lowered, unreadable or outsized counter: one above the highest posted number the
  // ledger holds, which no row can hold.
  auto c = conn.query(
      "SELECT IFNULL(MAX(n), 5000) + 1 FROM (SELECT CAST(REPLACE(invoice_number, 'INV-', '') "
      "AS INTEGER) AS n FROM sales_history WHERE invoice_number NOT LIKE " +
          starts_with_pattern(kStoredNumber) + " AND invoice_number NOT LIKE " +
          starts_with_pattern(kWebNumber) + ") WHERE n BETWEEN 1 AND ?",
      {kMaxPostedNumber - 1});
  // The fallback keeps numbers from 1 to kMaxPostedNumber - 1, so the answer stays in range, and
  // with none it is 5001. Example: a counter of 5003 held by INV-5003, with 5010 as the ledger's
  // highest, gives 5011.
  if (c.next()) out.value = c.row().integer(0);
  if (!c.ok()) out.error = c.error();
  // After this line the result carries either a value or an error, so a NULL answer is reported
  // too.
  if (!out.value && out.error.empty()) out.error = "no free invoice number";
  return out;
}

std::int64_t next_web_number(store::Lease& conn) {
  // The two ranges are what LIKE 'W-%' matches ("W-" or "w-" first, as LIKE ignores ASCII
  // case); spelt out, they let the invoice_number index find the web orders alone.
  auto c = conn.query(
      "SELECT IFNULL(MAX(CAST(REPLACE(invoice_number, 'W-', '') AS INTEGER)), 5000) + 1 FROM "
      "sales_history WHERE ((invoice_number >= 'W-' AND invoice_number < 'W.') OR "
      "(invoice_number >= 'w-' AND invoice_number < 'w.')) AND invoice_number LIKE " +
      starts_with_pattern(kWebNumber));
  std::int64_t n = 0;
  if (c.next()) n = c.row().integer(0).value_or(0);
  // A result under 5000 becomes 5001. That happens when the highest web number is below 4999, or
  // when the read fails and n stays 0.
  return n < 5000 ? 5001 : n;
}

std::string web_number(std::int64_t n) {
  return fmt::format("{}{}", kWebNumber, n);
}

// Delete then insert sets the value whether or not the row exists. If the insert fails after the
// delete, the setting is absent, which named_posted_number reads as empty and answers from the
// ledger.
store::ExecResult set_next_posted_number(store::Lease& conn, std::int64_t number) {
  if (auto r = conn.exec("DELETE FROM system_config WHERE key = 'next_invoice_number'"); !r)
    return r;
  return conn.exec("INSERT INTO system_config (key, value) VALUES ('next_invoice_number', ?)",
                   {std::to_string(number)});
}

std::string deleted_po_line(std::string_view po_number) {
  return fmt::format("DELETED PO: {}", po_number);
}

std::string count_activity(double quantity, std::string_view bin) {
  // Example: quantity 3 and bin A1 give "PI UPD: QTY 3.00 BIN A1", which then goes through
  // cut_bytes with a limit of 28.
  return cut_bytes(fmt::format("PI UPD: QTY {:.2f} BIN {}", quantity, bin), 28);
}

namespace {

// Each helper tests the header alias h and returns a bare condition, which its callers join with
// AND.
std::string not_maint(std::string_view h) {
  return fmt::format("{}.invoice_number != {}", h, sql_literal(kMaintNumber));
}
std::string not_stored_number(std::string_view h) {
  return fmt::format("{}.invoice_number NOT LIKE {}", h, starts_with_pattern(kStoredNumber));
}
std::string not_receipt(std::string_view h) {
  return fmt::format("{}.invoice_number NOT LIKE {}", h, starts_with_pattern(kReceiptNumber));
}
std::string not_stored_status(std::string_view h) {
  return fmt::format("{}.status != {}", h, sql_literal(kStoredStatus));
}
std::string not_opening(std::string_view h) {
  return fmt::format("{}.invoice_number != {}", h, sql_literal(kOpeningNumber));
}

}  // namespace

// The maintenance, stored-number and receipt exclusions are always present, and terms adds the
// stored-status, opening-balance and void tests on top.
std::string revenue_filter(std::string_view h, RevenueTerms terms) {
  std::string sql =
      fmt::format("{} AND {} AND {}", not_maint(h), not_stored_number(h), not_receipt(h));
  if (terms.held_status) sql += " AND " + not_stored_status(h);
  if (terms.opening) sql += " AND " + not_opening(h);
  // IS NOT: a NULL status must not drop the row where the status test is left out.
  if (terms.void_status)
    sql += fmt::format(" AND {}.status IS NOT {}", h, sql_literal(kVoidStatus));
  return sql;
}

std::string not_cancelled_order(std::string_view h) {
  // IS NOT, not !=: a NULL status must not drop the row.
  return fmt::format("{}.status IS NOT {}", h, sql_literal(kCancelled));
}

std::string parts_lines_filter(std::string_view i) {
  return fmt::format("{}.part_number NOT IN ({}, {})", i, sql_literal(kLabor),
                     sql_literal(kDelivery));
}

// SUM skips rows whose product is NULL, and IFNULL turns an empty table's NULL sum into 0.
store::Statement inventory_value() {
  return {"SELECT IFNULL(SUM(CAST(quantity_on_hand AS REAL) * CAST(cost AS REAL)), 0) FROM parts",
          {}};
}

std::string join_customer(std::string_view customer_key) {
  // A LEFT JOIN keeps headers that have no matching customer. Both sides are normalised as
  // key_expr builds them. The calling statement must name its header alias h.
  return " LEFT JOIN customers c ON TRIM(UPPER(h.customer_id)) = " + key_expr(customer_key, "c");
}

store::Statement customer_like_keys(const std::string& pattern, std::string_view customer_key,
                                    int limit) {
  // The pattern is bound twice, once per branch. UNION drops repeats across the ledger keys and
  // the customer keys, and LIMIT caps the combined list.
  return {fmt::format("SELECT key FROM {} WHERE key LIKE ? UNION SELECT {} FROM customers ck "
                      "WHERE TRIM(UPPER(ck.name)) LIKE ? LIMIT {}",
                      kLedgerCustomerKeys, key_expr(customer_key, "ck"), limit),
          {pattern, pattern}};
}

// Takes a column expression rather than an alias, so it fits any table's number column.
std::string not_held_or_opening(std::string_view number) {
  return fmt::format("{} NOT LIKE {} AND {} != {}", number, starts_with_pattern(kStoredNumber),
                     number, sql_literal(kOpeningNumber));
}

std::string not_held_opening_or_maint(std::string_view number) {
  return fmt::format("{} AND {} != {}", not_held_or_opening(number), number,
                     sql_literal(kMaintNumber));
}

std::string maintenance_kind_filter(MaintenanceKind kind, std::string_view h) {
  // Each fragment starts with " AND " so it can be appended to a WHERE. The activity test, when
  // one is given, is applied to the header's customer_id.
  auto of = [h](std::string_view prefix, std::string_view activity_test = {}) {
    std::string sql = fmt::format(" AND {}.sale_id LIKE {}", h, starts_with_pattern(prefix));
    if (!activity_test.empty()) sql += fmt::format(" AND {}.customer_id {}", h, activity_test);
    return sql;
  };
  const std::string changed = "LIKE " + starts_with_pattern(kChanged);
  switch (kind) {
    case MaintenanceKind::PartAdded:
      return of(kPartMaint, "= " + sql_literal(kPartCreated));
    case MaintenanceKind::PartDeleted:
      return of(kPurge, "LIKE " + starts_with_pattern(kPartPurged));
    case MaintenanceKind::PartChanged:
      return of(kPartMaint, changed);
    // Counts are matched by their sale_id prefix alone.
    case MaintenanceKind::Count:
      return of(kCount);
    case MaintenanceKind::CustomerAdded:
      return of(kCustomerMaint, "= " + sql_literal(kCustomerCreated));
    case MaintenanceKind::CustomerChanged:
      return of(kCustomerMaint, changed);
    case MaintenanceKind::CustomerDeleted:
      return of(kPurge, "LIKE " + starts_with_pattern(kCustomerPurged));
  }
  // A value outside the listed kinds adds no condition.
  return {};
}

}  // namespace kv::ledger
