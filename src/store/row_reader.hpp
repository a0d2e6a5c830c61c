#pragma once
// Typed column reads of one row. A row is used only when every column it needs reads;
// the first column that does not gives the text the log lines show.
#include "store/db.hpp"

#include <optional>
#include <string>

namespace kv::store {

class RowReader {
 public:
  explicit RowReader(const Row& row) : row_(row) {}
  // NULL fails both; text that is not a number fails number().
  std::string text(int column);
  double number(int column);
  // NULL reads as the empty text or 0; other failures as above.
  std::string nullable_text(int column);
  double nullable_number(int column);
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  template <class T>
  T take(int column, const std::optional<T>& v);
  const Row& row_;
  std::string error_;
};

}  // namespace kv::store
