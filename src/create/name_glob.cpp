/*
 * Compiles one name's glob into tokens and matches names against them. The tokens are characters,
 * "?", runs of "*" collapsed to one, and indexes into a table of sets whose members are sorted and
 * merged. DecodeName gives a name the same decoded and folded form the tokens carry, so Matches
 * compares characters directly. A glob with no wildcard or set keeps its characters as one name
 * and is compared whole. Compile resets every member before it reads, so one NameGlob can be
 * compiled again and again, and Matches is only meaningful after a Compile that returned kNone.
 */
#include "create/name_glob.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "text/case_fold.h"
#include "text/utf8.h"

namespace delver {

namespace {

// `n` receives how many units the character took, so callers step past a whole multi-unit
// character at once.
char32_t Next(PathView s, std::size_t i, std::size_t& n) { return text::DecodeChar(s, i, n); }

// Letter case as the system compares names. A Windows-style pattern read on another
// system folds letters by that system's rule too.
char32_t Fold(char32_t c) { return text::FoldChar(c); }

// A class's index here is also its bit in Set::classes and its case in InClass, so the three must
// stay in the same order.
constexpr std::array<std::string_view, 12> kClassNames = {"alnum", "alpha", "blank", "cntrl",
                                                          "digit", "graph", "lower", "print",
                                                          "punct", "space", "upper", "xdigit"};
// Bits 6 and 10 are the places of "lower" and "upper" in kClassNames.
enum : std::uint16_t { kLower = 1u << 6, kUpper = 1u << 10 };

// Only ASCII belongs to a class: any character from 0x80 up is in none, so a non-ASCII letter
// never matches [:alpha:].
bool InClass(std::size_t k, char32_t c) {
  if (c >= 0x80) return false;
  const bool lower = c >= 'a' && c <= 'z';
  const bool upper = c >= 'A' && c <= 'Z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7F;
  switch (k) {
    case 0:
      return lower || upper || digit;
    case 1:
      return lower || upper;
    case 2:
      return c == ' ' || c == '\t';
    case 3:
      return c < 0x20 || c == 0x7F;
    case 4:
      return digit;
    case 5:
      return graph;
    case 6:
      return lower;
    case 7:
      return graph || c == ' ';
    case 8:
      return graph && !lower && !upper && !digit;
    case 9:
      // Tab through carriage return (0x09 to 0x0D), and the space.
      return c == ' ' || (c >= '\t' && c <= '\r');
    case 10:
      return upper;
    case 11:
      return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default:
      return false;
  }
}

}  // namespace

// `n` starts at 1 only so the loop header compiles; each Next sets it before `i` advances.
void DecodeName(PathView name, const GlobRules& rules, GlobName& out) {
  out.clear();
  for (std::size_t i = 0, n = 1; i < name.size(); i += n) {
    const char32_t c = Next(name, i, n);
    out.push_back(rules.fold ? Fold(c) : c);
  }
}

// On a fault the tokens compiled so far stay, but the fault is returned at once.
GlobFault NameGlob::Compile(PathView text, const GlobRules& rules, std::size_t* stop) {
  tokens_.clear();
  sets_.clear();
  fold_ = rules.fold;
  literal_ = true;
  // Set members and literals are read through this, so a UTF-8 sequence or UTF-16 pair stays one
  // character.
  const auto member = [&](std::size_t& i) {
    std::size_t n = 1;
    const char32_t c = Next(text, i, n);
    i += n;
    return c;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const PathChar c = text[i];
    // For example, with escapes "a\\/b" stops at 1, the backslash, and "a\\b" does not stop at
    // all.
    if (stop != nullptr &&
        (c == '/' ||
         (c == '\\' && (!rules.escapes || (i + 1 < text.size() && text[i + 1] == '/'))))) {
      break;
    }
    if (c == '*') {
      literal_ = false;
      // "a**b" compiles as a, *, b: a second star adds nothing to what matches, only to the
      // backtracking.
      if (tokens_.empty() || tokens_.back().kind != Token::kStar)
        tokens_.push_back({Token::kStar, 0});
      ++i;
    } else if (c == '?') {
      literal_ = false;
      tokens_.push_back({Token::kOne, 0});
      ++i;
    } else if (c == '[') {
      // As the shell reads a set: a "]" first is a member, "-" between two members a
      // range, "[:" a class only when a ":]" ends the text before the next "]".
      literal_ = false;
      Set set;
      ++i;
      if (i < text.size() && (text[i] == '!' || text[i] == '^')) {
        set.negated = true;
        ++i;
      }
      bool has_prev = false;
      char32_t prev = 0;
      bool first = true;
      for (;;) {
        if (i >= text.size()) return GlobFault::kOpenBracket;
        // A "]" right after "[" or "[!" is a member: "[]a]" holds "]" and "a".
        if (!first && text[i] == ']') break;
        first = false;
        const PathChar m = text[i];
        if (rules.escapes && m == '\\') {
          if (++i >= text.size()) return GlobFault::kOpenBracket;
          prev = member(i);
          has_prev = true;
          set.singles.push_back(prev);
        } else if (m == '-' && has_prev && i + 1 < text.size() && text[i + 1] != ']') {
          ++i;
          if (rules.escapes && text[i] == '\\' && ++i >= text.size()) {
            return GlobFault::kOpenBracket;
          }
          set.ranges.emplace_back(prev, member(i));
          has_prev = false;
        } else if (m == '[' && i + 1 < text.size() && text[i + 1] == ':') {
          std::size_t end = i + 2;
          while (end < text.size() && text[end] != ']') ++end;
          if (end == text.size()) return GlobFault::kOpenBracket;
          // "[:]" fails the length test and "[:alpha]" has no ":" before its "]": in both the "["
          // becomes a member and the rest is read on.
          if (end < i + 3 || text[end - 1] != ':') {
            set.singles.push_back('[');  // no ":]": the "[" is a member
            prev = '[';
            has_prev = true;
            ++i;
            continue;
          }
          // The name lies between "[:" and ":]", so its length is three less than end minus i.
          const PathView name = text.substr(i + 2, end - i - 3);
          std::size_t k = 0;
          while (k < kClassNames.size() &&
                 !std::equal(name.begin(), name.end(), kClassNames[k].begin(), kClassNames[k].end(),
                             [](PathChar a, char b) { return a == PathChar(b); })) {
            ++k;
          }
          if (k == kClassNames.size()) return GlobFault::kUnknownClass;
          set.classes = static_cast<std::uint16_t>(set.classes | (1u << k));
          has_prev = false;
          i = end + 1;
        } else {
          prev = member(i);
          has_prev = true;
          set.singles.push_back(prev);
        }
      }
      ++i;  // the "]"
      if (fold_) {
        // A name's character is folded before it is asked about: so are the members, and
        // each range is asked in either case by its folded ends as well.
        for (char32_t& s : set.singles) s = Fold(s);
        // The count is taken first so only the original ranges are folded; their folded copies are
        // added beside them, not in their place.
        const std::size_t ranges = set.ranges.size();
        for (std::size_t r = 0; r < ranges; ++r) {
          set.ranges.emplace_back(Fold(set.ranges[r].first), Fold(set.ranges[r].second));
        }
      }
      // Sorted once, so that a set of any size is asked in logarithmic time.
      std::sort(set.singles.begin(), set.singles.end());
      // Duplicates go so that the singles stay a sorted set for binary_search.
      set.singles.erase(std::unique(set.singles.begin(), set.singles.end()), set.singles.end());
      std::sort(set.ranges.begin(), set.ranges.end());
      std::vector<std::pair<char32_t, char32_t>> merged;
      for (const auto& [lo, hi] : set.ranges) {
        // Overlapping ranges are joined into one; ranges that only touch, as a-b and c-d, stay
        // apart, which InSet's search allows.
        if (lo > hi) continue;  // an empty range ("[z-a]") holds nothing
        if (!merged.empty() && lo <= merged.back().second) {
          merged.back().second = std::max(merged.back().second, hi);
        } else {
          merged.emplace_back(lo, hi);
        }
      }
      set.ranges = std::move(merged);
      tokens_.push_back({Token::kSet, static_cast<char32_t>(sets_.size())});
      sets_.push_back(std::move(set));
    } else {
      if (rules.escapes && c == '\\') {
        if (i + 1 == text.size()) return GlobFault::kTrailingEscape;
        ++i;
      }
      const char32_t ch = member(i);
      tokens_.push_back({Token::kChar, fold_ ? Fold(ch) : ch});
    }
  }
  if (stop != nullptr) *stop = i;
  literal_name_.clear();
  if (literal_) {
    // Every token is kChar here, so `c` is the folded character itself.
    for (const Token& t : tokens_) literal_name_.push_back(t.c);
  }
  return GlobFault::kNone;
}

bool NameGlob::InSet(const Set& set, char32_t c) const {
  bool hit = std::binary_search(set.singles.begin(), set.singles.end(), c);
  if (!hit) {
    // The last range that starts at or before `c`; the ranges do not overlap.
    const auto after = std::upper_bound(
        set.ranges.begin(), set.ranges.end(), c,
        [](char32_t x, const std::pair<char32_t, char32_t>& r) { return x < r.first; });
    // With ranges {a-c, x-z} and `c` = 'y', upper_bound gives the end, its predecessor is x-z, and
    // 'y' <= 'z' is a hit.
    hit = after != set.ranges.begin() && c <= std::prev(after)->second;
  }
  if (set.classes != 0 && !hit) {
    for (std::size_t k = 0; k < kClassNames.size() && !hit; ++k) {
      if ((set.classes & (1u << k)) == 0) continue;
      // Under folding a name's letters all come in one case, so [:lower:] and [:upper:] each take
      // any ASCII letter.
      hit = InClass(k, c) || (fold_ && (k == 6 || k == 10) && InClass(1, c));
    }
  }
  return hit != set.negated;
}

// `star` is the token after the last "*" met and `star_t` where that star's run ends now; on a
// mismatch the star takes one more character. "*b" against "ab": b fails at 'a', the star takes
// 'a', b matches 'b', true.
bool NameGlob::Matches(const GlobName& name) const {
  if (literal_) return name == literal_name_;
  // The last "*" met is where a mismatch resumes: at most the product of the lengths.
  std::size_t p = 0, t = 0;
  std::size_t star = std::u32string::npos, star_t = 0;
  while (t < name.size()) {
    if (p < tokens_.size()) {
      const Token& k = tokens_[p];
      if (k.kind == Token::kStar) {
        star = ++p;
        star_t = t;
        continue;
      }
      const bool ok = k.kind == Token::kOne || (k.kind == Token::kChar && k.c == name[t]) ||
                      (k.kind == Token::kSet && InSet(sets_[k.c], name[t]));
      if (ok) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star == std::u32string::npos) return false;
    t = ++star_t;
    p = star;
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::kStar) ++p;
  return p == tokens_.size();
}

}  // namespace delver
