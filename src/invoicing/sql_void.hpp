#pragma once
// The statements of voiding a posted invoice (handlers_void.cpp), beside their decoders.
#include "invoicing/records_void.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <cstdint>
#include <string>

namespace kv::invoicing::sql {

// Every header under an invoice number: what kind of entry it is.
store::Statement headers_under(const std::string& number);
struct HeaderKind {
  std::string sale_id;
  std::string status;  // NULL as empty
};
BOOST_DESCRIBE_STRUCT(HeaderKind, (), (sale_id, status))
inline constexpr auto read_header_kind = store::read_record<HeaderKind, store::kTrimmedOrEmpty>;

// The drawer's rows of a document, its voids' own rows left out.
store::Statement money_of(const std::string& document);
struct MoneyRow {
  std::string method;
  std::int64_t amount_cents = 0;
  std::string reference;
  std::string customer_id;
};
BOOST_DESCRIBE_STRUCT(MoneyRow, (), (method, amount_cents, reference, customer_id))
inline constexpr auto read_money_row = store::read_record<MoneyRow>;

// Voided invoices, newest first; one when `invoice` is given.
store::Statement voids(const std::string& invoice);
inline constexpr auto read_void_entry = store::read_record<VoidEntry>;

}  // namespace kv::invoicing::sql
