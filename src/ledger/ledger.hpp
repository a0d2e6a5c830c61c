#pragma once
// The sales ledger's shared vocabulary: transaction ids, number series, pseudo part
// numbers, maintenance entries and the revenue filter.
#include "ledger/entry.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::ledger {

// sale_id prefixes
inline constexpr std::string_view kSale = "SAL-";
inline constexpr std::string_view kStored = "STR-";
inline constexpr std::string_view kWeb = "WEB-";
inline constexpr std::string_view kReceipt = "RCV-";
inline constexpr std::string_view kPartMaint = "MNT-";
inline constexpr std::string_view kPurge = "DEL-";
inline constexpr std::string_view kCustomerMaint = "CST-";
inline constexpr std::string_view kCount = "PI-";
inline constexpr std::string_view kPoDelete = "DEL-PO-";
inline constexpr std::string_view kOpening = "YTD-";

// Pseudo part numbers
inline constexpr std::string_view kLabor = "SYS:LABOR";
inline constexpr std::string_view kDelivery = "SYS:DELIVERY";
inline constexpr std::string_view kNote = "SYS:NOTE";
inline constexpr std::string_view kDel = "SYS:DEL";
inline constexpr std::string_view kYtdParts = "SYS:YTD-PARTS";

// The opening balance: its customer, its lines' descriptions (the 'SYS:YTD-PARTS' part
// carries the first as well) and the year's opening date "01/01/<year>".
inline constexpr std::string_view kOpeningCustomer = "CASH";
inline constexpr std::string_view kYtdPartsLine = "YTD PARTS REVENUE";
inline constexpr std::string_view kYtdLaborLine = "YTD LABOR REVENUE";
inline constexpr std::string_view kYtdDeliveryLine = "YTD DELIVERY REVENUE";

// Invoice numbers shared by whole classes of rows, and number series prefixes
inline constexpr std::string_view kMaintNumber = "MAINT";
inline constexpr std::string_view kOpeningNumber = "YTD-INIT";
inline constexpr std::string_view kStoredNumber = "S-";
inline constexpr std::string_view kWebNumber = "W-";
inline constexpr std::string_view kReceiptNumber = "RCV-";

// The name a sale without a customer on file goes by in the journal.
inline constexpr std::string_view kCashSale = "CASH SALE";
// A fixed text of this vocabulary as an SQL literal, 'TEXT' (none holds a quote): for the
// statements whose text an index's WHERE clause must match.
std::string sql_literal(std::string_view fixed_text);

// Counter invoice headers: held, or posted.
inline constexpr std::string_view kStoredStatus = "STORED";
inline constexpr std::string_view kCompletedStatus = "COMPLETED";
// The descriptions of an invoice's labour and delivery lines.
inline constexpr std::string_view kLaborLine = "MECHANICAL LABOR SERVICE CHARGE";
inline constexpr std::string_view kDeliveryLine = "PICKUP/DELIVERY TRANSPORTATION CHARGE";

// Web orders: their statuses, sale type and the customer id of a guest's order.
inline constexpr std::string_view kPending = "PENDING";
inline constexpr std::string_view kCancelled = "CANCELLED";
inline constexpr std::string_view kWebSaleType = "WEB";
inline constexpr std::string_view kWebGuest = "WEB-GUEST";
// The note lines ('SYS:NOTE') after a web order's cart: who ordered (the first note; the
// dashboard shows the name after it), and the phone, the address and the shopper's note
// when given.
inline constexpr std::string_view kOrderedBy = "WEB ORDER BY: ";
inline constexpr std::string_view kGuestOrder = "WEB GUEST CHECKOUT";
inline constexpr std::string_view kPhoneNote = "PHONE: ";
inline constexpr std::string_view kShipToNote = "SHIP/BILL TO: ";
inline constexpr std::string_view kShopNote = "NOTE: ";

// Activity texts of maintenance entries (kept in their customer_id) and the
// descriptions of their lines. The summary report counts entries by these texts.
inline constexpr std::string_view kPartCreated = "PART INITIAL CREATION";
inline constexpr std::string_view kPartCreatedLine = "INITIAL ACQUISITION ENTRY";
inline constexpr std::string_view kPartChangedLine = "MAINTENANCE SYSTEM LOG ENTRY";
inline constexpr std::string_view kPartPurgedLine = "PART DELETED FROM SYSTEM";
inline constexpr std::string_view kCustomerCreated = "CUSTOMER PROFILE CREATED";
// "UPD: " and the changed KEY:value pairs (see ledger/posted.hpp).
inline constexpr std::string_view kChanged = "UPD:";
// "PART PURGED: <part number>", "CUSTOMER PURGED: <customer id>"
inline constexpr std::string_view kPartPurged = "PART PURGED:";
inline constexpr std::string_view kCustomerPurged = "CUSTOMER PURGED:";
std::string purged(std::string_view what, std::string_view id);

// Receipts and the purchasing and count maintenance entries.
inline constexpr std::string_view kVendorReceipt = "VENDOR RCV";
inline constexpr std::string_view kReceiptLine = "INVENTORY RECEIPT";
inline constexpr std::string_view kPoDeleted = "SYS MAINT";
inline constexpr std::string_view kCountLine = "PHYSICAL INVENTORY COUNT";
// "DELETED PO: <po number>", the line of a PO deletion's entry.
std::string deleted_po_line(std::string_view po_number);
// "PI UPD: QTY %.2f BIN %s" of a count, cut to its first 28 bytes.
std::string count_activity(double quantity, std::string_view bin);

// prefix + the process's strictly increasing nanosecond clock reading.
std::string make_sale_id(std::string_view prefix);

// prefix + "%05d" of Unix seconds modulo 100000 (a negative time keeps its sign).
std::string clock_number(std::string_view prefix, std::int64_t unix_seconds);
// "S-%05d" of Unix seconds modulo 100000.
std::string stored_number(std::int64_t unix_seconds);
// The clock's number, or the next one (modulo 100000) that `in_use` finds no row for.
// Without one, `error` holds the failure of a lookup, or is empty when every number is
// taken; a number is never handed out on a lookup that failed.
store::One<std::string> free_clock_number(store::Lease& conn, std::string_view prefix,
                                          std::int64_t unix_seconds,
                                          store::Statement (*in_use)(const std::string& number));

// The posted series: the next number from `next_invoice_number` (trimmed; first
// "INV-" removed; leading integer, 5001 when none) or, when that is empty or missing,
// from the highest number in the ledger (base 5000). A number the ledger already holds,
// or one outside 1..kMaxPostedNumber, is never handed out: one above the ledger's highest
// posted number is taken instead. No number when a lookup fails.
inline constexpr std::int64_t kMaxPostedNumber = 999999999;
bool posted_number_in_range(std::int64_t n);
store::One<std::int64_t> next_posted_number(store::Lease& conn);
// The web order series: one above the highest W- number in the ledger (base 5000); a
// result below 5000, or a failed query, gives 5001. Draw it under the checkout's lock.
std::int64_t next_web_number(store::Lease& conn);
// "W-%d"
std::string web_number(std::int64_t n);
// Rewrites `next_invoice_number` to `number` (DELETE then INSERT); the first failure.
store::ExecResult set_next_posted_number(store::Lease& conn, std::int64_t number);

// The kinds of maintenance entry the summary report counts.
enum class MaintenanceKind {
  PartAdded,
  PartDeleted,
  PartChanged,
  Count,
  CustomerAdded,
  CustomerChanged,
  CustomerDeleted,
};
// " AND ..." selecting one kind among the maintenance rows h: its transaction id prefix
// and, where the kind has one, its activity text.
std::string maintenance_kind_filter(MaintenanceKind kind, std::string_view h = "h");

// " LEFT JOIN customers c ON ...": the customer of the header h, matched on the
// normalised id against the customers key column `customer_key`.
std::string join_customer(std::string_view customer_key);

// The table of every normalised customer_id the ledger's headers hold (kept by triggers,
// built by create_indexes): a search by part of an id scans its few thousand keys instead
// of the whole ledger.
inline constexpr std::string_view kLedgerCustomerKeys = "kv_ledger_customer_keys";
// The normalised customer ids whose text, or whose customer's name, is LIKE `pattern`, at
// most `limit`: every header that "(TRIM(UPPER(c.name)) LIKE ? OR TRIM(UPPER(h.customer_id))
// LIKE ?)" holds under join_customer has one of them as TRIM(UPPER(h.customer_id)).
store::Statement customer_like_keys(const std::string& pattern, std::string_view customer_key,
                                    int limit);

// The rows a customer's or a part's history leaves out: held invoices (S- numbers) and
// the opening balance, over an invoice number expression.
std::string not_held_or_opening(std::string_view number);

// The rows a web customer's history leaves out: those of not_held_or_opening and the
// maintenance entries.
std::string not_held_opening_or_maint(std::string_view number);

// The revenue filter over the sales_history alias `h` (no leading AND): invoice_number
// != 'MAINT' AND NOT LIKE 'S-%' AND NOT LIKE 'RCV-%', then, unless left out,
// status != 'STORED', invoice_number != 'YTD-INIT' and status IS NOT 'VOID'. The year-to-date
// figures keep the opening balance; the monthly figures and the financial statements do
// without the held status test, and the statements keep the opening balance too. The
// journal lists voided invoices.
struct RevenueTerms {
  bool held_status = true;  // status != 'STORED'
  bool opening = true;      // invoice_number != 'YTD-INIT'
  bool void_status = true;  // status IS NOT 'VOID': a voided invoice is no sale
};
std::string revenue_filter(std::string_view h = "h", RevenueTerms terms = {});
// Cancelled web orders, which the revenue filter lets through, are no sale: every report
// that sums revenue adds this (no leading AND). Listings such as the journal still show them.
std::string not_cancelled_order(std::string_view h = "h");
// Lines that count as parts: i.part_number NOT IN ('SYS:LABOR', 'SYS:DELIVERY').
std::string parts_lines_filter(std::string_view i = "i");

// The stock's value at cost: one number, the sum of quantity on hand times cost.
store::Statement inventory_value();

}  // namespace kv::ledger
