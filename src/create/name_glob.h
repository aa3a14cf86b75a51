// One name's glob of an exclude pattern, compiled once: "*" any run of characters, "?"
// one character, "[...]" one character of a set (ranges; "!" or "^" first to negate;
// the classes [:alnum:] [:alpha:] [:blank:] [:cntrl:] [:digit:] [:graph:] [:lower:]
// [:print:] [:punct:] [:space:] [:upper:] [:xdigit:], ASCII only), and with escapes a
// backslash that takes the next character literally. A character is a whole UTF-8
// sequence (POSIX) or a UTF-16 unit or pair (Windows), so "?" takes one Japanese
// character; a byte that starts no valid sequence stands for itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paths/path_text.h"

namespace delver {

// A name as the globs compare it: its characters, folded when letter case is ignored.
using GlobName = std::u32string;

// Why a glob can never match a name.
enum class GlobFault : std::uint8_t {
  kNone,
  kOpenBracket,     // a "[" without its "]"
  kTrailingEscape,  // a backslash with nothing after it
  kUnknownClass,    // "[:name:]" with a name that is none of the classes
};

// How names are compared: with escapes (POSIX) or without, letter case kept or ignored.
struct GlobRules {
  bool escapes = true;
  bool fold = false;
};

// `name` decoded into `out` (and folded under `rules`).
void DecodeName(PathView name, const GlobRules& rules, GlobName& out);

class NameGlob {
 public:
  // Compiles one name's glob. With `stop`, the glob ends at the first separator outside
  // brackets ("/", "\\/" with escapes, also "\\" without), whose place is put there
  // (the text's size when there is none); a separator inside brackets stays a member
  // that no name holds.
  GlobFault Compile(PathView text, const GlobRules& rules, std::size_t* stop = nullptr);
  bool Matches(const GlobName& name) const;
  // Without wildcards: the name it stands for (decoded and folded), which is compared
  // as a whole.
  bool literal() const { return literal_; }
  const GlobName& literal_name() const { return literal_name_; }

 private:
  struct Token {
    enum Kind : std::uint8_t { kChar, kOne, kStar, kSet } kind = kChar;
    char32_t c = 0;  // kChar: the character; kSet: the set's index
  };
  struct Set {
    bool negated = false;
    std::uint16_t classes = 0;  // one bit per named class
    std::vector<char32_t> singles;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };
  bool InSet(const Set& set, char32_t c) const;

  std::vector<Token> tokens_;
  std::vector<Set> sets_;
  bool literal_ = false;
  bool fold_ = false;
  GlobName literal_name_;
};

}  // namespace delver
