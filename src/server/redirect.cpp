// The redirect replies of unclean paths.
#include "server/redirect.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>

namespace kv::server {

namespace {

// All five characters are escaped, so the result can sit inside a double-quoted attribute.
std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

http::Response redirect(std::string_view path, std::string_view raw_query) {
  // pchars plus '/' keeps the segment separators while other bytes are percent-encoded; "/a b"
  // becomes "/a%20b".
  std::string location = boost::urls::encode(path, boost::urls::pchars + '/');
  // The query is appended raw, as received, and is never re-encoded.
  if (!raw_query.empty()) location.append("?").append(raw_query);
  http::Response r;
  r.status = 301;
  r.set_header("Location", location);
  r.set_header("Content-Type", "text/html; charset=utf-8");
  r.body = "<a href=\"" + html_escape(location) + "\">Moved Permanently</a>.\n\n";
  return r;
}

}  // namespace kv::server
