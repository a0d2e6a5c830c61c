#pragma once
// The route table: each API route declared once, with everything the server needs to
// know of it before its handler runs.
#include "http/response.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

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
enum class Pool { Counter, Web, Inline, Lookup, Scan };

// The reply to a method the route does not serve.
using Refusal = Response (*)();
// Whether a request of the route needs the operator's session (and is audited with it).
using OperatorCheck = bool (*)(const Request&);

// The wrong-method replies the routes use.
Response method_not_allowed();       // 405, JSON error "Method not allowed"
Response invalid_method();           // 405, JSON error "Invalid method"
Response method_not_allowed_text();  // 405, plain text "METHOD NOT ALLOWED"
// (The record services answer other methods with empty_reply.)

// Operator checks: every request of the route, or every one but a read (GET, HEAD,
// OPTIONS). The method check runs first, so only the route's own methods get here.
bool every_request(const Request& req);
bool writes(const Request& req);
bool deletes(const Request& req);  // DELETE

struct Route {
  std::string path;  // exact and case-sensitive
  Handler handler;
  // The methods the handler serves; empty: every method. Any other is answered with
  // `wrong_method` before the handler runs.
  std::vector<std::string> methods = {};
  Refusal wrong_method = method_not_allowed;
  Access access = Access::Counter;
  Pool pool = Pool::Counter;
  // nullptr: no request of the route needs the operator.
  OperatorCheck operator_session = nullptr;
  // Once the store has clerk accounts, every counter write needs a signed-in clerk: the
  // requests operator_session names, `manager`'s, and these (a sale's posting or storing,
  // which stay open to the operator switch). nullptr: none beyond those.
  OperatorCheck clerk_session = nullptr;
  // The requests only a manager may make; a signed-in clerk gets 403 naming the role.
  // nullptr: clerks may make every request of the route.
  OperatorCheck manager = nullptr;
  // A Scan route's reply to a request that waited too long for a scan thread: what the
  // route answers when its query fails. Listings (the default) answer the bare "[]".
  Handler busy = {};

  bool serves(const std::string& method) const;
};

class Router {
 public:
  // Two routes for one path is a wiring mistake: it throws at start-up.
  void add(Route route);
  // A route that serves every method and never needs the operator.
  void add(std::string path, Handler handler, Access access = Access::Counter,
           Pool pool = Pool::Counter, Handler busy = {});
  const Route* find(const std::string& path) const;
  const std::map<std::string, Route>& routes() const { return routes_; }

 private:
  std::map<std::string, Route> routes_;
};

}  // namespace kv::http
