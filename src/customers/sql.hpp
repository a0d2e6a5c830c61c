#pragma once
// Every statement of the customer routes, beside the decoder of its rows. The key column
// comes from the handle's schema facts (takeover tables name it `id`); keys are compared
// as TRIM(UPPER(...)) on both sides, the expression the kv_customers_<key> index is
// built on.
#include "common/json.hpp"
#include "customers/records.hpp"
#include "store/columns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kv::customers::sql {

// The account's address, contact, credit limit and notes, which the customer page edits
// and invoices and statements print: added at start-up unless the table keeps them under
// the other names the lookup reads.
inline constexpr store::ColumnFact kColumns[] = {
    {"customers", "contact_person", "TEXT", "contact"},
    {"customers", "address", "TEXT", "address1"},
    {"customers", "city", "TEXT"},
    {"customers", "state", "TEXT"},
    {"customers", "zip", "TEXT", "zip_code"},
    {"customers", "credit_limit", "REAL", "limit"},
    {"customers", "notes", "TEXT", "remarks"},
};

// The key column compared with one bound id.
std::string customer_match(std::string_view key);

// The whole account row (SELECT *), read as a row map.
store::Statement find_customer(std::string_view key, const std::string& id);
store::Statement customer_exists(std::string_view key, const std::string& id);
store::Statement delete_customer(std::string_view key, const std::string& id);
// One above the largest leading integer of the stored ids, 1001 on an empty table.
store::Statement next_account_number(std::string_view key);

// Customer search: all accounts by name for an empty text, else up to 50 whose name or
// phone columns (those the table has) contain the text. nullopt when there are none.
std::optional<store::Statement> customer_search(const store::ColumnSet& columns,
                                                const std::string& text);
// The customer view of a whole row.
std::optional<json::SortedObject> read_customer_view(store::RowReader& r);

// Customer history, customers joined on `key`: by id or exact name.
store::Statement customer_history(std::string_view key, const std::string& id);
inline constexpr auto read_history_line = store::read_record<CustomerHistoryLine, store::kTrimmed>;

// What the account owes: the first balance column a taken-over table may name it by.
double account_balance(const store::RowMap& row);
// account_balance of a find_customer row.
std::optional<double> read_account_balance(store::RowReader& r);

// Every account, for the receivables list.
store::Statement all_customers();
// The receivables row of an account that owes money; nullopt for the others.
std::optional<json::SortedObject> read_receivable(store::RowReader& r);

}  // namespace kv::customers::sql
