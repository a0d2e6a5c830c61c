#pragma once
// The parts statements. Part numbers are compared as TRIM(UPPER(...)) on both sides,
// the very expression the kv_ indexes are built on, so the keyed statements search an
// index instead of scanning (the tests check the plans).
#include <string>
#include <string_view>

namespace kv::parts::sql {

inline constexpr std::string_view kPartMatch = "TRIM(UPPER(part_number)) = TRIM(UPPER(?))";
inline constexpr std::string_view kFindPart =
    "SELECT * FROM parts WHERE TRIM(UPPER(part_number)) = TRIM(UPPER(?))";
inline constexpr std::string_view kPartExists =
    "SELECT 1 FROM parts WHERE TRIM(UPPER(part_number)) = TRIM(UPPER(?))";
inline constexpr std::string_view kPartStock =
    "SELECT 1, quantity_on_hand FROM parts WHERE TRIM(UPPER(part_number)) = TRIM(UPPER(?))";
inline constexpr std::string_view kDeletePart =
    "DELETE FROM parts WHERE TRIM(UPPER(part_number)) = TRIM(UPPER(?))";
// The newest PO line still waiting for stock: PO number, backordered quantity, PO date.
inline constexpr std::string_view kOpenPoLine =
    "SELECT i.po_number, CAST(i.qty_backordered AS REAL), IFNULL(h.date_created, '') "
    "FROM po_items i LEFT JOIN purchase_orders h ON i.po_number = h.po_number "
    "WHERE TRIM(UPPER(i.part_number)) = TRIM(UPPER(?)) AND i.qty_backordered > 0 "
    "ORDER BY i.id DESC LIMIT 1";

// Description search: the pattern bound twice.
inline constexpr std::string_view kPartDescSearch =
    "SELECT COALESCE(part_number, ''), COALESCE(description, ''), IFNULL(quantity_on_hand, 0), "
    "COALESCE(bin_location, ''), COALESCE(special_id, ''), COALESCE(web_store, 'N') "
    "FROM parts WHERE UPPER(description) LIKE ? OR UPPER(part_number) LIKE ? "
    "ORDER BY description ASC LIMIT 500";

// Part history, customers joined on `customer_key`: the part number bound twice.
std::string part_history_sql(std::string_view customer_key);

}  // namespace kv::parts::sql
