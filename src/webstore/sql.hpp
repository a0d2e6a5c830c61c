#pragma once
// Every statement of the web store, beside the decoder of its rows.
#include "store/db.hpp"
#include "store/row_reader.hpp"
#include "webstore/records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kv::webstore::sql {

// ---- Catalogue (handlers_catalogue.cpp)

// Web parts in the category `category` (a special_id, upper-cased); category_exists gives
// a row when there is one.
store::Statement category_exists(const std::string& category);
store::Statement category_search(const std::string& category);
// Part numbers and cross-references starting with `text`, descriptions containing it,
// best matches first.
store::Statement general_search(const std::string& text);
// The same search in one pass over the rows: what general_search runs for a text that
// starts with a wildcard.
store::Statement general_search_scan(const std::string& text);
std::optional<SafePart> read_safe_part(store::RowReader& r);
// Web parts holding every one of `words` (each in the part number, the description, a
// cross-reference or the category; "%" and "_" are plain characters): how many, and the
// page of `limit` from `offset`, the part numbered as the first word first, then by
// part number.
store::Statement word_search_count(const std::vector<std::string>& words);
store::Statement word_search(const std::vector<std::string>& words, std::int64_t offset,
                             std::int64_t limit);

// ---- Customer access (handlers_customer.cpp)

// The accounts a login identifier names: by customer id or either phone.
store::Statement login_accounts(const std::string& identifier);
std::optional<std::string> read_account(store::RowReader& r);
store::Statement find_login(const std::string& identifier, const std::string& pin);
inline constexpr auto read_login = store::read_record<WebCustomerAuth>;

store::Statement customer_history(const std::string& customer_id);
inline constexpr auto read_history_entry =
    store::read_record<WebHistoryEntry, store::kTrimmedOrEmpty>;

store::Statement customer_invoice(const std::string& invoice_number,
                                  const std::string& customer_id);
struct InvoiceHeader {
  std::string sale_id;
  JournalEntry entry;  // without subtotal, labour and delivery
};
std::optional<InvoiceHeader> read_invoice_header(store::RowReader& r);
store::Statement invoice_lines(const std::string& sale_id);

// ---- Checkout and web orders (handlers_orders.cpp)

// The trade price of a part shown in the web store; no row when it is unknown or hidden.
store::Statement web_price(const std::string& part_number);
inline constexpr auto read_web_price = store::read_record<double>;

store::Statement pending_orders(std::string_view customer_key);
inline constexpr auto read_order_summary = store::read_record<WebOrderSummary>;

store::Statement cancel_order(const std::string& invoice_number);

}  // namespace kv::webstore::sql
