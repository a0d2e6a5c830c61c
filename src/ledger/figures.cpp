/*
 * Decides whether a request's figures may be stored. A number passes when it is finite and within
 * kMaxAmount, and a text is judged by the number it begins with. figures_storable applies that
 * test only to posted keys that figure_key counts as figures. figure_key looks through the view's
 * keys first, so a column the view reads decides by its kind; it falls back on the declared
 * numeric columns only for columns the view does not read.
 */
#include "ledger/figures.hpp"

#include "common/text.hpp"
#include "store/values.hpp"

#include <cmath>

namespace kv::ledger {

using store::ViewKey;

bool figure_allowed(double v) {
  return std::isfinite(v) && std::abs(v) <= kMaxAmount;
}

bool figure_allowed(std::string_view text) {
  const store::LeadingNumber n = store::leading_number(text);
  if (n.value) return figure_allowed(*n.value);
  // No number was read. A token holding any digit is one that leading_number could not read, and
  // it is refused; a token without digits reads as 0 and passes.
  return n.token.find_first_of("0123456789") == std::string_view::npos;
}

bool figure_allowed(const boost::json::value& v) {
  if (v.is_number()) return figure_allowed(v.to_number<double>());
  if (v.is_string()) return figure_allowed(std::string_view(v.get_string()));
  return true;
}

bool figure_key(std::string_view lower_key, std::span<const ViewKey> view,
                const store::ColumnSet& numeric) {
  // What the view reads decides; a declared type only speaks for the other columns.
  for (const ViewKey& k : view) {
    for (std::string_view column : k.columns) {
      if (column == lower_key) return k.kind == ViewKey::Number;
    }
  }
  return numeric.contains(lower_key);
}

bool figures_storable(const json::OrderedObject& posted, std::span<const ViewKey> view,
                      const store::ColumnSet& numeric) {
  for (const auto& member : posted) {
    const std::string lower = to_lower(std::string_view(member.key().data(), member.key().size()));
    // The first failing member ends the check, so a single bad figure refuses the whole save.
    if (figure_key(lower, view, numeric) && !figure_allowed(member.value())) return false;
  }
  return true;
}

}  // namespace kv::ledger
