#pragma once
#include "http/response.hpp"

#include <string_view>

namespace kv::server {

// 301 to `path` (decoded; escaped here) keeping the raw query, as browsers follow it.
http::Response redirect(std::string_view path, std::string_view raw_query);

}  // namespace kv::server
