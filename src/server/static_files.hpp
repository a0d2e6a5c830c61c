#pragma once
// The static file servers: one named file (the page routes) and a directory tree ("/"
// and "/manuals/"), with the conditional requests and ranges browsers send.
#include "http/response.hpp"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kv::server {

struct FileTree {
  std::filesystem::path dir;
  // Never served when it lies inside `dir` (the data root inside the web root).
  std::optional<std::filesystem::path> excluded;
};

// Serves one file; 404 when it is missing or not a regular file.
http::Response serve_file(const std::filesystem::path& file, const http::Request& req);

// Serves `path` (starting with "/") from the tree: nothing outside it, no dotfiles, no
// directory listings (a directory serves its index.html).
http::Response serve_tree(const FileTree& tree, std::string_view path, const http::Request& req);

std::string http_date(std::time_t t);
std::optional<std::time_t> parse_http_date(std::string_view text);
std::string content_type_for(const std::filesystem::path& file);

}  // namespace kv::server
