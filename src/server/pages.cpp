/*
 * The page table pairs each route with a file under the web root, a menu group and a title.
 * register_pages walks it to install four spellings of each route, each serving its file through
 * serve_file. It then builds a JavaScript module whose PAGES constant is the menu drawn from the
 * same table. The menu text is built once, at registration, and captured by value in its handler.
 * Entries with an empty group, such as /menu and /main, are served but left off the menu.
 */
#include "server/pages.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "server/static_files.hpp"

#include <algorithm>

namespace kv::server {

// In menu order; the menu itself has no entry of its own on it.
const UiRoute uiRoutes[34] = {
    {"/menu", "menu.html", "", ""},
    {"/main", "menu.html", "", ""},
    {"/psi", "psi.html", "Sales", "Point of sale"},
    {"/ije", "ije.html", "Sales", "Invoice journal"},
    {"/inf", "inf.html", "Sales", "Part lookup by description"},
    {"/pay", "pay.html", "Sales", "Payment on account"},
    {"/drawer", "drawer.html", "Sales", "Cash drawer (X report, Z close)"},
    {"/part", "part.html", "Masters", "Parts"},
    {"/customer", "name.html", "Masters", "Customers"},
    {"/name", "name.html", "Masters", "Customer search"},
    {"/dcr", "dcr.html", "Sales reports", "Daily cash report"},
    {"/invrep", "invrep.html", "Sales reports", "Daily parts report"},
    {"/ich", "ich.html", "Sales reports", "Sales summary"},
    {"/pop", "pop.html", "Purchasing", "Purchase orders"},
    {"/ipo", "ipo.html", "Purchasing", "Receiving"},
    {"/pso", "pso.html", "Purchasing", "Suggested order"},
    {"/pi", "pi.html", "Stock count", "Count entry and uncounted parts"},
    {"/pad", "pad.html", "Stock count", "Count listing by source"},
    {"/bin", "bin.html", "Stock count", "Count listing by bin"},
    {"/pd", "pd.html", "Pickup and delivery", "Tickets"},
    {"/pdr", "pdr.html", "Pickup and delivery", "Schedule and due today"},
    {"/arbal", "arbal.html", "Accounts and finance", "AR balances"},
    {"/statement", "statement.html", "Accounts and finance", "Customer statements"},
    {"/fin", "fin.html", "Accounts and finance", "Financial statements"},
    {"/dfs", "dfs.html", "Accounts and finance", "DFS report"},
    {"/csr", "csr.html", "Accounts and finance", "Customer sales ranking"},
    {"/psa", "psa.html", "Accounts and finance", "Stock ageing"},
    {"/fmp", "fmp.html", "Accounts and finance", "Fast movers"},
    {"/webupd", "webupd.html", "Web store", "Web orders"},
    {"/web", "web.html", "Web store", "Web store (public page)"},
    {"/facet", "facet.html", "System", "Settings and operator login"},
    {"/xbu", "xbu.html", "System", "Backup and restore"},
    {"/bf", "bf.html", "System", "Opening balance"},
    {"/audit", "audit.html", "System", "Audit trail"},
};

namespace {

// [[group, [[route, title], ...]], ...] in table order, groups where they first appear.
std::string menu_json() {
  // Each element is a two-element array, [group name, [[route, title], ...]]; the name at index 0
  // is what the lookup below compares.
  json::array groups;
  for (const UiRoute& page : uiRoutes) {
    if (page.group.empty()) continue;
    const auto same = [&](const json::value& g) {
      return g.as_array()[0].as_string() == page.group;
    };
    // A linear search by name, so a group gets one entry however many pages it has: the five
    // "Sales" rows all land in one group, in table order.
    auto it = std::find_if(groups.begin(), groups.end(), same);
    if (it == groups.end()) {
      groups.push_back(json::array{json::value(page.group), json::array{}});
      // push_back may invalidate the iterator, so it is pointed again at the group just added.
      it = groups.end() - 1;
    }
    it->as_array()[1].as_array().push_back(
        json::array{json::value(page.route), json::value(page.title)});
  }
  std::string out;
  json::write(out, groups);
  return out;
}

}  // namespace

void register_pages(http::Router& router, const std::filesystem::path& web_root) {
  for (const UiRoute& page : uiRoutes) {
    // The path is built once per entry and captured by value, so each handler owns its file;
    // "/customer" and "/name" both serve name.html.
    const std::filesystem::path file = web_root / page.file;
    auto serve = [file](const http::Request& req) { return serve_file(file, req); };
    const std::string route(page.route);
    const std::string upper = to_upper(route);
    // For "/psi" this registers "/psi", "/PSI", "/psi.html" and "/PSI.HTML"; the loop variable is
    // a copy, so moving it into the router is fine.
    for (std::string path : {route, upper, route + ".html", upper + ".HTML"}) {
      // Inline routes run on the connection's own strand, with no hand-off to a worker pool.
      router.add(std::move(path), serve, http::Access::Public, http::Pool::Inline);
    }
  }
  const std::string body =
      "// The counter's pages in menu order, from the server's page table.\nexport const PAGES = " +
      menu_json() + ";\n";
  auto menu = [body](const http::Request&) {
    http::Response r;
    r.set_header("Content-Type", "text/javascript; charset=utf-8");
    // A new server may bring new pages: never kept by the browser, as the web root's files.
    r.set_header("Cache-Control", "no-cache, no-store, must-revalidate");
    r.set_header("Pragma", "no-cache");
    r.set_header("Expires", "0");
    r.body = body;
    return r;
  };
  // Added after the page loop, under the fixed module path the pages import from.
  router.add(std::string(kPagesModule), menu, http::Access::Public, http::Pool::Inline);
}

}  // namespace kv::server
