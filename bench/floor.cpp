// The plain floor: the least work that replicates a folder tree. Every source folder
// is opened and read with getdents64, every folder is created with mkdirat relative to
// an open handle of its parent. Nothing else: no messages, no checks beyond what the
// walk needs. delver-cli is measured against this.
//
//   floor SOURCE DESTINATION      (DESTINATION must exist)
//
// A folder's listing is read whole before its subfolders are entered, so its handle is
// needed only to open those subfolders. Only the deepest kWindow levels keep their
// handles open; a level further up gets its handles back through ".." of the level
// below it when the walk climbs there. That keeps the descriptors bounded for chains
// thousands of levels deep. The destination handle of a folder is opened only when its
// source has subfolders, and a leaf is never pushed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "subfolders.h"

namespace {

constexpr std::size_t kWindow = 256;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

struct Level {
  int src = -1;
  int dst = -1;
  std::string names;  // subfolder names, each ended by '\0'
  std::size_t next = 0;
};

unsigned long failures = 0;

void Fail(const char* what, const char* name) {
  ++failures;
  std::fprintf(stderr, "floor: %s %s: %s\n", what, name, std::strerror(errno));
}

void CloseLevel(Level& level) {
  if (level.src >= 0) close(level.src);
  if (level.dst >= 0) close(level.dst);
  level.src = level.dst = -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor SOURCE DESTINATION\n");
    return 2;
  }
  std::vector<Level> stack(1);
  stack[0].src = open(argv[1], kDirFlags);
  stack[0].dst = open(argv[2], kDirFlags);
  if (stack[0].src < 0) {
    Fail("cannot open", argv[1]);
    return 1;
  }
  if (stack[0].dst < 0) {
    Fail("cannot open", argv[2]);
    return 1;
  }
  if (!ReadSubfolders(stack[0].src, stack[0].names)) Fail("cannot read", argv[1]);

  std::string names;  // reused for every child's listing
  while (!stack.empty()) {
    std::size_t depth = stack.size() - 1;
    Level& top = stack.back();
    if (top.next >= top.names.size()) {
      // Climbing: give the parent back its handles if they were closed for depth.
      if (depth > 0 && stack[depth - 1].src < 0) {
        Level& parent = stack[depth - 1];
        parent.src = openat(top.src, "..", kDirFlags);
        parent.dst = openat(top.dst, "..", kDirFlags);
        if (parent.src < 0 || parent.dst < 0) {
          Fail("cannot reopen", "..");
          return 1;
        }
      }
      CloseLevel(top);
      stack.pop_back();
      continue;
    }
    const char* name = top.names.data() + top.next;
    top.next += std::strlen(name) + 1;

    if (mkdirat(top.dst, name, 0777) != 0 && errno != EEXIST) {
      Fail("cannot create", name);
      continue;
    }
    int src = openat(top.src, name, kDirFlags);
    if (src < 0) {
      Fail("cannot open", name);
      continue;
    }
    names.clear();
    if (!ReadSubfolders(src, names)) Fail("cannot read", name);
    if (names.empty()) {
      close(src);
      continue;
    }
    int dst = openat(top.dst, name, kDirFlags);
    if (dst < 0) {
      Fail("cannot open", name);
      close(src);
      continue;
    }
    if (stack.size() >= kWindow) CloseLevel(stack[stack.size() - kWindow]);
    Level child;
    child.src = src;
    child.dst = dst;
    child.names.swap(names);
    stack.push_back(std::move(child));
  }
  return failures == 0 ? 0 : 1;
}
