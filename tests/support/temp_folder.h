// Test support: a real temporary folder, removed with everything in it at the end,
// and a way to run a check as an unprivileged user (permission checks do not bite root).
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "paths/path_text.h"

namespace delver::testing {

class TempFolder {
 public:
  TempFolder();
  // In `base` instead of the system's temporary folder.
  explicit TempFolder(const std::filesystem::path& base);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // The folder's text in the platform's own code units (UTF-16 on Windows).
  PathText text() const { return path_.native(); }
  // Creates folders (with their parents) below the temporary folder.
  void Folders(std::initializer_list<const char*> relative) const;
  // Every entry below `root` (default: the temporary folder) as a relative path, folders
  // with a trailing "/", links as "name -> target".
  std::set<std::string> Tree(const std::filesystem::path& root = {}) const;

 private:
  std::filesystem::path path_;
};

// Runs `body` in a child process that has dropped to an unprivileged user and returns
// its exit status; -1 with `why` set when that is not possible here (the caller skips).
int RunUnprivileged(const std::function<int()>& body, std::string& why);

}  // namespace delver::testing
