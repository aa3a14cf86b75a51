// Folders left out of a tree by name patterns, read as git reads a .gitignore file at
// the top of the tree (every entry here is a folder):
//   name        (no "/" but at the end) a folder of that name at any depth
//   /a/b, a/b   (a "/" at the start or inside) anchored at the top of the tree
//   name/       one trailing "/" changes nothing: every pattern names folders
//   !pattern    keeps what an earlier pattern left out; the last pattern that matches
//               a folder decides, and a folder left out stays out with everything
//               below it (nothing below it is looked at)
//   * ? [a-z] [!x] [[:alpha:]]   within one name; "**" as a whole level: any number of
//               levels ("**/x", "a/**/x", "a/**" for everything inside a)
//   \x          x taken literally (POSIX): "\!a", "\#a", "\*"
// Where this differs from git, on purpose: "?" and "[...]" take a character, not a byte;
// "./x" is anchored as "/x" (git never matches it); on Windows letter case is ignored
// and the backslash is a separator like "/", not an escape.
// A pattern that can never match a folder (an unclosed "[", a trailing backslash, an
// empty or "." or ".." level) is said so and matches nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "create/copy_tree.h"
#include "create/name_glob.h"
#include "paths/path_text.h"

namespace delver {

// Why a pattern can never match a folder, or why a pattern file was refused.
enum class PatternError : std::uint8_t {
  kNone,
  kEmpty,           // nothing to match ("", "!", "/")
  kOpenBracket,     // a "[" without its "]"
  kTrailingEscape,  // a backslash with nothing after it (POSIX)
  kUnknownClass,    // "[:name:]" with a name that is no class
  kEmptyLevel,      // two separators in a row ("a//b")
  kDotLevel,        // a "." or ".." level: no folder is named so
  kNul,             // a NUL character: no name holds one
  kNotUtf8,         // a line of an exclude file that is not UTF-8 (Windows)
  kLineTooLong,     // refused: a line past kMaxPatternLine
  kFileTooLarge,    // refused: a pattern file past kMaxPatternFile
};

// Whether the error refuses the whole file (the others only leave their line out).
inline bool Refuses(PatternError error) {
  return error == PatternError::kLineTooLong || error == PatternError::kFileTooLarge;
}

// Bounds of a pattern file: no name is longer than a few hundred bytes, and a real
// .gitignore holds a few hundred lines.
inline constexpr std::size_t kMaxPatternLine = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxPatternFile = std::size_t{4} * 1024 * 1024;

// Version-control folders that --exclude-vcs leaves out.
extern const char* const kVersionControlFolders[6];

class ExcludePatterns final : public TreeFilter {
 public:
  explicit ExcludePatterns(PathStyle style = kNativeStyle);
  ~ExcludePatterns() override;
  ExcludePatterns(const ExcludePatterns&) = delete;
  ExcludePatterns& operator=(const ExcludePatterns&) = delete;

  // Adds one pattern, a line of .gitignore as written (after its trimming). A pattern
  // that can never match is not added, and the answer says why.
  PatternError Add(PathView pattern);
  bool empty() const { return count_ == 0; }
  PathStyle style() const { return style_; }
  std::size_t size() const { return count_; }

  State Top() const override;
  State Enter(State parent, PathView name) const override;

  // Whether the last pattern that matches the folder at `relative` (names joined by
  // separators) leaves it out; its parents are not asked about.
  bool Matches(PathView relative) const;

 private:
  struct Level {
    enum Kind : std::uint8_t { kName, kAnyLevels } kind = kName;
    bool at_least_one = false;  // "**" at the end ("a/**"): one level or more
    NameGlob glob;
  };
  struct Anchored {
    std::uint32_t index = 0;  // the pattern's place among all patterns
    std::uint32_t first = 0;  // its first position in the joint automaton
    std::vector<Level> levels;
  };
  struct Step {
    std::uint32_t state = 0;
    std::int64_t last = -1;  // the last pattern that matched the folder, -1 for none
  };
  Step Advance(State parent, PathView name, GlobName& decoded) const;
  void Close(std::u32string& positions) const;
  State Intern(const std::u32string& positions) const;
  const std::u32string& Positions(State state) const;

  PathStyle style_;
  GlobRules rules_;
  std::size_t count_ = 0;
  std::vector<bool> negative_;  // per pattern
  // Patterns without a "/": a literal name by its name (the last such pattern), the
  // others with their place, the last first.
  std::unordered_map<GlobName, std::uint32_t> names_;
  std::vector<std::pair<std::uint32_t, NameGlob>> name_globs_;
  // Anchored patterns as one automaton over levels: a position is a pattern's level
  // still to match. A folder's state is the set of positions after its names.
  std::vector<Anchored> anchored_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> owner_;  // position: pattern, level
  State top_ = 0;
  struct Table;
  std::unique_ptr<Table> table_;
};

// One line of an exclude file that was not taken: its number (from 1) and why.
struct PatternLineError {
  std::uint64_t line = 0;
  PatternError error = PatternError::kNone;
};

// Reads an exclude file's text as git reads .gitignore: one pattern a line, a leading
// UTF-8 byte-order mark and CR before LF taken, blank lines and lines starting with "#"
// skipped, trailing spaces (not tabs) trimmed unless escaped with a backslash (in the
// POSIX style, where a backslash escapes). On
// Windows the text is UTF-8, and a line that is not is left out. Returns the lines not
// taken, in order; a refusal (a line too long) is the last and ends the reading.
std::vector<PatternLineError> AddPatternLines(std::string_view text, ExcludePatterns& patterns);

// A pattern that matches exactly the folder name `name`, at any depth: its wildcard
// characters taken literally.
PathText EscapeForPattern(PathView name, PathStyle style);

}  // namespace delver
