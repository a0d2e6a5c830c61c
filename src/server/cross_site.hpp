#pragma once
// Whether a browser request comes from a page of another origin than the server's own.
#include "http/request.hpp"

namespace kv::server {

// A browser request sent from a page of another origin than the server's own: by its
// Origin or Sec-Fetch-Site, or, when a browser sent neither, by its Referer.
bool cross_site(const http::Request& req);

}  // namespace kv::server
