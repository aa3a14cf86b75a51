// The file system on Linux and macOS: plain POSIX calls, and for the walk the *at
// calls relative to open folder descriptors, so that neither depth nor path length
// limits a walk.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif

#include "paths/file_system.h"
#include "paths/posix_attributes.h"
#include "paths/posix_links.h"

namespace delver {
namespace {

Status Reason(int err) { return Status::Errno(err); }

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
#ifdef O_PATH
constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kPathFlags = kOpenFlags;
#endif

class PosixHandle final : public FolderHandle {
 public:
  explicit PosixHandle(int fd) : fd_(fd) {}
  ~PosixHandle() override {
    if (fd_ >= 0) close(fd_);
  }
  int fd_ = -1;
  bool read_ = false;  // listed before: the next listing starts by rewinding
  // Opened only to name the folder (to make and open folders in it): a listing opens
  // it properly first.
  bool path_only_ = false;
  // Which folder this is, read once and kept while the descriptor is let go.
  bool known_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;

  bool Know() {
    if (known_) return true;
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    Remember(st);
    return true;
  }
  void Remember(const struct stat& st) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    known_ = true;
  }
};

PosixHandle& Native(FolderHandle& h) { return static_cast<PosixHandle&>(h); }

bool IsDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The file system's type as statfs reports it; 0 where it cannot be told.
unsigned long FileSystemType(int fd) {
#ifdef __linux__
  struct statfs sf;
  if (fd < 0 || fstatfs(fd, &sf) != 0) return 0;
  return static_cast<unsigned long>(sf.f_type);
#else
  (void)fd;
  return 0;
#endif
}

#if defined(__linux__) && !defined(FS_CASEFOLD_FL)
#define FS_CASEFOLD_FL 0x40000000
#endif

// Whether names that differ only in letter case are one name in the folder `fd`.
bool FoldsCaseIn(int fd) {
#ifdef __linux__
  switch (FileSystemType(fd)) {
    case 0x4D44UL:      // FAT (vfat, msdos)
    case 0x2011BAB0UL:  // exFAT
    case 0x5346544EUL:  // NTFS (the old driver)
    case 0x7366746EUL:  // NTFS (ntfs3)
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
      return true;
    default:
      break;
  }
  // A folder with casefolding (ext4, f2fs), or a file system that says it folds so.
  int flags = 0;
  return fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
#elif defined(__APPLE__)
  return fd >= 0 && fpathconf(fd, _PC_CASE_SENSITIVE) == 0;
#else
  (void)fd;
  return false;
#endif
}

// Whether the file system keeps a folder's link count as 2 plus its subfolders, so
// that a count of 2 proves a folder has none and need not be opened. Symbolic links
// are not folders of the tree and do not count, so the hint is exact.
bool TrustsLinkCount(int fd) {
  switch (FileSystemType(fd)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x01021994UL:  // tmpfs
      return true;
    default:
      return false;
  }
}

// What stands under `name` in the folder `fd` when a creation found it there already.
// A link is judged and followed as OpenChild would: the dry run and the real run must
// meet the same.
Status WhatIsThere(int fd, const PathText& name) {
  struct stat st;
  if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Reason(errno);
  if (S_ISDIR(st.st_mode)) return Status::Exists();
  if (!S_ISLNK(st.st_mode)) return Status::Of(Status::kFileInTheWay);
  int target = -1;
  const Status followed = posix::FollowLinkAt(fd, name, LinkRule::kOwnOnly, kPathFlags, target);
  if (target >= 0) close(target);
  if (followed.ok() || followed.code == Status::kMoved) return Status::Exists();
  return followed;
}

// How many descriptors the process holds, counted up to `limit`.
std::uint64_t OpenDescriptors(std::uint64_t limit) {
#ifdef __linux__
  if (DIR* dir = opendir("/proc/self/fd")) {
    std::uint64_t n = 0;
    while (struct dirent* d = readdir(dir)) {
      if (!IsDot(d->d_name)) ++n;
    }
    closedir(dir);
    return n > 0 ? n - 1 : 0;  // the listing's own descriptor
  }
#endif
  std::uint64_t n = 0;
  const std::uint64_t probe = std::min<std::uint64_t>(limit, 65536);
  for (std::uint64_t fd = 0; fd < probe; ++fd) {
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++n;
  }
  return n;
}

// Workers for a walk where every call waits on a network or a user-space file system:
// enough round trips in flight to hide the wait, few enough not to flood a server.
constexpr unsigned kRemoteJobs = 16;
// Walkers sharing a tree on a local disk: creations in different folders go on side by
// side, and a disk serves several reads at once when its caches are cold.
constexpr unsigned kLocalWalkers = 4;

// Whether calls on this file system wait on a network or on another process: the walk
// keeps many of them in flight there. A local disk answers from its caches in
// microseconds, and two writers there gain nothing.
bool IsRemote(int fd) {
  switch (FileSystemType(fd)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE (sshfs, rclone, ...)
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x47504653UL:  // GPFS
    case 0x0BD00BD0UL:  // Lustre
      return true;
    default:
      return false;
  }
}

class PosixFileSystem final : public FileSystem {
 public:
  PathStyle style() const override { return PathStyle::Posix; }

  EntryType TestFolder(PathView path) override {
    struct stat st;
    if (path.empty() || stat(PathText(path).c_str(), &st) != 0) return EntryType::kNone;
    return S_ISDIR(st.st_mode) ? EntryType::kFolder : EntryType::kOther;
  }

  bool Exists(PathView path) override {
    struct stat st;
    return !path.empty() && lstat(PathText(path).c_str(), &st) == 0;
  }

  Status CreateFolder(PathView path) override {
    if (path.empty()) return Reason(ENOENT);
    PathText p(path);
    if (mkdir(p.c_str(), 0777) == 0) return Status::Ok();
    int err = errno;
    struct stat st;
    if (err == EEXIST) {
      if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status::Exists();
      return Status::Of(Status::kFileInTheWay);
    }
    return Reason(err);
  }

  Status OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) override {
    if (path.empty()) return Reason(ENOENT);
    // A walk starts here: what was learnt about a device number may be stale by now (a
    // file system unmounted, another mounted with the number).
    trust_generation_.fetch_add(1, std::memory_order_relaxed);
    // The route to a destination is steered only by links that TrustedLink allows.
    int fd = -1;
    const Status st = posix::FollowRoute(AT_FDCWD, path, kOpenFlags, fd);
    if (!st.ok()) return st;
    out = std::make_unique<PosixHandle>(fd);
    return Status::Ok();
  }

  Status OpenFolderToRead(PathView path, std::unique_ptr<FolderHandle>& out) override {
    if (path.empty()) return Reason(ENOENT);
    int fd = open(PathText(path).c_str(), kOpenFlags);
    if (fd < 0) return Reason(errno);
    out = std::make_unique<PosixHandle>(fd);
    return Status::Ok();
  }

  Status ReadSubfolders(FolderHandle& folder, bool want_leaf_hints, SubfolderList& out) override {
    PosixHandle& h = Native(folder);
    if (h.path_only_) {
      const int fd = openat(h.fd_, ".", kOpenFlags);
      if (fd < 0) return Reason(errno);
      close(h.fd_);
      h.fd_ = fd;
      h.path_only_ = false;
      h.read_ = false;
    }
    bool hints = false;
    dev_t own_dev = 0;
    if (want_leaf_hints) {
      // One question about the file system per device, not one per folder.
      if (h.Know()) {
        own_dev = h.dev_;
        // Kept by each thread, so that walkers listing side by side share no lock.
        thread_local struct {
          std::uint64_t generation = ~std::uint64_t{0};
          dev_t dev = 0;
          bool trust = false;
        } known;
        const std::uint64_t generation = trust_generation_.load(std::memory_order_relaxed);
        if (known.generation != generation || known.dev != own_dev) {
          known.trust = TrustsLinkCount(h.fd_);
          known.dev = own_dev;
          known.generation = generation;
        }
        hints = known.trust;
      }
    }
    auto take = [&](const char* name, unsigned char type) {
      if (IsDot(name)) return;
      struct stat st;
      // A symbolic link is not a folder of the tree, wherever it leads: the tree is the
      // folders a walk that follows no link finds.
      if (type == DT_UNKNOWN) {
        if (fstatat(h.fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
        type = DT_DIR;
      }
      if (type != DT_DIR) return;
      Subfolder::Kind kind = Subfolder::kFolder;
      // A mount point below us may be a file system whose counts mean nothing.
      if (hints && fstatat(h.fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_nlink == 2 &&
          st.st_dev == own_dev) {
        kind = Subfolder::kLeaf;
      }
      out.Add(name, kind);
    };
#ifdef __linux__
    // getdents64 straight on our descriptor: readdir would need a second descriptor.
    if (h.read_ && lseek(h.fd_, 0, SEEK_SET) != 0) return Reason(errno);
    h.read_ = true;
    // One buffer per thread: a walk may list several folders at once. Left
    // uninitialised, so that a thread's buffer costs memory only as far as listings
    // fill it.
    constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
    static thread_local std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (;;) {
      long n = syscall(SYS_getdents64, h.fd_, buffer.get(), kBufferSize);
      if (n < 0) return Reason(errno);
      if (n == 0) break;
      for (long pos = 0; pos < n;) {
        // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
        const char* rec = buffer.get() + pos;
        unsigned short reclen;
        std::memcpy(&reclen, rec + 16, sizeof reclen);
        take(rec + 19, static_cast<unsigned char>(rec[18]));
        pos += reclen;
      }
    }
    return Status::Ok();
#else
    int dupfd = dup(h.fd_);
    if (dupfd < 0) return Reason(errno);
    DIR* dir = fdopendir(dupfd);
    if (dir == nullptr) {
      int err = errno;
      close(dupfd);
      return Reason(err);
    }
    rewinddir(dir);
    h.read_ = true;
    errno = 0;
    while (struct dirent* d = readdir(dir)) take(d->d_name, d->d_type);
    int err = errno;
    closedir(dir);
    return err == 0 ? Status::Ok() : Reason(err);
#endif
  }

  Status OpenChild(FolderHandle& parent, PathView name, LinkRule rule,
                   std::unique_ptr<FolderHandle>& out, bool* through_link) override {
    const int pfd = Native(parent).fd_;
    PathText n(name);
    // A destination folder is only created in, never listed: a handle that names it is
    // enough, and on a share it saves the round trips of opening and closing a listing.
    const int flags = rule == LinkRule::kOwnOnly ? kPathFlags : kOpenFlags;
    int fd = openat(pfd, n.c_str(), flags | O_NOFOLLOW);
    if (fd >= 0) {
      out = std::make_unique<PosixHandle>(fd);
      Native(*out).path_only_ = flags != kOpenFlags;
      return Status::Ok();
    }
    const int err = errno;
    if (err != ELOOP && err != ENOTDIR) return Reason(err);
    const Status followed = posix::FollowLinkAt(pfd, n, rule, flags, fd);
    if (!followed.ok()) return followed;
    out = std::make_unique<PosixHandle>(fd);
    Native(*out).path_only_ = flags != kOpenFlags;
    if (through_link != nullptr) *through_link = true;
    return Status::Ok();
  }

  Status CreateChild(FolderHandle& parent, PathView name) override {
    PathText n(name);
    int fd = Native(parent).fd_;
    if (mkdirat(fd, n.c_str(), 0777) == 0) return Status::Ok();
    int err = errno;
    if (err != EEXIST) return Reason(err);
    return WhatIsThere(fd, n);
  }

  Status ProbeChild(FolderHandle& parent, PathView name) override {
    PathText n(name);
    const int fd = Native(parent).fd_;
    struct stat st;
    if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return WhatIsThere(fd, n);
    if (errno != ENOENT) return Reason(errno);
    // A new folder needs a name the system takes and a parent that takes new entries.
    if (Status named = ProbeNewChild(parent, name); !named.ok()) return named;
    if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return Reason(errno);
    return Status::Ok();
  }

  CarrySet Carriable() override { return posix::Carriable(); }

  Status ReadAttributes(FolderHandle& src, CarrySet what, FolderAttributes& out) override {
    return posix::ReadAttributes(Native(src).fd_, what, out);
  }

  Status ApplyAttributes(FolderHandle& dst, CarrySet what, const FolderAttributes& attrs) override {
    return posix::ApplyAttributes(Native(dst).fd_, what, attrs);
  }

  Status CarryChild(FolderHandle& src_parent, FolderHandle& dst_parent, PathView name,
                    CarrySet what, const FolderId* expected) override {
    const PathText n(name);
    // Both ends as they are: a link there is no folder of either tree. A handle that
    // names the folder is enough, and needs no right to read it.
    const int from = openat(Native(src_parent).fd_, n.c_str(), kPathFlags | O_NOFOLLOW);
    if (from < 0) return Reason(errno);
    FolderAttributes attrs;
    Status st = posix::ReadAttributes(from, what, attrs);
    struct stat seen;
    if (st.ok() && expected != nullptr &&
        (fstat(from, &seen) != 0 || static_cast<std::uint64_t>(seen.st_dev) != expected->device ||
         static_cast<std::uint64_t>(seen.st_ino) != expected->node)) {
      st = Status::Of(Status::kMoved);
    }
    close(from);
    if (!st.ok()) return st;
    const int to = openat(Native(dst_parent).fd_, n.c_str(), kPathFlags | O_NOFOLLOW);
    if (to < 0) return Reason(errno);
    st = posix::ApplyAttributes(to, what, attrs);
    close(to);
    return st;
  }

  Status ProbeNewChild(FolderHandle& nearest_existing, PathView name) override {
    if (name.empty() || name.find('/') != PathView::npos) return Reason(ENOENT);
    // The limit of the file system the folder would be made on: a folder made below
    // `nearest_existing` is on its file system until something is mounted there.
    errno = 0;
    const long limit = fpathconf(Native(nearest_existing).fd_, _PC_NAME_MAX);
    const std::size_t most = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    if (name.size() > most) return Reason(ENAMETOOLONG);
    return Status::Ok();
  }

  bool FoldsCase(FolderHandle& folder) override { return FoldsCaseIn(Native(folder).fd_); }

  bool Identify(FolderHandle& folder, FolderId& out) override {
    PosixHandle& h = Native(folder);
    if (!h.Know()) return false;
    out.device = static_cast<std::uint64_t>(h.dev_);
    out.node = static_cast<std::uint64_t>(h.ino_);
    return true;
  }

  unsigned SuggestedJobs(FolderHandle& source, FolderHandle& destination) override {
    return IsRemote(Native(source).fd_) || IsRemote(Native(destination).fd_) ? kRemoteJobs : 1;
  }

  unsigned SuggestedWalkers(FolderHandle& source, FolderHandle& destination) override {
    return IsRemote(Native(source).fd_) || IsRemote(Native(destination).fd_) ? 0 : kLocalWalkers;
  }

  Status Duplicate(FolderHandle& folder, std::unique_ptr<FolderHandle>& out) override {
    PosixHandle& h = Native(folder);
    h.Know();
    const int fd = fcntl(h.fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Reason(errno);
    auto copy = std::make_unique<PosixHandle>(fd);
    copy->read_ = true;  // the descriptors share one position: a listing starts by rewinding
    copy->path_only_ = h.path_only_;
    copy->known_ = h.known_;
    copy->dev_ = h.dev_;
    copy->ino_ = h.ino_;
    out = std::move(copy);
    return Status::Ok();
  }

  std::size_t OpenLevelBudget() override {
    // Each open level holds two descriptors. Leave room for what the process holds
    // already and for the few that a step opens for a moment beyond the walk's slots
    // (a link's target, a folder's ".." or its destination before the walker counts
    // them): the walk counts the step into a subfolder itself, and a step refused "too
    // many open files" all the same makes room or waits for it. No more than a thousand
    // levels or so: a walker goes back up through ".." cheaply, and each level kept
    // open costs memory here and in the system.
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 16;
    const std::uint64_t cap = 1024;
    const std::uint64_t limit =
        rl.rlim_cur == RLIM_INFINITY ? cap * 2 + 64 : static_cast<std::uint64_t>(rl.rlim_cur);
    const std::uint64_t used = OpenDescriptors(limit);
    const std::uint64_t spare = limit > used + 4 ? limit - used - 4 : 0;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(spare / 2, 1, cap));
  }

  bool IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) override {
    struct stat target;
    if (fstat(Native(outer).fd_, &target) != 0) return false;
    // Walk up from `inner` through "..", one descriptor at a time, to the root.
    int fd = openat(Native(inner).fd_, ".", kOpenFlags);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return false;
    }
    for (;;) {
      if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
        close(fd);
        return true;
      }
      int up = openat(fd, "..", kOpenFlags);
      close(fd);
      if (up < 0) return false;
      struct stat upst;
      if (fstat(up, &upst) != 0 || (upst.st_dev == st.st_dev && upst.st_ino == st.st_ino)) {
        close(up);  // the root is its own parent
        return false;
      }
      fd = up;
      st = upst;
    }
  }

  void Suspend(FolderHandle& folder) override {
    PosixHandle& h = Native(folder);
    if (h.fd_ < 0) return;
    h.Know();  // a folder whose identity cannot be read is not taken up again
    close(h.fd_);
    h.fd_ = -1;
  }

  Status Resume(FolderHandle& folder, FolderHandle& child) override {
    PosixHandle& h = Native(folder);
    if (h.fd_ >= 0) return Status::Ok();
    // Taken up again only to go on making and opening folders in it: a handle that
    // names it is enough, and on a share it costs no round trip.
    int fd = openat(Native(child).fd_, "..", kPathFlags);
    if (fd < 0) return Reason(errno);
    struct stat st;
    if (!h.known_ || fstat(fd, &st) != 0 || st.st_dev != h.dev_ || st.st_ino != h.ino_) {
      close(fd);
      return Status::Of(Status::kMoved);
    }
    h.fd_ = fd;
    h.path_only_ = kPathFlags != kOpenFlags;
    return Status::Ok();
  }

  Status OpenParent(FolderHandle& child, const FolderId& expected,
                    std::unique_ptr<FolderHandle>& out) override {
    // Taken up again only to go on making and opening folders in it, as in Resume.
    const int fd = openat(Native(child).fd_, "..", kPathFlags);
    if (fd < 0) return Reason(errno);
    auto parent = std::make_unique<PosixHandle>(fd);
    parent->path_only_ = kPathFlags != kOpenFlags;
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != expected.device ||
        static_cast<std::uint64_t>(st.st_ino) != expected.node) {
      return Status::Of(Status::kMoved);
    }
    parent->Remember(st);
    out = std::move(parent);
    return Status::Ok();
  }

 private:
  // Changed by every walk's start: what was learnt about a device is asked again.
  std::atomic<std::uint64_t> trust_generation_{0};
};

}  // namespace

FileSystem& NativeFileSystem() {
  // Shared, so that a run's thread left behind in a call keeps it past the end of main.
  static const std::shared_ptr<FileSystem> fs = std::make_shared<PosixFileSystem>();
  return *fs;
}

}  // namespace delver
