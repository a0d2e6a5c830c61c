#pragma once
// Bounds on the figures a request may write, so no sum a report makes can overflow.
#include "common/json.hpp"
#include "store/columns.hpp"
#include "store/row_view.hpp"

#include <boost/json/value.hpp>

#include <span>
#include <string_view>

namespace kv::ledger {

// Every figure a request may write is finite and at most this in magnitude.
inline constexpr double kMaxAmount = 1e12;
bool figure_allowed(double v);
// A text the writers read with convertToFloat: refused when its number reads as infinite
// or not-a-number, lies beyond kMaxAmount, or has digits yet cannot be read ("1e999"),
// which would otherwise be stored as 0. A text with no number in front (read as 0) passes.
bool figure_allowed(std::string_view text);
// A JSON number or a text as above; other kinds carry no figure and pass.
bool figure_allowed(const boost::json::value& v);
// Every number of a decoded request record, nested records and lists included.
template <class T>
bool figures_allowed(const T& record) {
  return json::numbers_within(record, kMaxAmount);
}

// Whether a save's key lands in a figure: a column the view reads as a number, or one
// the view does not read that is declared with a numeric type (`numeric`, from
// numeric_columns).
bool figure_key(std::string_view lower_key, std::span<const store::ViewKey> view,
                const store::ColumnSet& numeric);

// Every value a save writes to a figure passes figure_allowed: finite, within kMaxAmount,
// and no text that reads as infinite or not-a-number.
bool figures_storable(const json::OrderedObject& posted, std::span<const store::ViewKey> view,
                      const store::ColumnSet& numeric);

}  // namespace kv::ledger
