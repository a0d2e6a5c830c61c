#pragma once
// Replies of the reports that read a whole year of the ledger, reused while the database
// has not changed and the day is the same. A reply is kept under the database state taken
// before it was computed (store::ChangeWatch), so any commit after that moment, by this
// process or another, makes the next request compute afresh: a kept reply is never stale.
#include "http/response.hpp"
#include "store/change_watch.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv::http {

class ReplyCache {
 public:
  // A handler that says whether its reply is whole: false when a statement failed and
  // the reply stands on figures left at zero, or is an error (such a reply is not kept,
  // so it and its log lines come again on the next request).
  using Compute = std::function<Response(const Request&, bool& whole)>;

  // The reply kept under `key` (the request's own terms: method, route, parameters) for
  // the present database state and day, or the one `compute` makes.
  Response get(const std::string& key, const Request& req, const Compute& compute);

 private:
  // Replies under distinct keys (report dates) held at most; all go when it is reached.
  static constexpr std::size_t kMaxKept = 64;
  struct Kept {
    store::ChangeWatch::Token token;
    std::string day;
    Response reply;
  };
  store::ChangeWatch watch_;
  std::mutex mu_;
  std::map<std::string, Kept> kept_;
};

// A route handler serving `compute` through `cache`, keyed by the method, the path and
// the listed query parameters.
std::function<Response(const Request&)> cached(std::shared_ptr<ReplyCache> cache,
                                               ReplyCache::Compute compute,
                                               std::vector<std::string> params = {});

}  // namespace kv::http
