#pragma once
// The counter's pages: each entry of the page table answers under four paths, and the menu
// the pages draw is served from the same table.
#include "http/router.hpp"

#include <filesystem>
#include <string_view>

namespace kv::server {

struct UiRoute {
  std::string_view route;
  std::string_view file;   // relative to the web root
  std::string_view group;  // the menu's heading; empty keeps the page off the menu
  std::string_view title;  // its link on the menu
};

// The page table `uiRoutes`, in menu order.
extern const UiRoute uiRoutes[34];

// The module the pages import their menu from (`PAGES`: [[group, [[route, title], ...]], ...]).
inline constexpr std::string_view kPagesModule = "/kit/pages.mjs";

// Registers /facet, /FACET, /facet.html and /FACET.HTML for every entry; each serves
// its file whatever the method, to everyone. Registers the menu module too.
void register_pages(http::Router& router, const std::filesystem::path& web_root);

}  // namespace kv::server
