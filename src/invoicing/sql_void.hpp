#pragma once
// The statements of voiding a posted invoice (handlers_void.cpp), beside their decoders.
#include "invoicing/records_void.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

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

// Voided invoices, newest first; one when `invoice` is given.
store::Statement voids(const std::string& invoice);
inline constexpr auto read_void_entry = store::read_record<VoidEntry>;

}  // namespace kv::invoicing::sql
