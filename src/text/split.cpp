/*
 * Tests separator characters and cuts a text into names on them.
 */
#include "text/split.h"

namespace delver::text {

bool IsSeparator(PathChar c, Separators separators, PathStyle style) {
  switch (separators) {
    case Separators::kStyle:
      return c == Separator(style);
    case Separators::kSlash:
      return c == '/';
    case Separators::kEither:
      return c == '/' || c == '\\';
  }
  return false;
}

std::vector<PathView> SplitNames(PathView text, Separators separators, bool keep_empty,
                                 PathStyle style) {
  std::vector<PathView> names;
  std::size_t start = 0;
  // i runs up to size so the last name is also pushed. With keep_empty, /a//b/ gives "", a, "", b,
  // ""; without it, only a and b.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsSeparator(text[i], separators, style)) continue;
    if (keep_empty || i > start) names.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return names;
}

}  // namespace delver::text
