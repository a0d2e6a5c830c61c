#pragma once
// Searches by several words: every word must be found, in any order, each in one of the
// columns searched.
#include "store/db.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::store {

// The words of a search text, split at white space as space_length knows it.
std::vector<std::string> split_words(std::string_view text);

// `word` with the LIKE wildcards % and _ (and the escape \) taken literally, for
// "LIKE ? ESCAPE '\'".
std::string like_escaped(std::string_view word);

// "(c1 LIKE ? ESCAPE '\' OR c2 LIKE ? ...) AND (...)": one group per word, each word bound
// (as a "contains" pattern) once per column into `params`. Empty for no words.
std::string every_word_in(const std::vector<std::string>& words,
                          std::span<const std::string_view> columns, Params& params);

}  // namespace kv::store
