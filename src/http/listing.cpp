#include "http/listing.hpp"

#include "common/log.hpp"

namespace kv::http {

Response failed_listing(std::string_view log_tag, const std::string& error, FailedListing form) {
  if (!log_tag.empty()) logf(">> {}: {}", log_tag, error);
  return form == FailedListing::Bare ? empty_list() : json_reply(json::array());
}

void log_unreadable_row(std::string_view row_log, const std::string& error) {
  logf(">> {}: {}", row_log, error);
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
