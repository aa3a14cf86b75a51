#include "support/temp_folder.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace delver::testing {
namespace {
long Pid() {
#ifdef _WIN32
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}
}  // namespace

TempFolder::TempFolder() : TempFolder(fs::temp_directory_path()) {}

TempFolder::TempFolder(const fs::path& base) {
  for (int i = 0;; ++i) {
    fs::path candidate = base / ("delver-test-" + std::to_string(Pid()) + "-" + std::to_string(i));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      break;
    }
  }
#ifndef _WIN32
  // Unprivileged children must be able to reach and write it. Sticky, as /tmp is: no
  // one may rename another's entry in it, so the links made in it steer runs as they
  // would in a folder of the runner's own.
  std::error_code ec;
  fs::permissions(path_, fs::perms::all | fs::perms::sticky_bit, ec);
#endif
}

#ifdef _WIN32
namespace {

// Removes a tree whose paths may exceed MAX_PATH, without entering links or junctions
// (removing one removes the link, not what it leads to).
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data,
                              FindExSearchNameMatch, nullptr, 0);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(child.c_str());
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (!RemoveDirectoryW(child.c_str())) DeleteFileW(child.c_str());
      } else {
        RemoveTree(child);
      }
    } while (FindNextFileW(h, &data));
    FindClose(h);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace
#endif

TempFolder::~TempFolder() {
#ifdef _WIN32
  RemoveTree(L"\\\\?\\" + path_.native());
#else
  std::error_code ec;
  // Restore permissions that a test took away, or removal fails.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
#endif
}

void TempFolder::Folders(std::initializer_list<const char*> relative) const {
  for (const char* r : relative) fs::create_directories(path_ / r);
}

std::set<std::string> TempFolder::Tree(const fs::path& root_in) const {
  fs::path root = root_in.empty() ? path_ : root_in;
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink(ec)) {
      out.insert(rel + " -> " + fs::read_symlink(it->path(), ec).generic_string());
    } else if (it->is_directory(ec)) {
      out.insert(rel + "/");
    } else {
      out.insert(rel);
    }
  }
  return out;
}

int RunUnprivileged(const std::function<int()>& body, std::string& why) {
#ifdef _WIN32
  (void)body;
  why = "no unprivileged user on this platform";
  return -1;
#else
  if (geteuid() != 0) return body();  // already unprivileged
  struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    why = "no user 'nobody' to drop to";
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    why = "fork failed";
    return -1;
  }
  if (pid == 0) {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(77);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return 128;
  if (WEXITSTATUS(status) == 77) {
    why = "could not drop privileges";
    return -1;
  }
  return WEXITSTATUS(status);
#endif
}

}  // namespace delver::testing
