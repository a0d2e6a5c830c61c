/*
 * Serves a report reply from memory when the entry kept under its key carries the current
 * ChangeWatch token and today's date, and otherwise computes and keeps it. The token is read
 * before compute runs. A commit during computation therefore leaves the kept entry under an older
 * token, and the next request recomputes.
 */
#include "http/reply_cache.hpp"

#include "common/clock.hpp"

namespace kv::http {

Response ReplyCache::get(const std::string& key, const Request& req, const Compute& compute) {
  const std::optional<store::ChangeWatch::Token> token = watch_.now();
  const std::string day = today_mmddyyyy();
  if (token) {
    std::lock_guard lock(mu_);
    auto it = kept_.find(key);
    if (it != kept_.end() && it->second.token == *token && it->second.day == day)
      return it->second.reply;
  }
  bool whole = true;
  Response reply = compute(req, whole);
  // With no token, a partial or failing reply, or a stream, the reply is answered but never kept.
  if (!token || !whole || reply.status != 200 || reply.stream) return reply;
  std::lock_guard lock(mu_);
  // Replies of an earlier state are of no more use.
  std::erase_if(kept_, [&](const auto& k) { return !(k.second.token == *token); });
  // Reaching the cap drops every entry at once rather than choosing one to evict.
  if (kept_.size() >= kMaxKept) kept_.clear();
  kept_.insert_or_assign(key, Kept{*token, day, reply});
  return reply;
}

std::function<Response(const Request&)> cached(std::shared_ptr<ReplyCache> cache,
                                               ReplyCache::Compute compute,
                                               std::vector<std::string> params) {
  return [cache = std::move(cache), compute = std::move(compute),
          params = std::move(params)](const Request& req) {
    std::string key = req.method + " " + req.path;
    for (const std::string& p : params) {
      const std::string v = req.param(p);
      // Each value is length-prefixed so values holding spaces cannot run together: values "1 2"
      // and "" give " 3:1 2 0:", while "1" and "2" give " 1:1 1:2".
      key += ' ' + std::to_string(v.size()) + ':' + v;
    }
    return cache->get(key, req, compute);
  };
}

}  // namespace kv::http
