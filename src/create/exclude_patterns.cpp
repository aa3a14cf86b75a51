#include "create/exclude_patterns.h"

#include "text/split.h"
#include "text/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace delver {

const char* const kVersionControlFolders[6] = {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"};

namespace {

constexpr std::size_t kNoClass = static_cast<std::size_t>(-1);

bool IsSeparator(PathChar c, PathStyle style) {
  return text::IsSeparator(c, text::SeparatorsOf(style), style);
}

// The character at `i` (one UTF-8 sequence on POSIX, one UTF-16 unit or surrogate pair
// on Windows), so that "?" takes a whole Japanese character; `n` is its length in code
// units. A byte that starts no valid sequence counts alone, as a value no character has.
char32_t Next(PathView s, std::size_t i, std::size_t& n) { return text::DecodeChar(s, i, n); }

// Letter case as the Windows file system compares names: one unit at a time.
char32_t Upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
#ifdef _WIN32
  if (c >= 0x80 && c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
    wchar_t w = static_cast<wchar_t>(c);
    CharUpperBuffW(&w, 1);
    return w;
  }
#endif
  return c;
}

char32_t Lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
#ifdef _WIN32
  if (c >= 0x80 && c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
    wchar_t w = static_cast<wchar_t>(c);
    CharLowerBuffW(&w, 1);
    return w;
  }
#endif
  return c;
}

// A bracket expression starting at `p` ("[" there): where it ends (past its "]"), or
// kNoClass when it has no end. With `c` given, `matched` tells whether it takes `c`.
std::size_t Class(PathView pat, std::size_t p, bool escapes, bool fold, const char32_t* c,
                  bool& matched) {
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pat.size() && (pat[i] == '!' || pat[i] == '^')) {
    negate = true;
    ++i;
  }
  bool hit = false;
  bool first = true;
  const auto item = [&](char32_t& out) {
    if (escapes && pat[i] == '\\') {
      if (++i == pat.size()) return false;
    }
    std::size_t n = 1;
    out = Next(pat, i, n);
    i += n;
    return true;
  };
  for (;;) {
    if (i >= pat.size()) return kNoClass;
    if (pat[i] == ']' && !first) break;
    first = false;
    char32_t lo = 0;
    if (!item(lo)) return kNoClass;
    char32_t hi = lo;
    if (i + 1 < pat.size() && pat[i] == '-' && pat[i + 1] != ']') {
      ++i;
      if (!item(hi)) return kNoClass;
    }
    if (c != nullptr) {
      // Without regard to case, a character is in the set when either of its cases is,
      // so that "a" and "A" always get the same answer.
      const auto in = [&](char32_t x) { return x >= lo && x <= hi; };
      hit = hit || in(*c) || (fold && (in(Upper(*c)) || in(Lower(*c))));
    }
  }
  matched = hit != negate;
  return i + 1;
}

// Whether the glob `pat` takes all of `text`: "*" any run of characters, "?" one, a
// bracket expression one of its set. The last "*" met is where a mismatch resumes, so
// the time is at most the product of the lengths, never exponential.
bool Glob(PathView pat, PathView text, bool escapes, bool fold) {
  std::size_t p = 0, t = 0;
  std::size_t star_p = PathView::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pat.size()) {
      const PathChar pc = pat[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      std::size_t tn = 1;
      const char32_t tc = Next(text, t, tn);
      bool ok = false;
      std::size_t after = p + 1;
      if (pc == '?') {
        ok = true;
      } else if (pc == '[') {
        after = Class(pat, p, escapes, fold, &tc, ok);
      } else {
        std::size_t q = p;
        if (escapes && pc == '\\' && q + 1 < pat.size()) ++q;
        std::size_t pn = 1;
        const char32_t want = Next(pat, q, pn);
        after = q + pn;
        ok = want == tc || (fold && Upper(want) == Upper(tc));
      }
      if (ok) {
        p = after;
        t += tn;
        continue;
      }
    }
    if (star_p == PathView::npos) return false;
    std::size_t n = 1;
    Next(text, star_t, n);
    star_t += n;
    t = star_t;
    p = star_p;
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

std::vector<PathView> Names(PathView path, PathStyle style) {
  std::vector<PathView> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i], style)) {
      if (i > start) names.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return names;
}

}  // namespace

PatternError ExcludePatterns::Add(PathView text) {
  const bool escapes = style_ == PathStyle::Posix;
  std::size_t end = text.size();
  while (end > 0 && IsSeparator(text[end - 1], style_)) --end;
  text = text.substr(0, end);
  Pattern pattern;
  for (PathView name : Names(text, style_)) {
    if (name == DV_PATH(".")) continue;  // "./x" is "/x"
    Level level;
    level.glob = PathText(name);
    level.any_levels = name == DV_PATH("**");
    level.literal = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const PathChar c = name[i];
      if (c == '*' || c == '?') level.literal = false;
      if (escapes && c == '\\') {
        if (i + 1 == name.size()) return PatternError::kTrailingEscape;
        level.literal = false;
        ++i;
      } else if (c == '[') {
        bool unused = false;
        const std::size_t after = Class(name, i, escapes, false, nullptr, unused);
        if (after == kNoClass) return PatternError::kOpenBracket;
        level.literal = false;
        i = after - 1;
      }
    }
    pattern.has_any_levels = pattern.has_any_levels || level.any_levels;
    pattern.levels.push_back(std::move(level));
  }
  if (pattern.levels.empty()) return PatternError::kEmpty;
  // A separator at the start or inside ties the pattern to the top of the tree.
  pattern.anchored = pattern.levels.size() > 1 || (!text.empty() && IsSeparator(text[0], style_));
  patterns_.push_back(std::move(pattern));
  return PatternError::kNone;
}

bool ExcludePatterns::LevelMatches(const Level& level, PathView name) const {
  if (level.literal) return SameName(level.glob, name, style_);
  return Glob(level.glob, name, style_ == PathStyle::Posix, style_ == PathStyle::Windows);
}

bool ExcludePatterns::Matches(const Pattern& p, const std::vector<PathView>& names) const {
  const std::vector<Level>& levels = p.levels;
  if (!p.has_any_levels) {
    if (levels.size() != names.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!LevelMatches(levels[i], names[i])) return false;
    }
    return true;
  }
  // at[j]: the levels so far take exactly the first j names. "**" takes any number of
  // names, except at the end, where it takes at least one: "a/**" is what lies inside a.
  std::vector<char> at(names.size() + 1, 0);
  at[0] = 1;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    std::vector<char> next(names.size() + 1, 0);
    const bool last = i + 1 == levels.size();
    for (std::size_t j = 0; j <= names.size(); ++j) {
      if (levels[i].any_levels) {
        const bool before = j > 0 && (at[j - 1] != 0 || next[j - 1] != 0);
        next[j] = static_cast<char>(last ? before : at[j] != 0 || (j > 0 && next[j - 1] != 0));
      } else if (j > 0 && at[j - 1] != 0 && LevelMatches(levels[i], names[j - 1])) {
        next[j] = 1;
      }
    }
    at.swap(next);
  }
  return at[names.size()] != 0;
}

bool ExcludePatterns::Excludes(PathView relative) const {
  std::vector<PathView> names;
  PathView last = relative;
  for (std::size_t i = relative.size(); i > 0; --i) {
    if (IsSeparator(relative[i - 1], style_)) {
      last = relative.substr(i);
      break;
    }
  }
  for (const Pattern& p : patterns_) {
    if (!p.anchored) {
      if (LevelMatches(p.levels[0], last)) return true;
      continue;
    }
    if (names.empty()) names = Names(relative, style_);
    if (Matches(p, names)) return true;
  }
  return false;
}

std::vector<PatternLineError> AddPatternLines(std::string_view text, ExcludePatterns& patterns) {
  std::vector<PatternLineError> errors;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::uint64_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
      // An escaped blank stays (POSIX; the backslash is a separator on Windows).
      if (kNativeStyle == PathStyle::Posix && line.size() >= 2 && line[line.size() - 2] == '\\') {
        break;
      }
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') continue;
#ifdef _WIN32
    const PathText pattern = FromUtf8(line);
    if (ToUtf8(pattern) != line) {
      errors.push_back({number, PatternError::kNotUtf8});
      continue;
    }
#else
    const PathText pattern(line);
#endif
    const PatternError error = patterns.Add(pattern);
    if (error != PatternError::kNone) errors.push_back({number, error});
  }
  return errors;
}

PathText EscapeForPattern(PathView name, PathStyle style) {
  PathText out;
  for (PathChar c : name) {
    if (c == '*' || c == '?' || c == '[' || (style == PathStyle::Posix && c == '\\')) {
      if (style == PathStyle::Posix) {
        out += '\\';
        out += c;
      } else {
        out += DV_PATH("[");
        out += c;
        out += DV_PATH("]");
      }
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace delver
