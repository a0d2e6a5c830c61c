/*
 * Sorts an invoice's lines into labour, delivery and part lines, totalling the parts; part lines
 * are moved out of the vector passed by value.
 */
#include "ledger/ledger_records.hpp"

#include "ledger/ledger.hpp"

#include <utility>

namespace kv::ledger {

SplitLines split_lines(std::vector<JournalItem> lines) {
  SplitLines split;
  for (JournalItem& line : lines) {
    if (line.part_number == kLabor) {
      split.labor = line.line_total;
    } else if (line.part_number == kDelivery) {
      split.delivery = line.line_total;
    } else {
      split.subtotal += line.line_total;
      split.parts.push_back(std::move(line));
    }
  }
  return split;
}

}  // namespace kv::ledger
