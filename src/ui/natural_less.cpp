#include "ui/natural_less.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace delver::ui {
namespace {

// Reads the code point at `i` and moves `i` past it.
char32_t Next(PathView text, std::size_t& i) {
  const auto unit = [&](std::size_t at) {
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<PathChar>>(text[at]));
  };
  const char32_t first = unit(i++);
  if constexpr (sizeof(PathChar) == 1) {
    std::size_t extra = first >= 0xF0 && first < 0xF8   ? 3
                        : first >= 0xE0 && first < 0xF0 ? 2
                        : first >= 0xC2 && first < 0xE0 ? 1
                                                        : 0;
    if (extra == 0 || i + extra > text.size()) return first;
    char32_t code = first & (0x3F >> extra);
    for (std::size_t k = 0; k < extra; ++k) {
      const char32_t more = unit(i + k);
      if ((more & 0xC0) != 0x80) return first;
      code = (code << 6) | (more & 0x3F);
    }
    i += extra;
    return code;
  } else {
    if (first >= 0xD800 && first < 0xDC00 && i < text.size()) {
      const char32_t low = unit(i);
      if (low >= 0xDC00 && low < 0xE000) {
        ++i;
        return 0x10000 + ((first - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    return first;
  }
}

// The value of a decimal digit, ASCII or full-width; -1 for anything else.
int DigitValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= 0xFF10 && c <= 0xFF19) return static_cast<int>(c - 0xFF10);
  return -1;
}

// Capital letters to small ones, for the scripts folder names are mostly written in:
// Latin (with the full-width forms a Japanese keyboard types), Greek and Cyrillic.
char32_t FoldCase(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F) ||
      (c >= 0xFF21 && c <= 0xFF3A)) {
    return c + 0x20;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  // Latin Extended-A pairs a capital with the small letter after it.
  if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && c % 2 == 0) return c + 1;
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1) return c + 1;
  return c;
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
    const char32_t x_folded = FoldCase(x), y_folded = FoldCase(y);
    if (x_folded != y_folded) return x_folded < y_folded;
    i = i_next;
    j = j_next;
  }
  // A name that is the start of the other comes first.
  if (i < a.size() || j < b.size()) return i >= a.size();
  return a < b;
}

}  // namespace delver::ui
