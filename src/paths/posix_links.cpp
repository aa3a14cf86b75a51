#include "paths/posix_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace delver::posix {
namespace {

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The components still to go, the next one last.
void PushComponents(std::string_view path, std::vector<std::string>& pending) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    if (end > begin) pending.emplace_back(path.substr(begin, end - begin));
    if (slash == std::string_view::npos) break;
    end = slash;
  }
}

// The text of the link held by `link_fd` (opened with O_PATH | O_NOFOLLOW), or, where
// a link cannot be held itself, of the link `name` in `parent`.
Status ReadTarget(int link_fd, int parent, const std::string& name, std::string& target) {
  std::string buffer(256, '\0');
  for (;;) {
#ifdef O_PATH
    (void)parent;
    (void)name;
    const ssize_t n = readlinkat(link_fd, "", buffer.data(), buffer.size());
#else
    (void)link_fd;
    const ssize_t n = readlinkat(parent, name.c_str(), buffer.data(), buffer.size());
#endif
    if (n < 0) return Status::Errno(errno);
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  // An empty target leads nowhere.
  if (buffer.empty()) return Status::Errno(ENOENT);
  target = std::move(buffer);
  return Status::Ok();
}

// Judges the link whose own status is `link` in the folder `holder`.
Status Judge(const struct stat& link, int holder) {
  struct stat h;
  if (fstat(holder, &h) != 0) return Status::Errno(errno);
  return TrustedLink(link, h) ? Status::Ok() : Status::Of(Status::kForeignLink);
}

int OpenRoot() { return open("/", kNameOnlyFlags); }

}  // namespace

bool TrustedLink(const struct stat& link, const struct stat& holder) {
  const uid_t me = geteuid();
  auto trusted = [me](uid_t owner) { return owner == me || owner == 0; };
  if (!trusted(link.st_uid) || !trusted(holder.st_uid)) return false;
  // Others who may write to the folder may rename any entry of it onto the link's name,
  // unless the folder is sticky: then only the entry's owner (trusted here), the
  // folder's owner (trusted) and root may.
  const bool others_write = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return !others_write || (holder.st_mode & S_ISVTX) != 0;
}

Status FollowRoute(int start, std::string_view path, int flags, int& out, int* links) {
  out = -1;
  int followed = links != nullptr ? *links : 0;
  Fd here(!path.empty() && path.front() == '/' ? OpenRoot() : openat(start, ".", kNameOnlyFlags));
  if (here.get() < 0) return Status::Errno(errno);
  std::vector<std::string> pending;
  PushComponents(path, pending);
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // The parent of the folder reached, whichever way it was reached.
      Fd up(openat(here.get(), "..", kNameOnlyFlags));
      if (up.get() < 0) return Status::Errno(errno);
      here.Reset(up.Release());
      continue;
    }
#ifdef O_PATH
    Fd next(openat(here.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return Status::Errno(errno);
    struct stat st;
    if (fstat(next.get(), &st) != 0) return Status::Errno(errno);
#else
    Fd next;
    struct stat st;
    if (fstatat(here.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return Status::Errno(errno);
    }
    if (S_ISDIR(st.st_mode)) {
      next.Reset(openat(here.get(), name.c_str(), kNameOnlyFlags | O_NOFOLLOW));
      if (next.get() < 0) return Status::Errno(errno);
    }
#endif
    if (S_ISDIR(st.st_mode)) {
      here.Reset(next.Release());
      continue;
    }
    if (!S_ISLNK(st.st_mode)) return Status::Errno(ENOTDIR);
    if (Status judged = Judge(st, here.get()); !judged.ok()) return judged;
    if (++followed > kMaxLinks) return Status::Errno(ELOOP);
    std::string target;
    if (Status read = ReadTarget(next.get(), here.get(), name, target); !read.ok()) return read;
    if (target.front() == '/') {
      here.Reset(OpenRoot());
      if (here.get() < 0) return Status::Errno(errno);
    }
    PushComponents(target, pending);
  }
  if (links != nullptr) *links = followed;
#ifdef O_PATH
  if ((flags & O_PATH) != 0) {
    out = here.Release();
    return Status::Ok();
  }
#endif
  out = openat(here.get(), ".", flags);
  return out >= 0 ? Status::Ok() : Status::Errno(errno);
}

Status FollowLinkAt(int parent, const std::string& name, LinkRule rule, int flags, int& out) {
  out = -1;
#ifdef O_PATH
  Fd link(openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (link.get() < 0) return Status::Errno(errno);
  struct stat st;
  if (fstat(link.get(), &st) != 0) return Status::Errno(errno);
#else
  Fd link;
  struct stat st;
  if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Status::Errno(errno);
#endif
  if (!S_ISLNK(st.st_mode)) {
    return Status::Of(S_ISDIR(st.st_mode) ? Status::kMoved : Status::kFileInTheWay);
  }
  if (rule == LinkRule::kNever) return Status::Of(Status::kLinkInTheWay);
  if (Status judged = Judge(st, parent); !judged.ok()) return judged;
  // The text of this very link, held open above: a link swapped in meanwhile is not
  // gone through instead.
  std::string target;
  if (Status read = ReadTarget(link.get(), parent, name, target); !read.ok()) {
    return read.code == Status::kSystem && read.error == ENOENT ? Status::Of(Status::kLinkInTheWay)
                                                                : read;
  }
  int links = 1;
  const Status st_route = FollowRoute(parent, target, flags, out, &links);
  if (st_route.code == Status::kSystem && (st_route.error == ENOENT || st_route.error == ENOTDIR)) {
    return Status::Of(Status::kLinkInTheWay);
  }
  return st_route;
}

}  // namespace delver::posix
