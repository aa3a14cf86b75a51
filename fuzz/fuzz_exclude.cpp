// The exclude patterns, for any pattern file and paths (the input's first piece up to a
// NUL is read as a pattern file, and its lines are also added one by one; every further
// piece is a path): never a crash or a hang, and the reader and the matcher keep their
// promises on every path:
//   - the file's reader names its lines in order and refuses nothing within its bounds;
//   - a pattern without "/" and the same pattern after "**/" answer alike;
//   - a pattern followed by the same pattern with "!" in front leaves nothing out;
//   - the state carried down a path gives the answer matching the whole path gives;
//   - a name written with its wildcards escaped matches that name and no other;
//   - in the Windows style the answer does not change with letter case.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "create/exclude_patterns.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

using delver::ExcludePatterns;
using delver::PathStyle;
using delver::PathText;

PathText SwapCase(PathText text) {
  for (auto& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<delver::PathChar>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<delver::PathChar>(c - 'A' + 'a');
    }
  }
  return text;
}

PathText LastName(const PathText& path, PathStyle style) {
  const std::size_t at =
      path.find_last_of(style == PathStyle::Windows ? DV_PATH("/\\") : DV_PATH("/"));
  return at == PathText::npos ? path : path.substr(at + 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<PathText> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(static_cast<delver::PathChar>(data[i]));
    }
  }
  {
    const std::string file(reinterpret_cast<const char*>(data),
                           std::find(data, data + size, 0) - data);
    ExcludePatterns read;
    std::uint64_t last = 0;
    for (const delver::PatternLineError& e : delver::AddPatternLines(file, read)) {
      Check(e.line > last);
      last = e.line;
      if (size < delver::kMaxPatternLine) Check(!delver::Refuses(e.error));
    }
  }
  std::vector<PathText> patterns;
  for (std::size_t start = 0, i = 0; i <= pieces[0].size(); ++i) {
    if (i == pieces[0].size() || pieces[0][i] == '\n') {
      patterns.push_back(pieces[0].substr(start, i - start));
      start = i + 1;
    }
  }
  for (const PathStyle style : {PathStyle::Posix, PathStyle::Windows}) {
    // Paths as the walk asks them: names joined by one separator, none empty.
    std::vector<PathText> paths;
    for (auto it = pieces.begin() + 1; it != pieces.end(); ++it) {
      const PathText& p = *it;
      bool empty_name = p.empty();
      for (std::size_t i = 0; i < p.size(); ++i) {
        const bool sep = p[i] == '/' || (style == PathStyle::Windows && p[i] == '\\');
        const bool next_sep = i + 1 == p.size() || p[i + 1] == '/' ||
                              (style == PathStyle::Windows && p[i + 1] == '\\');
        if ((sep && (i == 0 || next_sep))) empty_name = true;
      }
      if (!empty_name) paths.push_back(p);
    }
    ExcludePatterns all(style);
    for (const PathText& p : patterns) {
      if (all.Add(p) != delver::PatternError::kNone) continue;
      // Unanchored: a name at any depth is "**/" and the name.
      const PathText trimmed = p.substr(0, p.find_last_not_of(DV_PATH("/\\")) + 1);
      if (trimmed.find('/') != PathText::npos ||
          (style == PathStyle::Windows && trimmed.find('\\') != PathText::npos)) {
        continue;
      }
      ExcludePatterns alone(style), spelled(style), undone(style);
      alone.Add(p);
      if (p.front() != '!') {
        Check(spelled.Add(DV_PATH("**/") + p) == delver::PatternError::kNone);
        for (const PathText& path : paths) Check(alone.Matches(path) == spelled.Matches(path));
      }
      undone.Add(p);
      undone.Add(DV_PATH("!") + p);
      for (const PathText& path : paths) Check(!undone.Matches(path));
    }
    for (const PathText& path : paths) {
      const bool excluded = all.Matches(path);
      if (style == PathStyle::Windows) Check(all.Matches(SwapCase(path)) == excluded);
      // Down the path state by state: the last step's answer is the whole path's.
      delver::TreeFilter::State state = all.Top();
      std::size_t start = 0;
      for (std::size_t i = 0; i <= path.size() && state != delver::TreeFilter::kLeftOut; ++i) {
        const bool sep =
            i < path.size() && (path[i] == '/' || (style == PathStyle::Windows && path[i] == '\\'));
        if (i < path.size() && !sep) continue;
        state = all.Enter(state, PathText(path.substr(start, i - start)));
        if (i == path.size()) Check((state == delver::TreeFilter::kLeftOut) == excluded);
        start = i + 1;
      }
      const PathText name = LastName(path, style);
      if (name.empty()) continue;
      ExcludePatterns exact(style);
      if (exact.Add(delver::EscapeForPattern(name, style)) != delver::PatternError::kNone) continue;
      for (const PathText& other : paths) {
        const PathText other_name = LastName(other, style);
        if (other_name.empty()) continue;
        Check(exact.Matches(other) == delver::SameName(name, other_name, style));
      }
    }
  }
  return 0;
}
