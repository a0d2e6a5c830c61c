#include "server/pages.hpp"

#include "common/text.hpp"
#include "server/static_files.hpp"

namespace kv::server {

const UiRoute uiRoutes[30] = {
    {"/facet", "facet.html"}, {"/menu", "menu.html"},     {"/main", "menu.html"},
    {"/name", "name.html"},   {"/customer", "name.html"}, {"/part", "part.html"},
    {"/inf", "inf.html"},     {"/psi", "psi.html"},       {"/ije", "ije.html"},
    {"/pso", "pso.html"},     {"/pop", "pop.html"},       {"/pi", "pi.html"},
    {"/pad", "pad.html"},     {"/bin", "bin.html"},       {"/ipo", "ipo.html"},
    {"/fin", "fin.html"},     {"/dfs", "dfs.html"},       {"/arbal", "arbal.html"},
    {"/ich", "ich.html"},     {"/xbu", "xbu.html"},       {"/invrep", "invrep.html"},
    {"/csr", "csr.html"},     {"/dcr", "dcr.html"},       {"/bf", "bf.html"},
    {"/pd", "pd.html"},       {"/psa", "psa.html"},       {"/fmp", "fmp.html"},
    {"/web", "web.html"},     {"/webupd", "webupd.html"}, {"/pdr", "pdr.html"},
};

void register_pages(http::Router& router, const std::filesystem::path& web_root) {
  for (const UiRoute& page : uiRoutes) {
    const std::filesystem::path file = web_root / page.file;
    auto serve = [file](const http::Request& req) { return serve_file(file, req); };
    const std::string route(page.route);
    const std::string upper = to_upper(route);
    for (std::string path : {route, upper, route + ".html", upper + ".HTML"}) {
      router.add(std::move(path), serve, http::Access::Public, http::Pool::Inline);
    }
  }
}

}  // namespace kv::server
