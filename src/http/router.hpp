#pragma once
// The route table: exact paths, plus the subtrees the server itself serves.
#include "http/response.hpp"

#include <functional>
#include <map>
#include <string>

namespace kv::http {

using Handler = std::function<Response(const Request&)>;

// Counter routes serve only the trusted networks and refuse cross-site browser
// requests; public routes (the web store's) serve everyone.
enum class Access { Counter, Public };

// Where a route's handler runs. Counter routes on the counter's pools (reads and writes
// apart, by method: GET, HEAD and OPTIONS read), the public web store on a pool of its own
// so shoppers never queue the counter, and quick work (a page file) on the connection's
// own thread. A Lookup is a counter route whose reads are one indexed row or two: those
// are answered on the connection's thread too, since the hop to a pool and back costs
// more than the read; its writes go to the counter's write pool. A Scan is a counter route
// that never writes and may read a whole table or the whole ledger (reports, searches by
// part of a word, full listings): it runs on a small pool of its own, whatever the method,
// so a crowd of them queues there and never holds up lookups, postings or the web store.
enum class Lane { Counter, Web, Inline, Lookup, Scan };

struct Route {
  Handler handler;
  Access access = Access::Counter;
  Lane lane = Lane::Counter;
  // A Scan route's reply to a request that waited too long for a scan thread: what the
  // route answers when its query fails. Listings (the default) answer the bare "[]".
  Handler busy;
};

class Router {
 public:
  // An exact, case-sensitive path.
  void add(std::string path, Handler handler, Access access = Access::Counter,
           Lane lane = Lane::Counter, Handler busy = {});
  const Route* find(const std::string& path) const;
  const std::map<std::string, Route>& routes() const { return routes_; }

 private:
  std::map<std::string, Route> routes_;
};

}  // namespace kv::http
