// The benchmark's own subfolder listing, shared by the floor and the tree counter:
// getdents64 straight on a descriptor, "." and ".." left out, d_type trusted where the
// file system fills it in.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

// Appends the names of the subfolders of `fd` to `names`, each ended by a NUL;
// false when the folder cannot be read.
inline bool ReadSubfolders(int fd, std::string& names) {
  alignas(8) static char buffer[64 * 1024];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    for (long at = 0; at < n;) {
      // glibc's dirent64 has the kernel's layout for getdents64 records.
      auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type != DT_DIR) continue;
      names.append(name);
      names.push_back('\0');
    }
  }
}
