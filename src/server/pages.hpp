#pragma once
// The counter's pages: each entry of the page table answers under four paths.
#include "http/router.hpp"

#include <filesystem>
#include <string_view>

namespace kv::server {

struct UiRoute {
  std::string_view route;
  std::string_view file;  // relative to the web root
};

// The page table `uiRoutes`.
extern const UiRoute uiRoutes[30];

// Registers /facet, /FACET, /facet.html and /FACET.HTML for every entry; each serves
// its file whatever the method, to everyone.
void register_pages(http::Router& router, const std::filesystem::path& web_root);

}  // namespace kv::server
