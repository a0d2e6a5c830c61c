#pragma once
// The statements of returns against a posted invoice (handlers_returns.cpp), beside their
// decoders.
#include "invoicing/records_returns.hpp"
#include "store/db.hpp"
#include "store/row_reader.hpp"

#include <string>
#include <string_view>

namespace kv::invoicing::sql {

// The posted header (SAL-) under a number: what a return takes from it. `customer_key` is
// ledger::CustomerKeys::join.
store::Statement sale_header(const std::string& number, std::string_view customer_key);
struct SaleHeader {
  std::string sale_id;
  std::string customer_id;  // trimmed and upper-cased
  std::string customer_name;
  std::string sale_type;
  double subtotal = 0;
  double tax_amount = 0;
  std::string make;
  std::string model;
};
BOOST_DESCRIBE_STRUCT(SaleHeader, (),
                      (sale_id, customer_id, customer_name, sale_type, subtotal, tax_amount, make,
                       model))
inline constexpr auto read_sale_header = store::read_record<SaleHeader, store::kTrimmedOrEmpty>;

// The part lines of a posted invoice in entry order, each with what came back already.
store::Statement returnable_lines(const std::string& number);
inline constexpr auto read_returnable_line =
    store::read_record<ReturnableLine, store::kTrimmedOrEmpty>;

// A row when the number is a return, or when returns were made against it.
store::Statement is_return(const std::string& number);
store::Statement has_returns(const std::string& number);

// The biggest tender the drawer took for a document, or no row.
store::Statement main_tender(const std::string& document);

}  // namespace kv::invoicing::sql
