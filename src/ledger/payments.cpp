/*
 * Stores payments on account and the number series they draw from, and builds the statements that
 * list payments and read or lower a customer's balance. draw_number creates a series at 1 when
 * missing, reads it, then advances it, so the caller gets the value from before the increment and
 * payment_number formats it. account_of and lower_balance match the customer through key_match on
 * the given key column.
 */
#include "ledger/payments.hpp"

#include "ledger/keys.hpp"

#include <fmt/format.h>

namespace kv::ledger {

void ensure_payment_tables(store::Lease& conn) {
  // One row per series, holding the next number to hand out.
  conn.exec("CREATE TABLE IF NOT EXISTS kv_series (name TEXT PRIMARY KEY, next INTEGER NOT NULL)");
  conn.exec(
      "CREATE TABLE IF NOT EXISTS kv_payments (number TEXT PRIMARY KEY, "
      "customer_id TEXT NOT NULL, paid_on TEXT NOT NULL, "
      "at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ','now')), method TEXT NOT NULL, "
      "amount_cents INTEGER NOT NULL, reference TEXT NOT NULL DEFAULT '', "
      "balance_before REAL NOT NULL, balance_after REAL NOT NULL, "
      "clerk_id TEXT NOT NULL DEFAULT '')");
  conn.exec("CREATE INDEX IF NOT EXISTS kv_payments_customer ON kv_payments (customer_id)");
}

store::One<std::int64_t> draw_number(store::Lease& conn, std::string_view series) {
  // OR IGNORE leaves an existing series untouched; a new one starts at 1.
  if (auto r = conn.exec("INSERT OR IGNORE INTO kv_series (name, next) VALUES (?, 1)",
                         {std::string(series)});
      !r)
    return {std::nullopt, r.error};
  auto n =
      store::read_one(conn, {"SELECT next FROM kv_series WHERE name = ?", {std::string(series)}},
                      store::read_record<std::int64_t>);
  // Without a value the read's error goes straight back and the counter is not advanced.
  if (!n.value) return n;
  if (auto r =
          conn.exec("UPDATE kv_series SET next = next + 1 WHERE name = ?", {std::string(series)});
      !r)
    return {std::nullopt, r.error};
  // A new series returns 1 and leaves next at 2; the following draw returns 2.
  return n;
}

std::string payment_number(std::int64_t n) {
  // 42 gives "P-000042"; a number over 999999 prints in full, e.g. "P-1234567".
  return fmt::format("{}{:06d}", kPaymentPrefix, n);
}

store::ExecResult write_payment(store::Lease& conn, const PaymentRecord& p) {
  return conn.exec(
      "INSERT INTO kv_payments (number, customer_id, paid_on, method, amount_cents, reference, "
      "balance_before, balance_after, clerk_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {p.number, p.customer_id, p.paid_on, p.method, p.amount_cents, p.reference, p.balance_before,
       p.balance_after, p.clerk_id});
}

store::Statement payments_of(const std::string& customer_id, const std::string& number) {
  const std::string columns =
      "SELECT number, customer_id, paid_on, at, method, amount_cents, reference, "
      "balance_before, balance_after, clerk_id FROM kv_payments ";
  // A given number wins and customer_id is ignored.
  if (!number.empty()) return {columns + "WHERE number = ?", {number}};
  // at is a UTC text in year-first order, so text order is time order; payments in the same second
  // fall back to number order.
  return {columns + "WHERE customer_id = ? ORDER BY at DESC, number DESC", {customer_id}};
}

store::Statement account_of(std::string_view key, const std::string& customer_id) {
  // LIMIT 1 takes a single row when several customers match; IFNULL gives a 0 balance and an empty
  // name.
  return {"SELECT IFNULL(account_balance, 0), IFNULL(name, '') FROM customers WHERE " +
              key_match(key) + " LIMIT 1",
          {customer_id}};
}

store::Statement lower_balance(std::string_view key, const std::string& customer_id,
                               double amount) {
  // A NULL balance counts as 0, so a payment of 50 on it leaves -50; every matching row is
  // lowered, unlike the single row account_of reads.
  return {"UPDATE customers SET account_balance = IFNULL(account_balance, 0) - ? WHERE " +
              key_match(key),
          {amount, customer_id}};
}

}  // namespace kv::ledger
