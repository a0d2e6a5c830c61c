// Copying one file of a backup or restore, safely and durably.
#include "admin/file_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kv::admin {

namespace {

// A file descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

constexpr std::string_view kTempSuffix = ".kvtmp";

fs::path path_of(const TreeFile& file) {
  return file.below.empty() ? file.root : file.root / file.below;
}

// Why `name` in `folder` could not be opened: a link there is named as one.
std::string open_error(int folder, const std::string& name, const fs::path& shown, int err) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return fmt::format("{} is a symbolic link; a copy follows no links", shown.string());
  return os_error("open", shown, err);
}

// The folder that holds a TreeFile, opened, and the file's name in it. Each folder below
// the root is opened relative to the one above with O_NOFOLLOW, so a link in its place
// fails this file instead of leading the copy out of the tree.
struct Place {
  Fd folder;
  std::string name;
  fs::path shown;      // the file's path, for errors
  bool below = false;  // the file lies below its root: no link, only a regular file
};

Outcome open_place(const TreeFile& file, bool create, Place& place) {
  fs::path dir = file.root;
  fs::path folders;
  if (file.below.empty()) {
    dir = file.root.parent_path();
    place.name = file.root.filename().string();
  } else {
    folders = file.below.parent_path();
    place.name = file.below.filename().string();
    place.below = true;
  }
  if (dir.empty()) dir = ".";
  if (create) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Outcome::failure(fs_error("mkdir", dir, ec));
  }
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Outcome::failure(os_error("open", dir, errno));
  fs::path shown = dir;
  for (const fs::path& part : folders) {
    const std::string name = part.string();
    shown /= part;
    if (name == "." || name == ".." || name == "/")
      return Outcome::failure(shown.string() + ": not a folder name");
    if (create && ::mkdirat(fd.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
      return Outcome::failure(os_error("mkdir", shown, errno));
    Fd next(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return Outcome::failure(open_error(fd.get(), name, shown, errno));
    fd = std::move(next);
  }
  place.folder = std::move(fd);
  place.shown = shown / place.name;
  return {};
}

// Opens a copy's source. Below a root only a regular file is read: a FIFO would hold the
// copy for ever and a device never ends.
Fd open_source(const TreeFile& file, std::string& error) {
  Place place;
  if (Outcome o = open_place(file, false, place); !o) {
    error = std::move(o.error);
    return Fd();
  }
  const int below = place.below ? O_NOFOLLOW | O_NONBLOCK : 0;
  Fd fd(::openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_CLOEXEC | below));
  if (!fd) {
    error = open_error(place.folder.get(), place.name, place.shown, errno);
    return fd;
  }
  struct stat st {};
  if (place.below && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
    error = place.shown.string() + ": not a regular file";
    return Fd();
  }
  return fd;
}

// Creates (or truncates) `name` in the place's folder for writing.
Fd create_in(const Place& place, const std::string& name, int flags, std::string& error) {
  const int below = place.below ? O_NOFOLLOW | O_NONBLOCK : 0;
  Fd fd(::openat(place.folder.get(), name.c_str(), O_CREAT | O_CLOEXEC | flags | below, 0666));
  const fs::path shown = place.shown.parent_path() / name;
  if (!fd) {
    error = open_error(place.folder.get(), name, shown, errno);
    return fd;
  }
  struct stat st {};
  if (place.below && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
    error = shown.string() + ": not a regular file";
    return Fd();
  }
  return fd;
}

Outcome copy_bytes(int in, const fs::path& source, int out, const fs::path& target) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Outcome::failure(os_error("read", source, errno));
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return Outcome::failure(os_error("write", target, errno));
      }
      done += w;
    }
  }
  if (::fsync(out) != 0) return Outcome::failure(os_error("sync", target, errno));
  return {};
}

// Moves the finished temporary file over `place.name`, durably; the temporary file goes
// when that fails.
Outcome rename_into_place(const Place& place, const std::string& tmp) {
  const int folder = place.folder.get();
  if (::renameat(folder, tmp.c_str(), folder, place.name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(folder, tmp.c_str(), 0);
    return Outcome::failure(os_error("rename", place.shown, err));
  }
  ::fsync(folder);  // the rename is done; a folder that cannot be synced loses nothing more
  return {};
}

}  // namespace

std::string os_error(std::string_view op, const fs::path& path, int err) {
  return fmt::format("{} {}: {}", op, path.string(), std::strerror(err));
}

std::string fs_error(std::string_view op, const fs::path& path, const std::error_code& ec) {
  return fmt::format("{} {}: {}", op, path.string(), ec.message());
}

Outcome copyFileContents(const TreeFile& source, const TreeFile& target) {
  std::string error;
  Fd in = open_source(source, error);
  if (!in) return Outcome::failure(std::move(error));
  Place place;
  if (Outcome o = open_place(target, true, place); !o) return o;
  Fd out = create_in(place, place.name, O_WRONLY | O_TRUNC, error);
  if (!out) return Outcome::failure(std::move(error));
  return copy_bytes(in.get(), path_of(source), out.get(), place.shown);
}

Outcome write_into_place(const TreeFile& target,
                         const std::function<Outcome(int fd, const fs::path& shown)>& write) {
  Place place;
  if (Outcome o = open_place(target, true, place); !o) return o;
  const std::string tmp = place.name + std::string(kTempSuffix);
  ::unlinkat(place.folder.get(), tmp.c_str(), 0);  // a leftover, or a link put there
  std::string error;
  Fd out = create_in(place, tmp, O_RDWR | O_EXCL | O_NOFOLLOW, error);
  if (!out) return Outcome::failure(std::move(error));
  Outcome written = write(out.get(), place.shown);
  if (written && ::fsync(out.get()) != 0)
    written = Outcome::failure(os_error("sync", place.shown, errno));
  if (!written) {
    ::unlinkat(place.folder.get(), tmp.c_str(), 0);
    return written;
  }
  return rename_into_place(place, tmp);
}

Outcome copy_into_place(const TreeFile& source, const TreeFile& target) {
  std::string error;
  Fd in = open_source(source, error);
  if (!in) return Outcome::failure(std::move(error));
  return write_into_place(target, [&](int out, const fs::path& shown) {
    return copy_bytes(in.get(), path_of(source), out, shown);
  });
}

}  // namespace kv::admin
