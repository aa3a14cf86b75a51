// The benchmark's latency file system: a FUSE pass-through of a backing folder that
// waits a set time in every call, so that one machine shows how a tool behaves on a
// share, where every call is a round trip and only calls in flight together overlap.
//
//   latencyfs [OPTIONS] BACKING MOUNTPOINT
//
//   --delay-us N    wait N microseconds in every call before serving it (default 1000)
//   --cache S       how long the kernel may trust a name, a missing name or the
//                   attributes it was given, in seconds (default 1; 0 turns caching off)
//   --threads N     the most calls served at once (default 64)
//   --counts FILE   write the number of calls of each kind to FILE on SIGUSR1 and when
//                   the file system is unmounted (written whole, then renamed into place)
//   --hang NAME:S   a lookup of NAME, in any folder, answers only after S seconds: a
//                   share whose server stops answering on one folder, for tests of a stop
//
// It runs in the foreground until unmounted (fusermount3 -u MOUNTPOINT) or until it
// gets SIGINT, SIGTERM or SIGHUP, which unmount it too.
//
// Like a share's client, the kernel keeps names, missing names and attributes for the
// cache time, so a tool that looks at the same folder twice within it pays once; and
// the kernel's own requests (a lookup before a creation, a getattr after an open) are
// counted and delayed like the tool's, as they would be on the wire. Listings are plain
// readdir with the entry type filled in (no readdirplus), so a walker that trusts
// d_type needs no call per entry. Forgets are counted but not delayed: the kernel
// sends them without waiting for a reply, as a share's client drops an entry without
// telling the server. Releases are delayed like any call; the kernel sends them in the
// background, so a closing program does not wait for them.
//
// The file system serves everything a folder replicator, rsync, find, mkdir -p and a
// later rm -rf need, and plain file reads and writes; it passes calls through as the
// user running it (no per-caller identity switch), which is enough for a benchmark run
// by one user. Each object is held by an O_PATH handle for as long as the kernel knows
// it, so renames in the backing folder do not confuse it.
#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The kinds of calls counted, in the order they are written out.
enum Op {
  kLookup,
  kForget,
  kGetattr,
  kSetattr,
  kReadlink,
  kMkdir,
  kUnlink,
  kRmdir,
  kSymlink,
  kRename,
  kOpen,
  kRead,
  kWrite,
  kFlush,
  kRelease,
  kFsync,
  kOpendir,
  kReaddir,
  kReleasedir,
  kFsyncdir,
  kStatfs,
  kAccess,
  kCreate,
  kOpCount
};
constexpr const char* kOpNames[kOpCount] = {
    "lookup",  "forget",  "getattr",    "setattr",  "readlink", "mkdir",  "unlink",  "rmdir",
    "symlink", "rename",  "open",       "read",     "write",    "flush",  "release", "fsync",
    "opendir", "readdir", "releasedir", "fsyncdir", "statfs",   "access", "create"};

struct Inode {
  int fd = -1;  // O_PATH handle of the backing object
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t lookups = 0;  // how many times the kernel was told of it; under g.mutex
};

struct DirHandle {
  DIR* dir = nullptr;
  off_t offset = 0;
  dirent* pending = nullptr;  // read from the backing folder but not yet sent
};

struct State {
  Inode root;
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, Inode*> inodes;
  long delay_us = 1000;
  double cache_seconds = 1.0;
  std::string counts_path;
  std::string hang_name;
  double hang_seconds = 0;
  std::atomic<std::uint64_t> counts[kOpCount] = {};
};

State g;

Inode* Node(fuse_ino_t ino) {
  return ino == FUSE_ROOT_ID ? &g.root : reinterpret_cast<Inode*>(static_cast<std::uintptr_t>(ino));
}

// Every call goes through here first: it is counted, then it takes its round trip.
void Call(Op op) {
  g.counts[op].fetch_add(1, std::memory_order_relaxed);
  if (g.delay_us <= 0) return;
  timespec wait{g.delay_us / 1000000, (g.delay_us % 1000000) * 1000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int StatOf(int fd, struct stat* st) {
  return fstatat(fd, "", st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// Finds `name` in `parent` and fills the entry the kernel gets for it; the kernel now
// knows the object once more. Returns 0 or an errno.
int Entry(Inode* parent, const char* name, fuse_entry_param* e) {
  *e = fuse_entry_param{};
  e->attr_timeout = g.cache_seconds;
  e->entry_timeout = g.cache_seconds;
  int fd = openat(parent->fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  if (int err = StatOf(fd, &e->attr)) {
    close(fd);
    return err;
  }
  Inode* inode;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    auto key = std::make_pair(e->attr.st_dev, e->attr.st_ino);
    auto found = g.inodes.find(key);
    if (found != g.inodes.end()) {
      inode = found->second;
      ++inode->lookups;
    } else {
      inode = new Inode{fd, e->attr.st_dev, e->attr.st_ino, 1};
      g.inodes.emplace(key, inode);
      fd = -1;
    }
  }
  if (fd >= 0) close(fd);
  e->ino = reinterpret_cast<std::uintptr_t>(inode);
  return 0;
}

void ReplyEntry(fuse_req_t req, Inode* parent, const char* name) {
  fuse_entry_param e;
  if (int err = Entry(parent, name, &e)) {
    fuse_reply_err(req, err);
  } else {
    fuse_reply_entry(req, &e);
  }
}

void ReplyStatus(fuse_req_t req, int result) { fuse_reply_err(req, result == 0 ? 0 : errno); }

void Forget(fuse_ino_t ino, std::uint64_t n) {
  Inode* inode = Node(ino);
  if (inode == &g.root) return;
  std::lock_guard<std::mutex> lock(g.mutex);
  inode->lookups -= n;
  if (inode->lookups == 0) {
    g.inodes.erase(std::make_pair(inode->dev, inode->ino));
    close(inode->fd);
    delete inode;
  }
}

void WriteCounts() {
  if (g.counts_path.empty()) return;
  std::string temp = g.counts_path + ".part";
  FILE* out = std::fopen(temp.c_str(), "w");
  if (!out) return;
  for (int op = 0; op < kOpCount; ++op) {
    std::fprintf(out, "%s %llu\n", kOpNames[op],
                 static_cast<unsigned long long>(g.counts[op].load()));
  }
  if (std::fclose(out) == 0) std::rename(temp.c_str(), g.counts_path.c_str());
}

// ---- the calls ------------------------------------------------------------------------

void Init(void*, fuse_conn_info* conn) {
  // Releases and forgets are background requests; let a parallel tool's closes queue up
  // without the kernel holding back further ones.
  conn->max_background = 64;
  conn->congestion_threshold = 48;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Call(kLookup);
  if (!g.hang_name.empty() && g.hang_name == name) {
    const auto ns = static_cast<long long>(g.hang_seconds * 1e9);
    timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
  fuse_entry_param e;
  int err = Entry(Node(parent), name, &e);
  if (err == ENOENT && g.cache_seconds > 0) {
    // A missing name is remembered for the cache time too, as a share's client does;
    // the kernel forgets it as soon as the name is created through this mount.
    e = fuse_entry_param{};
    e.entry_timeout = g.cache_seconds;
    fuse_reply_entry(req, &e);
  } else if (err) {
    fuse_reply_err(req, err);
  } else {
    fuse_reply_entry(req, &e);
  }
}

void ForgetOne(fuse_req_t req, fuse_ino_t ino, std::uint64_t n) {
  g.counts[kForget].fetch_add(1, std::memory_order_relaxed);
  Forget(ino, n);
  fuse_reply_none(req);
}

void ForgetMulti(fuse_req_t req, std::size_t count, fuse_forget_data* forgets) {
  g.counts[kForget].fetch_add(count, std::memory_order_relaxed);
  for (std::size_t i = 0; i < count; ++i) Forget(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void Getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  Call(kGetattr);
  struct stat st;
  if (int err = StatOf(Node(ino)->fd, &st)) {
    fuse_reply_err(req, err);
  } else {
    fuse_reply_attr(req, &st, g.cache_seconds);
  }
}

int SetTimes(int fd, fuse_file_info* fi, const struct stat* attr, int to_set) {
  timespec times[2];
  times[0] = (to_set & FUSE_SET_ATTR_ATIME_NOW) ? timespec{0, UTIME_NOW}
             : (to_set & FUSE_SET_ATTR_ATIME)   ? attr->st_atim
                                                : timespec{0, UTIME_OMIT};
  times[1] = (to_set & FUSE_SET_ATTR_MTIME_NOW) ? timespec{0, UTIME_NOW}
             : (to_set & FUSE_SET_ATTR_MTIME)   ? attr->st_mtim
                                                : timespec{0, UTIME_OMIT};
  if (fi) return futimens(static_cast<int>(fi->fh), times);
  return utimensat(fd, "", times, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
}

void Setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
  Call(kSetattr);
  int fd = Node(ino)->fd;
  struct stat st;
  if (int err = StatOf(fd, &st)) return (void)fuse_reply_err(req, err);
  int result = 0;
  if (to_set & FUSE_SET_ATTR_MODE) {
    // Through /proc because an O_PATH handle cannot be chmod'ed; a link has no mode of
    // its own on Linux.
    if (S_ISLNK(st.st_mode)) return (void)fuse_reply_err(req, EOPNOTSUPP);
    result = fi ? fchmod(static_cast<int>(fi->fh), attr->st_mode)
                : chmod(ProcPath(fd).c_str(), attr->st_mode);
  }
  if (result == 0 && (to_set & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))) {
    uid_t uid = (to_set & FUSE_SET_ATTR_UID) ? attr->st_uid : static_cast<uid_t>(-1);
    gid_t gid = (to_set & FUSE_SET_ATTR_GID) ? attr->st_gid : static_cast<gid_t>(-1);
    result = fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
  }
  if (result == 0 && (to_set & FUSE_SET_ATTR_SIZE)) {
    result = fi ? ftruncate(static_cast<int>(fi->fh), attr->st_size)
                : truncate(ProcPath(fd).c_str(), attr->st_size);
  }
  if (result == 0 && (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME |
                                FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW))) {
    result = SetTimes(fd, fi, attr, to_set);
  }
  if (result != 0) return (void)fuse_reply_err(req, errno);
  if (int err = StatOf(fd, &st)) return (void)fuse_reply_err(req, err);
  fuse_reply_attr(req, &st, g.cache_seconds);
}

void Readlink(fuse_req_t req, fuse_ino_t ino) {
  Call(kReadlink);
  std::vector<char> target(PATH_MAX + 1);
  ssize_t n = readlinkat(Node(ino)->fd, "", target.data(), target.size());
  if (n < 0) return (void)fuse_reply_err(req, errno);
  if (static_cast<std::size_t>(n) == target.size()) return (void)fuse_reply_err(req, ENAMETOOLONG);
  target[n] = '\0';
  fuse_reply_readlink(req, target.data());
}

void Mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  Call(kMkdir);
  if (mkdirat(Node(parent)->fd, name, mode) != 0) return (void)fuse_reply_err(req, errno);
  ReplyEntry(req, Node(parent), name);
}

void Symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
  Call(kSymlink);
  if (symlinkat(target, Node(parent)->fd, name) != 0) return (void)fuse_reply_err(req, errno);
  ReplyEntry(req, Node(parent), name);
}

void Unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Call(kUnlink);
  ReplyStatus(req, unlinkat(Node(parent)->fd, name, 0));
}

void Rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Call(kRmdir);
  ReplyStatus(req, unlinkat(Node(parent)->fd, name, AT_REMOVEDIR));
}

void Rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newparent,
            const char* newname, unsigned int flags) {
  Call(kRename);
  ReplyStatus(req, renameat2(Node(parent)->fd, name, Node(newparent)->fd, newname, flags));
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Call(kOpen);
  int fd = open(ProcPath(Node(ino)->fd).c_str(), (fi->flags & ~O_NOFOLLOW) | O_CLOEXEC);
  if (fd < 0) return (void)fuse_reply_err(req, errno);
  fi->fh = static_cast<std::uint64_t>(fd);
  if (fuse_reply_open(req, fi) != 0) close(fd);
}

void Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  Call(kCreate);
  int fd = openat(Node(parent)->fd, name, (fi->flags | O_CREAT) & ~O_NOFOLLOW, mode);
  if (fd < 0) return (void)fuse_reply_err(req, errno);
  fuse_entry_param e;
  if (int err = Entry(Node(parent), name, &e)) {
    close(fd);
    return (void)fuse_reply_err(req, err);
  }
  fi->fh = static_cast<std::uint64_t>(fd);
  if (fuse_reply_create(req, &e, fi) != 0) close(fd);
}

void Read(fuse_req_t req, fuse_ino_t, std::size_t size, off_t off, fuse_file_info* fi) {
  Call(kRead);
  std::vector<char> data(size);
  ssize_t n = pread(static_cast<int>(fi->fh), data.data(), size, off);
  if (n < 0) return (void)fuse_reply_err(req, errno);
  fuse_reply_buf(req, data.data(), static_cast<std::size_t>(n));
}

void Write(fuse_req_t req, fuse_ino_t, const char* data, std::size_t size, off_t off,
           fuse_file_info* fi) {
  Call(kWrite);
  ssize_t n = pwrite(static_cast<int>(fi->fh), data, size, off);
  if (n < 0) return (void)fuse_reply_err(req, errno);
  fuse_reply_write(req, static_cast<std::size_t>(n));
}

void Flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
  Call(kFlush);
  fuse_reply_err(req, 0);
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Call(kRelease);
  close(static_cast<int>(fi->fh));
  fuse_reply_err(req, 0);
}

void Fsync(fuse_req_t req, fuse_ino_t, int datasync, fuse_file_info* fi) {
  Call(kFsync);
  int fd = static_cast<int>(fi->fh);
  ReplyStatus(req, datasync ? fdatasync(fd) : fsync(fd));
}

void Opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Call(kOpendir);
  int fd = openat(Node(ino)->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return (void)fuse_reply_err(req, errno);
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int err = errno;
    close(fd);
    return (void)fuse_reply_err(req, err);
  }
  auto* handle = new DirHandle{dir};
  fi->fh = reinterpret_cast<std::uintptr_t>(handle);
  if (fuse_reply_open(req, fi) != 0) {
    closedir(dir);
    delete handle;
  }
}

void Readdir(fuse_req_t req, fuse_ino_t, std::size_t size, off_t off, fuse_file_info* fi) {
  Call(kReaddir);
  auto* handle = reinterpret_cast<DirHandle*>(static_cast<std::uintptr_t>(fi->fh));
  if (off != handle->offset) {
    seekdir(handle->dir, off);
    handle->pending = nullptr;
    handle->offset = off;
  }
  std::vector<char> buf(size);
  std::size_t used = 0;
  for (;;) {
    if (!handle->pending) {
      errno = 0;
      handle->pending = readdir(handle->dir);
      if (!handle->pending) {
        if (errno != 0 && used == 0) return (void)fuse_reply_err(req, errno);
        break;
      }
    }
    // Only the type and the number are looked at for a listing: the type is what lets
    // a walker skip files without asking for their attributes.
    struct stat st {};
    st.st_ino = handle->pending->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(handle->pending->d_type));
    off_t next = handle->pending->d_off;
    std::size_t need =
        fuse_add_direntry(req, buf.data() + used, size - used, handle->pending->d_name, &st, next);
    if (need > size - used) break;  // the entry stays pending for the next call
    used += need;
    handle->pending = nullptr;
    handle->offset = next;
  }
  fuse_reply_buf(req, buf.data(), used);
}

void Releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Call(kReleasedir);
  auto* handle = reinterpret_cast<DirHandle*>(static_cast<std::uintptr_t>(fi->fh));
  closedir(handle->dir);
  delete handle;
  fuse_reply_err(req, 0);
}

void Fsyncdir(fuse_req_t req, fuse_ino_t, int datasync, fuse_file_info* fi) {
  Call(kFsyncdir);
  int fd = dirfd(reinterpret_cast<DirHandle*>(static_cast<std::uintptr_t>(fi->fh))->dir);
  ReplyStatus(req, datasync ? fdatasync(fd) : fsync(fd));
}

void Statfs(fuse_req_t req, fuse_ino_t ino) {
  Call(kStatfs);
  struct statvfs sv;
  if (fstatvfs(Node(ino)->fd, &sv) != 0) return (void)fuse_reply_err(req, errno);
  fuse_reply_statfs(req, &sv);
}

void Access(fuse_req_t req, fuse_ino_t ino, int mask) {
  Call(kAccess);
  ReplyStatus(req, access(ProcPath(Node(ino)->fd).c_str(), mask));
}

// ---- the program ----------------------------------------------------------------------

int Usage() {
  std::fprintf(stderr,
               "usage: latencyfs [--delay-us N] [--cache SECONDS] [--threads N] [--counts FILE]"
               " [--hang NAME:SECONDS] BACKING MOUNTPOINT\n");
  return 2;
}

bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 64;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    double value = 0;
    bool has_value = i + 1 < argc;
    if (arg == "--delay-us" && has_value && ParseNumber(argv[i + 1], &value)) {
      g.delay_us = static_cast<long>(value);
      ++i;
    } else if (arg == "--cache" && has_value && ParseNumber(argv[i + 1], &value)) {
      g.cache_seconds = value;
      ++i;
    } else if (arg == "--threads" && has_value && ParseNumber(argv[i + 1], &value) && value >= 1) {
      threads = static_cast<int>(value);
      ++i;
    } else if (arg == "--counts" && has_value) {
      g.counts_path = argv[++i];
    } else if (arg == "--hang" && has_value && std::strchr(argv[i + 1], ':') != nullptr &&
               ParseNumber(std::strrchr(argv[i + 1], ':') + 1, &value)) {
      const std::string hang = argv[++i];
      g.hang_name = hang.substr(0, hang.rfind(':'));
      g.hang_seconds = value;
    } else if (!arg.empty() && arg[0] != '-') {
      paths.push_back(argv[i]);
    } else {
      return Usage();
    }
  }
  if (paths.size() != 2) return Usage();

  // Every object the kernel knows is held open, and a run over a big tree can make the
  // kernel know many thousands.
  rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Creations carry the mode the kernel already masked with the caller's umask.
  umask(0);
  // Sleeps of a millisecond should not be stretched by the default 50 µs slack; the
  // serving threads inherit this.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  g.root.fd = open(paths[0], O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat root_st;
  if (g.root.fd < 0 || StatOf(g.root.fd, &root_st) != 0) {
    std::fprintf(stderr, "latencyfs: cannot open %s: %s\n", paths[0], std::strerror(errno));
    return 1;
  }
  g.root.dev = root_st.st_dev;
  g.root.ino = root_st.st_ino;
  g.root.lookups = 2;

  // SIGUSR1 asks for the counts; it is taken by one thread of its own, so it is
  // blocked here before libfuse starts the serving threads.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  std::atomic<bool> stopping{false};
  std::thread counter([&] {
    for (;;) {
      int sig = 0;
      sigwait(&usr1, &sig);
      if (stopping) return;
      WriteCounts();
    }
  });

  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.lookup = Lookup;
  ops.forget = ForgetOne;
  ops.forget_multi = ForgetMulti;
  ops.getattr = Getattr;
  ops.setattr = Setattr;
  ops.readlink = Readlink;
  ops.mkdir = Mkdir;
  ops.unlink = Unlink;
  ops.rmdir = Rmdir;
  ops.symlink = Symlink;
  ops.rename = Rename;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.opendir = Opendir;
  ops.readdir = Readdir;
  ops.releasedir = Releasedir;
  ops.fsyncdir = Fsyncdir;
  ops.statfs = Statfs;
  ops.access = Access;
  ops.create = Create;

  std::string fsname = std::string("fsname=latencyfs:") + paths[0] + ",subtype=latencyfs";
  char* fuse_argv[] = {argv[0], const_cast<char*>("-o"), fsname.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  int status = 1;
  fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, nullptr);
  if (se && fuse_set_signal_handlers(se) == 0) {
    if (fuse_session_mount(se, paths[1]) == 0) {
      fuse_loop_config* config = fuse_loop_cfg_create();
      fuse_loop_cfg_set_max_threads(config, static_cast<unsigned>(threads));
      fuse_loop_cfg_set_idle_threads(config, static_cast<unsigned>(threads));
      // Ended by an unmount or a signal, both ordinary ends here.
      status = fuse_session_loop_mt(se, config) < 0 ? 1 : 0;
      fuse_loop_cfg_destroy(config);
      fuse_session_unmount(se);
    }
    fuse_remove_signal_handlers(se);
  }
  if (se) fuse_session_destroy(se);
  fuse_opt_free_args(&args);
  for (auto& [key, inode] : g.inodes) {
    close(inode->fd);
    delete inode;
  }

  WriteCounts();
  stopping = true;
  pthread_kill(counter.native_handle(), SIGUSR1);
  counter.join();
  return status;
}
