#include "paths/posix_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

namespace delver::posix {

namespace {

#ifdef __linux__
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";
#endif

// A descriptor and, for the calls that refuse an O_PATH descriptor (EBADF), the name
// through which the system reaches the same open folder.
class Target {
 public:
  explicit Target(int fd) : fd_(fd) { std::snprintf(proc_, sizeof proc_, "/proc/self/fd/%d", fd); }
  int fd() const { return fd_; }

  int Chmod(mode_t mode) const {
    if (fchmod(fd_, mode) == 0) return 0;
    return errno == EBADF ? chmod(proc_, mode) : -1;
  }
  int Times(const struct timespec times[2]) const {
    if (futimens(fd_, times) == 0) return 0;
    return errno == EBADF ? utimensat(AT_FDCWD, proc_, times, 0) : -1;
  }
  int Chown(uid_t uid, gid_t gid) const {
#ifdef AT_EMPTY_PATH
    return fchownat(fd_, "", uid, gid, AT_EMPTY_PATH);
#else
    return fchown(fd_, uid, gid);
#endif
  }
#ifdef __linux__
  ssize_t List(char* buffer, std::size_t size) const {
    const ssize_t n = flistxattr(fd_, buffer, size);
    if (n >= 0 || errno != EBADF) return n;
    return listxattr(proc_, buffer, size);
  }
  ssize_t Get(const char* name, void* buffer, std::size_t size) const {
    const ssize_t n = fgetxattr(fd_, name, buffer, size);
    if (n >= 0 || errno != EBADF) return n;
    return getxattr(proc_, name, buffer, size);
  }
  int Set(const char* name, const std::string& value) const {
    if (fsetxattr(fd_, name, value.data(), value.size(), 0) == 0) return 0;
    if (errno != EBADF) return -1;
    return setxattr(proc_, name, value.data(), value.size(), 0);
  }
  int Remove(const char* name) const {
    if (fremovexattr(fd_, name) == 0) return 0;
    if (errno != EBADF) return -1;
    return removexattr(proc_, name);
  }
#endif

 private:
  int fd_;
  char proc_[40];
};

#ifdef __linux__
// The whole value of one extended attribute; false with errno set where there is none
// or it cannot be read. A value that grows between the two calls is asked again.
bool ReadValue(const Target& t, const char* name, std::string& out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = t.Get(name, nullptr, 0);
    if (size < 0) return false;
    out.resize(static_cast<std::size_t>(size));
    const ssize_t got = t.Get(name, out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  errno = ERANGE;
  return false;
}

// An ACL of the folder: false where it has none (or the file system keeps none).
Status ReadAcl(const Target& t, const char* name, bool& has, std::string& out) {
  has = ReadValue(t, name, out);
  if (has) return Status::Ok();
  if (errno == ENODATA || errno == ENOTSUP) return Status::Ok();
  return Status::Errno(errno);
}

// Exactly the source's ACL: set where it has one, taken away where it has none (a new
// folder may have one from its parent's default ACL).
Status ApplyAcl(const Target& t, const char* name, bool has, const std::string& value) {
  if (has) return t.Set(name, value) == 0 ? Status::Ok() : Status::Errno(errno);
  if (t.Remove(name) == 0 || errno == ENODATA || errno == ENOTSUP) return Status::Ok();
  return Status::Errno(errno);
}

bool Privileged() { return geteuid() == 0; }

// The namespaces carried: the user's, and as root the trusted and security ones.
// ACLs (system.*) are permissions, carried with them.
bool CarriedName(const char* name) {
  const std::string_view n(name);
  if (n.starts_with("user.")) return true;
  return Privileged() && (n.starts_with("trusted.") || n.starts_with("security."));
}

Status ReadXattrs(const Target& t, FolderAttributes& out) {
  std::string names;
  for (int attempt = 0;; ++attempt) {
    const ssize_t size = t.List(nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? Status::Ok() : Status::Errno(errno);
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = t.List(names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE || attempt == 8) return Status::Errno(errno);
  }
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    const std::size_t length = std::char_traits<char>::length(name);
    at += length + 1;
    if (length == 0 || !CarriedName(name)) continue;
    std::string value;
    if (!ReadValue(t, name, value)) {
      if (errno == ENODATA) continue;  // taken away since the list was read
      return Status::Errno(errno);
    }
    out.xattrs.emplace_back(name, std::move(value));
  }
  return Status::Ok();
}
#endif

}  // namespace

CarrySet Carriable() {
  CarrySet set = kCarryTimes | kCarryPerms;
#ifdef __linux__
  set |= kCarryXattrs;
  bool chown_right = geteuid() == 0;
  if (!chown_right) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    chown_right = syscall(SYS_capget, &header, data) == 0 &&
                  (data[CAP_TO_INDEX(CAP_CHOWN)].effective & CAP_TO_MASK(CAP_CHOWN)) != 0;
  }
  if (chown_right) set |= kCarryOwner;
#else
  if (geteuid() == 0) set |= kCarryOwner;
#endif
  return set;
}

Status ReadAttributes(int fd, CarrySet what, FolderAttributes& out) {
  const Target t(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return Status::Errno(errno);
  if (!S_ISDIR(st.st_mode)) return Status::Of(Status::kMoved);
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.owner = st.st_uid;
  out.group = st.st_gid;
#ifdef __APPLE__
  out.modified = st.st_mtimespec.tv_sec;
  out.modified_ns = st.st_mtimespec.tv_nsec;
#else
  out.modified = st.st_mtim.tv_sec;
  out.modified_ns = st.st_mtim.tv_nsec;
#endif
  out.read = what & (kCarryTimes | kCarryPerms | kCarryOwner);
#ifdef __linux__
  if ((what & kCarryPerms) != 0) {
    Status st_acl = ReadAcl(t, kAccessAcl, out.has_access_acl, out.access_acl);
    if (st_acl.ok()) st_acl = ReadAcl(t, kDefaultAcl, out.has_default_acl, out.default_acl);
    if (!st_acl.ok()) return st_acl;
  }
  if ((what & kCarryXattrs) != 0) {
    const Status xattrs = ReadXattrs(t, out);
    if (!xattrs.ok()) return xattrs;
    out.read |= kCarryXattrs;
  }
#endif
  return Status::Ok();
}

Status ApplyAttributes(int fd, CarrySet what, const FolderAttributes& a) {
  const Target t(fd);
  what &= a.read;
#ifdef __linux__
  // First what needs the folder writable by its owner: the mode may take that away.
  if ((what & kCarryXattrs) != 0) {
    for (const auto& [name, value] : a.xattrs) {
      if (t.Set(name.c_str(), value) != 0) return Status::Errno(errno);
    }
  }
  if ((what & kCarryPerms) != 0) {
    Status acl = ApplyAcl(t, kAccessAcl, a.has_access_acl, a.access_acl);
    if (acl.ok()) acl = ApplyAcl(t, kDefaultAcl, a.has_default_acl, a.default_acl);
    if (!acl.ok()) return acl;
  }
#endif
  // The mode after the ACL: both say the same of the owner, the group (or the ACL's
  // mask) and the others, and the mode adds setuid, setgid and sticky.
  if ((what & kCarryPerms) != 0 && t.Chmod(static_cast<mode_t>(a.mode)) != 0) {
    return Status::Errno(errno);
  }
  if ((what & kCarryTimes) != 0) {
    // The access time is left as it is: reading the tree is no reason to change it.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(a.modified);
    times[1].tv_nsec = static_cast<long>(a.modified_ns);
    if (t.Times(times) != 0) return Status::Errno(errno);
  }
  if ((what & kCarryOwner) != 0) {
    if (t.Chown(static_cast<uid_t>(a.owner), static_cast<gid_t>(a.group)) != 0) {
      return Status::Errno(errno);
    }
    // A change of owner may take setuid and setgid away: given back.
    struct stat st;
    if ((what & kCarryPerms) != 0 && (a.mode & (S_ISUID | S_ISGID)) != 0 && fstat(fd, &st) == 0 &&
        (st.st_mode & 07777) != a.mode && t.Chmod(static_cast<mode_t>(a.mode)) != 0) {
      return Status::Errno(errno);
    }
  }
  return Status::Ok();
}

}  // namespace delver::posix
