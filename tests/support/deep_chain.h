// Test support: chains of folders of one name, far deeper than the system's path limit,
// made, measured and removed relative to handles.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace delver::testing {

// A chain of folders of one name, made and measured relative to handles: its paths
// are far longer than the system's path limit.
inline void MakeDeepChain(const std::string& root, int levels, const char* name) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && fd >= 0; ++i) {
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

// Removes the chain from the bottom up (removal by full paths fails on it).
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
  for (; depth > 0; --depth) {
    int up = openat(fd, "..", O_RDONLY | O_DIRECTORY);
    close(fd);
    unlinkat(up, name, AT_REMOVEDIR);
    fd = up;
  }
  close(fd);
}

}  // namespace delver::testing
#endif
