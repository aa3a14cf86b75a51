#include "ui/natural_less.h"

#include <cstddef>
#include <string>
#include <type_traits>

#include "text/case_fold.h"
#include "text/utf8.h"

namespace delver::ui {
namespace {

// Reads the character at `i` and moves `i` past it; a byte that is not UTF-8 sorts as
// its own value.
char32_t Next(PathView text, std::size_t& i) {
  std::size_t n = 0;
  const char32_t c = text::DecodeChar(text, i, n);
  i += n;
  return c >= text::kInvalidByte ? c - text::kInvalidByte : c;
}

// The value of a decimal digit, ASCII or full-width; -1 for anything else.
int DigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= 0xFF10 && c <= 0xFF19) return static_cast<int>(c - 0xFF10);
  return -1;
}

// A run of digits from `i`: its significant digits (leading zeros skipped) in `value`
// as they come, and `i` moved past it.
std::u32string DigitRun(PathView text, std::size_t& i) {
  std::u32string value;
  while (i < text.size()) {
    std::size_t next = i;
    const int digit = DigitValue(Next(text, next));
    if (digit < 0) break;
    if (digit != 0 || !value.empty()) value.push_back(static_cast<char32_t>(U'0' + digit));
    i = next;
  }
  return value;
}

}  // namespace

bool NaturalLess(PathView a, PathView b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t i_next = i, j_next = j;
    const char32_t x = Next(a, i_next), y = Next(b, j_next);
    if (DigitValue(x) >= 0 && DigitValue(y) >= 0) {
      const std::u32string x_run = DigitRun(a, i), y_run = DigitRun(b, j);
      // The longer run of significant digits is the larger number.
      if (x_run.size() != y_run.size()) return x_run.size() < y_run.size();
      if (x_run != y_run) return x_run < y_run;
      continue;
    }
    const char32_t x_folded = text::FoldLetter(x), y_folded = text::FoldLetter(y);
    if (x_folded != y_folded) return x_folded < y_folded;
    i = i_next;
    j = j_next;
  }
  // A name that is the start of the other comes first.
  if (i < a.size() || j < b.size()) return i >= a.size();
  return a < b;
}

}  // namespace delver::ui
