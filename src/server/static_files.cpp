// The static file servers of the web root and the manuals.
#include "server/static_files.hpp"

#include "common/paths.hpp"
#include "common/text.hpp"
#include "server/redirect.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace kv::server {

namespace fs = std::filesystem;

namespace {

// Owns a POSIX descriptor and closes it on scope exit, so every early return in serve_file
// releases the file. A negative value from a failed open is held but never closed. Copying is
// deleted so that two owners never close the same number.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

http::Response not_found() {
  return http::http_error(404, "404 page not found");
}

// A span of a file given as a start offset and a byte count. serve_file uses {0, size}, the whole
// file, when no single range applies.
struct ByteRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
};

// The whole text must be decimal digits with a value of at least 0. from_chars must consume every
// character, so "12x", "" and "-3" all give nullopt. A number too large for int64 fails through
// ec.
std::optional<std::int64_t> parse_count(std::string_view s) {
  std::int64_t v = -1;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// None also covers a header with only empty parts. For "bytes=" no range is found and no overlap
// is missed, so the caller serves the whole file with 200.
enum class RangeError { None, Invalid, NoOverlap };

// "bytes=a-b, c-, -n": the satisfiable ranges of a file of `size` bytes.
RangeError parse_ranges(std::string_view header, std::int64_t size, std::vector<ByteRange>& out) {
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return RangeError::Invalid;
  header.remove_prefix(kPrefix.size());
  // Set by a valid part that lies wholly past the file. It only matters if no other part is
  // satisfiable. On a 100-byte file, "bytes=999-, 0-9" still yields the single range 0-9.
  bool no_overlap = false;
  while (true) {
    const auto comma = header.find(',');
    // Empty parts, from ",," or a trailing comma, are skipped rather than rejected.
    const std::string part = trim(header.substr(0, comma));
    if (!part.empty()) {
      const auto dash = part.find('-');
      if (dash == std::string::npos) return RangeError::Invalid;
      const std::string first = trim(std::string_view(part).substr(0, dash));
      const std::string last = trim(std::string_view(part).substr(dash + 1));
      ByteRange r;
      // The suffix form "-n" asks for the last n bytes, clamped to the file. For size 100, "-30"
      // gives start 70 and length 30, and "-500" gives start 0 and length 100. "-0" asks for
      // nothing and counts as no overlap.
      if (first.empty()) {
        auto n = parse_count(last);
        if (!n) return RangeError::Invalid;
        if (*n == 0) {
          no_overlap = true;
        } else {
          r.start = size - std::min(*n, size);
          r.length = size - r.start;
          out.push_back(r);
        }
      } else {
        // A start at or past the end is no overlap. An end before the start is invalid. An end
        // past the file is clamped: for size 100, "90-200" gives start 90 and length 10, and "10-"
        // gives bytes 10 to 99.
        auto start = parse_count(first);
        if (!start) return RangeError::Invalid;
        if (*start >= size) {
          no_overlap = true;
        } else {
          r.start = *start;
          std::int64_t end = size - 1;
          if (!last.empty()) {
            auto e = parse_count(last);
            if (!e || *e < *start) return RangeError::Invalid;
            end = std::min(*e, size - 1);
          }
          r.length = end - r.start + 1;
          out.push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  // NoOverlap only when every non-empty part fell outside the file. The first malformed part has
  // already returned Invalid, and any good parts before it are discarded.
  return out.empty() && no_overlap ? RangeError::NoOverlap : RangeError::None;
}

// pread leaves the descriptor's position untouched. Short reads loop and EINTR retries. An error,
// or end of file before length bytes (the file shrank after fstat), returns false.
bool read_at(int fd, std::int64_t offset, std::int64_t length, std::string& out) {
  out.resize(static_cast<std::size_t>(length));
  std::int64_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out.data() + done, static_cast<std::size_t>(length - done),
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// A copy of the data root (a backup someone wrote into the web tree) holds a database
// that no visitor may download: nothing at or below a folder holding one is served.
bool in_data_tree(const fs::path& file, const fs::path& base) {
  std::error_code ec;
  // Walks from the file's folder up toward base, looking for kDatabaseFile in each folder. For
  // base /w and file /w/a/b/x it checks /w/a/b, /w/a and /w, then stops at base. An exists() error
  // counts as absent.
  for (fs::path dir = file.parent_path(); path_within(dir, base); dir = dir.parent_path()) {
    if (fs::exists(dir / kDatabaseFile, ec)) return true;
    if (dir == base || !dir.has_relative_path()) break;
  }
  return false;
}

// A SQLite database, or its log, shared memory or journal, whatever it is called and
// wherever it lies: a copy a store leaves in the web tree (KELVANE.db.bak, old/KELVANE.db)
// holds every customer and every web PIN. Known by its first bytes, or by the names SQLite
// gives the files beside a database.
bool is_database_file(int fd, const fs::path& file) {
  // Side files are refused by name alone, before any read, so even an empty "-wal" file is
  // refused.
  static constexpr std::string_view kSideFiles[] = {"-wal", "-shm", "-journal"};
  const std::string name = file.filename().string();
  for (std::string_view suffix : kSideFiles) {
    if (name.ends_with(suffix)) return true;
  }
  using Head = std::array<unsigned char, 8>;
  static constexpr Head kLogs[] = {{0x37, 0x7f, 0x06, 0x82}, {0x37, 0x7f, 0x06, 0x83}};
  static constexpr Head kJournal = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  static constexpr std::string_view kDatabase("SQLite format 3\0", 16);
  char head[16] = {};
  // Fewer than 4 bytes match no header, so such a file is served. The database header needs all 16
  // bytes, the log headers the first 4 and the journal header the first 8.
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 4) return false;
  if (n == 16 && std::string_view(head, 16) == kDatabase) return true;
  for (const Head& log : kLogs) {
    if (std::memcmp(head, log.data(), 4) == 0) return true;
  }
  return n >= 8 && std::memcmp(head, kJournal.data(), 8) == 0;
}

// The range asked for applies unless If-Range names another version of the file.
bool range_applies(const http::Request& req, std::time_t mtime) {
  // If-Range is compared only as a date, for exact equality with mtime in whole seconds. An entity
  // tag or any unparsable value fails, so the whole file is sent.
  const std::string if_range = req.header("If-Range");
  if (if_range.empty()) return true;
  auto t = parse_http_date(if_range);
  return t && *t == mtime;
}

}  // namespace

std::string http_date(std::time_t t) {
  std::tm tm{};
  // gmtime_r gives UTC. The fixed format always fits in 64 bytes.
  gmtime_r(&t, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buf, n);
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  // The three forms HTTP/1.1 allows: IMF-fixdate, RFC 850 and asctime.
  static constexpr const char* kFormats[] = {"%a, %d %b %Y %H:%M:%S GMT",
                                             "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"};
  const std::string s(text);
  for (const char* format : kFormats) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), format, &tm);
    // strptime must consume the whole text, so trailing characters send it on to the next form.
    // timegm reads the fields as UTC.
    if (end != nullptr && *end == '\0') return timegm(&tm);
  }
  return std::nullopt;
}

std::string content_type_for(const fs::path& file) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".bmp", "image/bmp"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".wasm", "application/wasm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},
  };
  // Only the last extension is matched, lower-cased. "a.PNG" is image/png, and "a.tar.gz" falls
  // back to octet-stream.
  const std::string ext = to_lower(file.extension().string());
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

http::Response serve_file(const fs::path& file, const http::Request& req) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // A permission error gives 403. Every other failure to open, a missing file included, gives
    // 404.
    if (errno == EACCES) return http::http_error(403, "403 Forbidden");
    return not_found();
  }
  struct stat st {};
  // fstat on the open descriptor checks the very file that will be read, even if the path changes
  // meanwhile. Directories, devices and FIFOs give 404.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return not_found();
  if (is_database_file(fd.get(), file)) return not_found();
  const std::int64_t size = st.st_size;
  // Whole seconds, the precision of HTTP dates, so the comparisons below line up.
  const std::time_t mtime = st.st_mtim.tv_sec;

  http::Response r;
  r.set_header("Last-Modified", http_date(mtime));
  const bool get_or_head = req.method == "GET" || req.method == "HEAD";
  // Checked first and for any method: a file changed after the given date gets 412 with no body.
  if (auto since = parse_http_date(req.header("If-Unmodified-Since")); since && mtime > *since) {
    r.status = 412;
    return r;
  }
  // Only for GET and HEAD. A date equal to mtime counts as unmodified.
  if (auto since = parse_http_date(req.header("If-Modified-Since"));
      get_or_head && since && mtime <= *since) {
    r.status = 304;
    return r;
  }
  r.set_header("Accept-Ranges", "bytes");

  ByteRange range{0, size};
  if (const std::string header = req.header("Range");
      !header.empty() && range_applies(req, mtime)) {
    std::vector<ByteRange> ranges;
    switch (parse_ranges(header, size, ranges)) {
      case RangeError::Invalid:
        return http::http_error(416, "invalid range");
      case RangeError::NoOverlap: {
        auto e = http::http_error(416, "invalid range: failed to overlap");
        e.set_header("Content-Range", "bytes */" + std::to_string(size));
        return e;
      }
      case RangeError::None:
        break;
    }
    // Several ranges at once are allowed to come back whole.
    if (ranges.size() == 1) {
      // For start 90 and length 10 of a 100-byte file this gives "bytes 90-99/100".
      range = ranges.front();
      r.status = 206;
      r.set_header("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                        std::to_string(range.start + range.length - 1) + "/" +
                                        std::to_string(size));
    }
  }
  r.set_header("Content-Type", content_type_for(file));
  // The whole selected span is read into memory as the body.
  if (!read_at(fd.get(), range.start, range.length, r.body))
    return http::http_error(500, "500 Internal Server Error");
  return r;
}

http::Response serve_tree(const FileTree& tree, std::string_view path, const http::Request& req) {
  // A path holding a NUL gives 404 before any path is built.
  if (path.find('\0') != std::string_view::npos) return not_found();
  fs::path target = tree.dir;
  // Splits on '/'. Empty segments from a leading slash or "//" are skipped, so "/a//b" gives
  // dir/a/b.
  for (std::string_view rest = path; !rest.empty();) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.starts_with('.')) return not_found();  // dotfiles, and any "." or ".."
    if (!segment.empty()) target /= fs::path(std::string(segment));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }

  // Resolved with symbolic links followed, so a link cannot lead out of the tree.
  std::error_code ec;
  // canonical needs the path to exist, so a missing target fails here with 404.
  const fs::path base = fs::canonical(tree.dir, ec);
  if (ec) return not_found();
  fs::path real = fs::canonical(target, ec);
  if (ec || !path_within(real, base)) return not_found();
  // Enforced only when the excluded path resolves and lies inside base.
  if (tree.excluded) {
    const fs::path excluded = fs::canonical(*tree.excluded, ec);
    if (!ec && path_within(excluded, base) && path_within(real, excluded)) return not_found();
  }

  if (fs::is_directory(real, ec)) {
    // Redirects to the path plus "/", keeping the query. With the slash, index.html is resolved
    // and checked against base again, since it may itself be a link.
    if (!path.ends_with('/')) return redirect(std::string(req.path) + "/", req.raw_query);
    real = fs::canonical(real / "index.html", ec);
    if (ec || !path_within(real, base)) return not_found();
  }
  // Runs on the resolved path, so it checks the folders the file really lies in.
  if (in_data_tree(real, base)) return not_found();
  return serve_file(real, req);
}

}  // namespace kv::server
