// The file system on Linux and macOS: plain POSIX calls, and for the walk the *at
// calls relative to open folder descriptors, so that neither depth nor path length
// limits a walk.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif

#include "paths/file_system.h"

namespace delver {
namespace {

std::string Reason(int err) { return std::strerror(err); }

// Our own reasons, for what the system does not call a failure.
const char kLinkInTheWay[] = "同名のリンクがあります（リンク先には作成しません）";
const char kFileInTheWay[] = "同名のフォルダ以外の項目があります";
const char kFolderMoved[] = "作業中にフォルダが移動されました";

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

class PosixHandle final : public FolderHandle {
 public:
  explicit PosixHandle(int fd) : fd_(fd) {}
  ~PosixHandle() override {
    if (fd_ >= 0) close(fd_);
  }
  int fd_ = -1;
  bool read_ = false;  // listed before: the next listing starts by rewinding
  // Which folder this is, kept while the descriptor is let go.
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

PosixHandle& Native(FolderHandle& h) { return static_cast<PosixHandle&>(h); }

bool IsDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Whether the file system keeps a folder's link count as 2 plus its subfolders, so
// that a count of 2 proves a folder has none and need not be opened. Symbolic links
// do not count: links to folders inside such a leaf are not listed, the price of not
// reading the leaves that make up most of a tree.
bool TrustsLinkCount(int fd) {
#ifdef __linux__
  struct statfs sf;
  if (fstatfs(fd, &sf) != 0) return false;
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x01021994UL:  // tmpfs
      return true;
    default:
      return false;
  }
#else
  (void)fd;
  return false;
#endif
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
    if (path.empty()) return Status::Failed(Reason(ENOENT));
    PathText p(path);
    if (mkdir(p.c_str(), 0777) == 0) return Status::Ok();
    int err = errno;
    struct stat st;
    if (err == EEXIST) {
      if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status::Exists();
      return Status::Failed(kFileInTheWay);
    }
    return Status::Failed(Reason(err));
  }

  Status OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) override {
    if (path.empty()) return Status::Failed(Reason(ENOENT));
    // A walk starts here: what was learnt about a device number may be stale by now (a
    // file system unmounted, another mounted with the number).
    trust_known_ = false;
    int fd = open(PathText(path).c_str(), kOpenFlags);
    if (fd < 0) return Status::Failed(Reason(errno));
    out = std::make_unique<PosixHandle>(fd);
    return Status::Ok();
  }

  Status ReadSubfolders(FolderHandle& folder, bool want_leaf_hints,
                        SubfolderList& out) override {
    PosixHandle& h = Native(folder);
    bool hints = false;
    dev_t own_dev = 0;
    if (want_leaf_hints) {
      // One question about the file system per device, not one per folder.
      struct stat st;
      if (fstat(h.fd_, &st) == 0) {
        own_dev = st.st_dev;
        if (!trust_known_ || trust_dev_ != own_dev) {
          trust_ = TrustsLinkCount(h.fd_);
          trust_dev_ = own_dev;
          trust_known_ = true;
        }
        hints = trust_;
      }
    }
    auto take = [&](const char* name, unsigned char type) {
      if (IsDot(name)) return;
      struct stat st;
      if (type == DT_UNKNOWN) {
        if (fstatat(h.fd_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISDIR(st.st_mode)) type = DT_DIR;
        else if (S_ISLNK(st.st_mode)) type = DT_LNK;
        else return;
      }
      if (type == DT_LNK) {
        if (fstatat(h.fd_, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
          out.Add(name, Subfolder::kLink);
        }
        return;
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
    if (h.read_ && lseek(h.fd_, 0, SEEK_SET) != 0) return Status::Failed(Reason(errno));
    h.read_ = true;
    for (;;) {
      long n = syscall(SYS_getdents64, h.fd_, buffer_, sizeof buffer_);
      if (n < 0) return Status::Failed(Reason(errno));
      if (n == 0) break;
      for (long pos = 0; pos < n;) {
        // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
        const char* rec = buffer_ + pos;
        unsigned short reclen;
        std::memcpy(&reclen, rec + 16, sizeof reclen);
        take(rec + 19, static_cast<unsigned char>(rec[18]));
        pos += reclen;
      }
    }
    return Status::Ok();
#else
    int dupfd = dup(h.fd_);
    if (dupfd < 0) return Status::Failed(Reason(errno));
    DIR* dir = fdopendir(dupfd);
    if (dir == nullptr) {
      int err = errno;
      close(dupfd);
      return Status::Failed(Reason(err));
    }
    rewinddir(dir);
    h.read_ = true;
    errno = 0;
    while (struct dirent* d = readdir(dir)) take(d->d_name, d->d_type);
    int err = errno;
    closedir(dir);
    return err == 0 ? Status::Ok() : Status::Failed(Reason(err));
#endif
  }

  Status OpenChild(FolderHandle& parent, PathView name,
                   std::unique_ptr<FolderHandle>& out) override {
    PathText n(name);
    int fd = openat(Native(parent).fd_, n.c_str(), kOpenFlags | O_NOFOLLOW);
    if (fd < 0) {
      int err = errno;
      struct stat st;
      if (fstatat(Native(parent).fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        return Status::Failed(kLinkInTheWay);
      }
      return Status::Failed(Reason(err));
    }
    out = std::make_unique<PosixHandle>(fd);
    return Status::Ok();
  }

  Status CreateChild(FolderHandle& parent, PathView name) override {
    PathText n(name);
    int fd = Native(parent).fd_;
    if (mkdirat(fd, n.c_str(), 0777) == 0) return Status::Ok();
    int err = errno;
    if (err != EEXIST) return Status::Failed(Reason(err));
    struct stat st;
    if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Status::Failed(Reason(errno));
    if (S_ISDIR(st.st_mode)) return Status::Exists();
    return Status::Failed(S_ISLNK(st.st_mode) ? kLinkInTheWay : kFileInTheWay);
  }

  bool HasChildFolder(FolderHandle& parent, PathView name) override {
    struct stat st;
    return fstatat(Native(parent).fd_, PathText(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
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
    struct stat st = {};
    if (fstat(h.fd_, &st) != 0) st = {};
    h.dev_ = st.st_dev;
    h.ino_ = st.st_ino;
    close(h.fd_);
    h.fd_ = -1;
  }

  Status Resume(FolderHandle& folder, FolderHandle& child) override {
    PosixHandle& h = Native(folder);
    if (h.fd_ >= 0) return Status::Ok();
    int fd = openat(Native(child).fd_, "..", kOpenFlags);
    if (fd < 0) return Status::Failed(Reason(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != h.dev_ || st.st_ino != h.ino_) {
      close(fd);
      return Status::Failed(kFolderMoved);
    }
    h.fd_ = fd;
    return Status::Ok();
  }

 private:
  alignas(8) char buffer_[64 * 1024];
  bool trust_known_ = false;
  bool trust_ = false;
  dev_t trust_dev_ = 0;
};

}  // namespace

FileSystem& NativeFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace delver
