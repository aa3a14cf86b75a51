// Folders left out of a tree by name patterns, as .gitignore writes them:
//   name        (no "/" but at the end) a folder of that name at any depth
//   /a/b, a/b   (a "/" at the start or inside) anchored at the top of the tree
//   name/       a trailing "/" changes nothing: every pattern names folders
//   * ? [a-z] [!x]   within one name; "**" as a whole level: any number of levels
//                    ("**/x", "a/**/x", "a/**" for everything inside a)
// On POSIX a backslash takes the next character literally and names compare exactly;
// on Windows the backslash is a separator like "/" and letter case is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "create/copy_tree.h"
#include "paths/path_text.h"

namespace delver {

// Why a pattern was not taken.
enum class PatternError : std::uint8_t {
  kNone,
  kEmpty,           // nothing but separators, or nothing at all
  kOpenBracket,     // a "[" without its "]"
  kTrailingEscape,  // a backslash with nothing after it (POSIX)
  kNotUtf8,         // a line of an exclude file that is not UTF-8 (Windows)
};

// Version-control folders that --exclude-vcs leaves out.
extern const char* const kVersionControlFolders[6];

class ExcludePatterns final : public TreeFilter {
 public:
  explicit ExcludePatterns(PathStyle style = kNativeStyle) : style_(style) {}

  PatternError Add(PathView pattern);
  bool empty() const { return patterns_.empty(); }
  std::size_t size() const { return patterns_.size(); }

  // Whether the folder at `relative` (names joined by separators, below the top) is one
  // the patterns name. Its parents are not looked at: the walk never enters an
  // excluded folder, so nothing below one is asked about.
  bool Excludes(PathView relative) const override;

 private:
  struct Level {
    PathText glob;
    bool any_levels = false;  // "**"
    bool literal = false;     // no wildcard: compared as a name
  };
  struct Pattern {
    std::vector<Level> levels;
    bool anchored = false;
    bool has_any_levels = false;
  };
  bool Matches(const Pattern& p, const std::vector<PathView>& names) const;
  bool LevelMatches(const Level& level, PathView name) const;

  PathStyle style_;
  std::vector<Pattern> patterns_;
};

// One line of an exclude file that was not taken: its number (from 1) and why.
struct PatternLineError {
  std::uint64_t line = 0;
  PatternError error = PatternError::kNone;
};

// Reads an exclude file's text: one pattern a line, a leading UTF-8 byte-order mark and
// CR before LF taken, blank lines and lines starting with "#" skipped, trailing blanks
// trimmed (as .gitignore does; "\ " keeps one on POSIX). On Windows the text is UTF-8,
// and a line that is not is refused. Returns the lines not taken; the others are added
// to `patterns`.
std::vector<PatternLineError> AddPatternLines(std::string_view text, ExcludePatterns& patterns);

// A pattern that matches exactly the folder name `name`, at any depth: its wildcard
// characters taken literally.
PathText EscapeForPattern(PathView name, PathStyle style);

}  // namespace delver
