#pragma once
// Every statement of the parts routes, beside the decoder of its rows. Part numbers are
// compared as TRIM(UPPER(...)) on both sides, the very expression the kv_ indexes are
// built on, so the keyed statements search an index instead of scanning (the tests check
// the plans).
#include "parts/records.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::parts::sql {

// The part number column compared with one bound part number.
std::string part_match();

// The whole part row (SELECT *), read as a row map.
store::Statement find_part(const std::string& part);
inline constexpr auto read_part = store::read_record<store::RowMap>;
store::Statement part_exists(const std::string& part);
// The part's stock, for the purge: NULL reads as none.
store::Statement part_stock(const std::string& part);
inline constexpr auto read_stock = store::read_record<std::optional<double>>;
store::Statement delete_part(const std::string& part);

store::Statement open_po_line(const std::string& part);
inline constexpr auto read_open_po_line = store::read_record<OpenPoLine>;

// Parts whose description or number contains `text` (already upper-cased).
store::Statement desc_search(const std::string& text);
inline constexpr auto read_desc_line = store::read_record<PartDescLine>;
// Parts whose description or number holds every one of `words` (upper-cased), in any order.
store::Statement desc_words_search(const std::vector<std::string>& words);
inline constexpr auto read_words_line = store::read_record<PartWordsLine>;

// Every ledger line whose part number contains `part`, customers joined on
// `customer_key`.
store::Statement part_history(const std::string& part, std::string_view customer_key);
std::optional<PartHistoryLine> read_history_line(store::RowReader& r);

}  // namespace kv::parts::sql
