// Test support: chains of folders of one name, far deeper than the system's path limit,
// made, measured and removed relative to handles.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace delver::testing {

// A chain of folders of one name, made and measured relative to handles: its paths
// are far longer than the system's path limit. With `comb`, each level also holds
// b/leaf (a folder the walk enters and one it only makes beside every level).
inline void MakeDeepChain(const std::string& root, int levels, const char* name,
                          bool comb = false) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    if (comb) {
      mkdirat(fd, "b", 0777);
      int b = openat(fd, "b", O_RDONLY | O_DIRECTORY);
      if (b >= 0) {
        mkdirat(b, "leaf", 0777);
        close(b);
      }
    }
    mkdirat(fd, name, 0777);
    int child = openat(fd, name, O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = child;
  }
  if (fd >= 0) close(fd);
}

inline int DeepChainLength(const std::string& root, const char* name) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  int depth = 0;
  while (fd >= 0) {
    int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    close(fd);
    fd = child;
    if (fd >= 0) ++depth;
  }
  return depth;
}

// Removes the chain, or the comb, from the bottom up (removal by full paths fails on
// it).
inline void RemoveDeepChain(const std::string& root, const char* name) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  int depth = 0;
  for (;;) {
    int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (child < 0) break;
    close(fd);
    fd = child;
    ++depth;
  }
  for (;;) {
    int b = openat(fd, "b", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (b >= 0) {
      unlinkat(b, "leaf", AT_REMOVEDIR);
      close(b);
      unlinkat(fd, "b", AT_REMOVEDIR);
    }
    if (depth-- == 0) break;
    int up = openat(fd, "..", O_RDONLY | O_DIRECTORY);
    close(fd);
    unlinkat(up, name, AT_REMOVEDIR);
    fd = up;
  }
  close(fd);
}

}  // namespace delver::testing
#endif
