/*
 * Builds SQL search conditions from free text. split_words breaks the text on white space, and
 * like_escaped makes each word literal for LIKE with a backslash escape. every_word_in ORs a LIKE
 * over the columns inside parentheses for each word and ANDs the groups, appending one parameter
 * per column per word in placeholder order.
 */
#include "store/words.hpp"

#include "common/text.hpp"

namespace kv::store {

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = space_length(text, i)) {
      if (!words.back().empty()) words.emplace_back();
      i += n;
    } else {
      words.back() += text[i++];
    }
  }
  // Runs of white space never produce empty words; empty text gives no words.
  if (words.back().empty()) words.pop_back();
  return words;
}

std::string like_escaped(std::string_view word) {
  std::string out;
  for (char c : word) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string every_word_in(const std::vector<std::string>& words,
                          std::span<const std::string_view> columns, Params& params) {
  std::string sql;
  for (const std::string& word : words) {
    const std::string contains = "%" + like_escaped(word) + "%";
    sql += sql.empty() ? "(" : " AND (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? " OR " : "") + std::string(columns[i]) + " LIKE ? ESCAPE '\\'";
      params.emplace_back(contains);
    }
    sql += ")";
  }
  // With no words the result is the empty text and params is left unchanged.
  return sql;
}

}  // namespace kv::store
