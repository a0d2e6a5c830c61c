#pragma once
// The sales ledger's shared vocabulary: transaction ids, number series, pseudo part
// numbers, maintenance entries and the revenue filter.
#include "store/db.hpp"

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

inline constexpr std::string_view kMaintNumber = "MAINT";
inline constexpr std::string_view kOpeningNumber = "YTD-INIT";

// prefix + the process's strictly increasing nanosecond clock reading.
std::string make_sale_id(std::string_view prefix);

// "S-%05d" of Unix seconds modulo 100000.
std::string stored_number(std::int64_t unix_seconds);

// The posted series: the next number from `next_invoice_number` (trimmed; first
// "INV-" removed; leading integer, 5001 when none) or, when that is empty or missing,
// from the highest number in the ledger (base 5000).
std::int64_t next_posted_number(store::Lease& conn);
// Rewrites `next_invoice_number` to `number` (DELETE then INSERT; results ignored).
void set_next_posted_number(store::Lease& conn, std::int64_t number);

// A maintenance entry: the header ("MAINT", final_total 0.0) and, when `line` is given,
// its one line (line_total 0.0). Results are ignored, as every writer does.
struct MaintenanceLine {
  std::string part_number;
  std::string description;
  double quantity = 0;
  double sell_price = 0;
};
void write_maintenance_entry(store::Lease& conn, const std::string& sale_id,
                             const std::string& date, const std::string& activity,
                             const std::optional<MaintenanceLine>& line = std::nullopt);

// Revenue filter fragments over the sales_history alias `h` (no leading AND).
// Conditions: 1 invoice_number != 'MAINT'; 2 NOT LIKE 'S-%'; 3 NOT LIKE 'RCV-%';
// 4 status != 'STORED'; 5 invoice_number != 'YTD-INIT'.
std::string revenue_filter(std::string_view h = "h");             // 1-5
std::string revenue_filter_no_opening(std::string_view h = "h");  // 1-4 (YTD with opening)
std::string revenue_filter_no_status(std::string_view h = "h");   // 1,2,3,5
std::string revenue_filter_financial(std::string_view h = "h");   // 1-3
// Lines that count as parts: i.part_number NOT IN ('SYS:LABOR', 'SYS:DELIVERY').
std::string parts_lines_filter(std::string_view i = "i");

}  // namespace kv::ledger
