#pragma once
// One invoice of the ledger as the journal and the web store show it: the header, its
// lines, and the labour and delivery lines told apart from the parts.
#include "common/json.hpp"
#include "store/row_reader.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kv::ledger {

// An invoice header; the journal search fills only the first seven fields.
struct JournalEntry {
  std::string invoice_number;
  std::string date_created;
  std::string customer_name;
  std::string make;
  std::string model;
  std::string work_desc;
  double final_total = 0;
  double subtotal = 0;
  double labor_amount = 0;
  double delivery_amount = 0;
  double tax_amount = 0;
};
BOOST_DESCRIBE_STRUCT(JournalEntry, (),
                      (invoice_number, date_created, customer_name, make, model, work_desc,
                       final_total, subtotal, labor_amount, delivery_amount, tax_amount))

// One line: quantity, part number, description, sell price and line total, in that order.
struct JournalItem {
  double qty = 0;
  std::string part_number;
  std::string description;
  double unit_price = 0;
  double line_total = 0;
};
BOOST_DESCRIBE_STRUCT(JournalItem, (), (qty, part_number, description, unit_price, line_total))

inline constexpr auto read_journal_item = store::read_record<JournalItem>;

// The lines split as an invoice shows them: the labour and delivery amounts (a later such
// line replaces the amount; they are not added), and the part lines with their subtotal.
struct SplitLines {
  std::vector<JournalItem> parts;
  double labor = 0;
  double delivery = 0;
  double subtotal = 0;
};
SplitLines split_lines(std::vector<JournalItem> lines);

}  // namespace kv::ledger
