// The benchmark's helpers, in one small program so the driver needs nothing but a
// compiler:
//
//   treekit gen-ref  DIR FANOUT DEPTH FILES   a full tree: FANOUT subfolders in every
//                                             folder down to DEPTH levels, FILES empty
//                                             files in every folder
//   treekit gen-deep DIR LEVELS NAMELEN       one chain of LEVELS folders, each name
//                                             NAMELEN characters long
//   treekit gen-wide DIR COUNT                COUNT subfolders in one folder
//   treekit count    DIR                      prints the number of folders below DIR
//   treekit measure  RESULT TIMEOUT CMD...    runs CMD, writes "seconds max-rss-kB
//                                             status" to RESULT; status is the exit
//                                             code, "signal-N" or "timeout"; CMD runs
//                                             at nice -10 where that is allowed
//
// Everything works relative to open folder handles, so chains far longer than the
// path limit are generated and counted.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "subfolders.h"

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

[[noreturn]] void Die(const char* what, const std::string& name) {
  std::fprintf(stderr, "treekit: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

int OpenDir(int at, const std::string& name) {
  int fd = openat(at, name.c_str(), kDirFlags);
  if (fd < 0) Die("cannot open", name);
  return fd;
}

// Creates `name` in `at` (or finds it there) and returns a handle of it.
int MakeDir(int at, const std::string& name) {
  if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) Die("cannot create", name);
  return OpenDir(at, name);
}

void MakeFile(int at, const std::string& name) {
  int fd = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Die("cannot create", name);
  close(fd);
}

void GenRef(int at, int fanout, int depth, int files) {
  for (int f = 0; f < files; ++f) MakeFile(at, "file" + std::to_string(f) + ".txt");
  if (depth == 0) return;
  for (int i = 0; i < fanout; ++i) {
    int fd = MakeDir(at, "folder" + std::to_string(i));
    GenRef(fd, fanout, depth - 1, files);
    close(fd);
  }
}

void GenDeep(int at, int levels, int namelen) {
  int fd = dup(at);
  for (int level = 1; level <= levels; ++level) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "level%05d-", level);
    std::string name = prefix;
    while (static_cast<int>(name.size()) < namelen) name.push_back('a' + name.size() % 26);
    name.resize(namelen);
    int next = MakeDir(fd, name);
    close(fd);
    fd = next;
  }
  close(fd);
}

// A spine of `levels` folders with long names; each also holds b/leaf and `teeth`
// empty folders, so that a walk shared by walkers has something to hand over at every
// level of a deep way down.
void GenComb(int at, int levels, int namelen, int teeth) {
  int fd = dup(at);
  char name[32];
  for (int level = 1; level <= levels; ++level) {
    const int b = MakeDir(fd, "b");
    close(MakeDir(b, "leaf"));
    close(b);
    for (int t = 0; t < teeth; ++t) {
      std::snprintf(name, sizeof name, "tooth%02d", t);
      if (mkdirat(fd, name, 0777) != 0 && errno != EEXIST) Die("cannot create", name);
    }
    std::snprintf(name, sizeof name, "spine%05d-", level);
    std::string spine = name;
    while (static_cast<int>(spine.size()) < namelen) spine.push_back('a' + spine.size() % 26);
    int next = MakeDir(fd, spine);
    close(fd);
    fd = next;
  }
  close(fd);
}

void GenWide(int at, int count) {
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "folder%06d", i);
    if (mkdirat(at, name, 0777) != 0 && errno != EEXIST) Die("cannot create", name);
  }
}

// Counts the folders below `root`, links not followed. Only the deepest levels keep
// their handles; a level further up reopens its own through ".." when the walk climbs.
unsigned long Count(const char* root) {
  constexpr std::size_t kWindow = 256;
  struct Level {
    int fd;
    std::string names;
    std::size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back({OpenDir(AT_FDCWD, root), {}});
  if (!ReadSubfolders(stack[0].fd, stack[0].names)) Die("cannot read", "folder");
  unsigned long count = 0;
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next >= top.names.size()) {
      if (stack.size() > 1 && stack[stack.size() - 2].fd < 0)
        stack[stack.size() - 2].fd = OpenDir(top.fd, "..");
      close(top.fd);
      stack.pop_back();
      continue;
    }
    std::string name = top.names.data() + top.next;
    top.next += name.size() + 1;
    ++count;
    int fd = OpenDir(top.fd, name);
    Level child{fd, {}};
    if (!ReadSubfolders(fd, child.names)) Die("cannot read", "folder");
    if (child.names.empty()) {
      close(fd);
      continue;
    }
    if (stack.size() >= kWindow) {
      Level& old = stack[stack.size() - kWindow];
      if (old.fd >= 0) close(old.fd);
      old.fd = -1;
    }
    stack.push_back(std::move(child));
  }
  return count;
}

pid_t child_pid = 0;
volatile sig_atomic_t timed_out = 0;

void OnAlarm(int) {
  timed_out = 1;
  if (child_pid > 0) kill(-child_pid, SIGKILL);
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs the command in its own process group (so a timeout ends a whole pipeline) and
// takes its peak memory from wait4: the largest resident set of the command and of
// every descendant it waited for.
int Measure(const char* result_path, unsigned timeout, char** command) {
  double start = Now();
  child_pid = fork();
  if (child_pid < 0) Die("cannot fork", command[0]);
  if (child_pid == 0) {
    setpgid(0, 0);
    // The machine may be shared: a higher priority (where allowed) keeps other work
    // from landing inside the timing. Every tool gets the same.
    setpriority(PRIO_PROCESS, 0, -10);
    execvp(command[0], command);
    std::fprintf(stderr, "treekit: cannot run %s: %s\n", command[0], std::strerror(errno));
    _exit(127);
  }
  setpgid(child_pid, child_pid);
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  sigaction(SIGALRM, &action, nullptr);
  alarm(timeout);
  int status = 0;
  rusage usage{};
  while (wait4(child_pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) Die("cannot wait for", command[0]);
  }
  double seconds = Now() - start;
  alarm(0);
  FILE* out = std::fopen(result_path, "w");
  if (!out) Die("cannot write", result_path);
  std::string verdict;
  if (timed_out)
    verdict = "timeout";
  else if (WIFSIGNALED(status))
    verdict = "signal-" + std::to_string(WTERMSIG(status));
  else
    verdict = std::to_string(WEXITSTATUS(status));
  std::fprintf(out, "%.6f %ld %s\n", seconds, usage.ru_maxrss, verdict.c_str());
  std::fclose(out);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: treekit gen-ref DIR FANOUT DEPTH FILES | gen-deep DIR LEVELS NAMELEN |\n"
               "       gen-wide DIR COUNT | gen-comb DIR LEVELS NAMELEN TEETH | count DIR |\n"
               "       measure RESULT TIMEOUT CMD...\n");
  return 2;
}

int MakeRoot(const char* dir) {
  if (mkdir(dir, 0777) != 0 && errno != EEXIST) Die("cannot create", dir);
  return OpenDir(AT_FDCWD, dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string verb = argv[1];
  if (verb == "gen-ref" && argc == 6) {
    GenRef(MakeRoot(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  } else if (verb == "gen-deep" && argc == 5) {
    GenDeep(MakeRoot(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  } else if (verb == "gen-wide" && argc == 4) {
    GenWide(MakeRoot(argv[2]), std::atoi(argv[3]));
  } else if (verb == "gen-comb" && argc == 6) {
    GenComb(MakeRoot(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  } else if (verb == "count" && argc == 3) {
    std::printf("%lu\n", Count(argv[2]));
  } else if (verb == "measure" && argc >= 5) {
    return Measure(argv[2], static_cast<unsigned>(std::atoi(argv[3])), argv + 4);
  } else {
    return Usage();
  }
  return 0;
}
