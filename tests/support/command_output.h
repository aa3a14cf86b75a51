// Test support: what a command of the system's own tools writes (find, git, stat...),
// to judge the program against them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace delver::testing {

// What `command` (run by the shell) writes to its standard output, whole.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  while (pipe != nullptr) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe);
    if (n == 0) break;
    out.append(buffer, n);
  }
  if (pipe != nullptr) pclose(pipe);
  return out;
}

// The entries of `text`, each ended by `end` (a newline, or NUL for -z and -print0);
// a last entry without its end is taken too.
inline std::vector<std::string> Entries(const std::string& text, char end) {
  std::vector<std::string> entries;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find(end, from);
    if (to == std::string::npos) to = text.size();
    entries.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return entries;
}

}  // namespace delver::testing
