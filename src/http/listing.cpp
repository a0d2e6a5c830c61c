/*
 * Builds the replies and parsing steps that the listing templates in the header call. These are
 * the failed-listing answer with its log line, the unreadable-row log, and offset and limit
 * parsing. It also builds the count statement a paged listing reads its total from. lookup_reply
 * and success_reply each add one key to a sorted object before encoding it.
 */
#include "http/listing.hpp"

#include "common/log.hpp"

#include <charconv>

namespace kv::http {

Response failed_listing(std::string_view log_tag, const std::string& error, FailedListing form) {
  if (!log_tag.empty()) logf(">> {}: {}", log_tag, error);
  return form == FailedListing::Bare ? empty_list() : json_reply(json::array());
}

void log_unreadable_row(std::string_view row_log, const std::string& error) {
  logf(">> {}: {}", row_log, error);
}

std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t v = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first non-digit, so "12abc" leaves end short and is refused; "-3"
  // parses but fails v < 0, and an overflow sets ec.
  if (ec != std::errc{} || end != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

store::Statement count_of(const store::Statement& st) {
  // With no " LIMIT " rfind gives npos and substr keeps the whole text; "SELECT a FROM t LIMIT 50"
  // becomes "SELECT COUNT(*) FROM (SELECT a FROM t)".
  const auto limit = st.sql.rfind(" LIMIT ");
  return {"SELECT COUNT(*) FROM (" + st.sql.substr(0, limit) + ")", st.params};
}

Response lookup_reply(std::optional<json::SortedObject> record) {
  if (!record) return json_reply(json::SortedObject{{"found", false}});
  (*record)["found"] = true;
  return json_reply(*record);
}

Response success_reply(json::SortedObject fields) {
  fields["success"] = true;
  return json_reply(fields);
}

}  // namespace kv::http
