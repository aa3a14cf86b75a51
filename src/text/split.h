// Where a path or a line of a list is cut into names. Every reader of names splits here.
#pragma once

#include <cstdint>
#include <vector>

#include "paths/path_text.h"

namespace delver::text {

// Which characters end a name:
//   kStyle   the path style's own separator ("\" on Windows, "/" on POSIX), as the
//            system's path texts are written
//   kSlash   "/" only (a POSIX text in which "\" is a character or an escape)
//   kEither  "/" and "\" both (a list that may have been written on either system;
//            a Windows path, which the system also reads with "/")
enum class Separators : std::uint8_t { kStyle, kSlash, kEither };

bool IsSeparator(PathChar c, Separators separators, PathStyle style = kNativeStyle);

// The separators a path of `style` is read with: "/" and "\" on Windows, "/" on POSIX.
constexpr Separators SeparatorsOf(PathStyle style) {
  return style == PathStyle::Windows ? Separators::kEither : Separators::kSlash;
}

// The names between separators, in order. With `keep_empty` an empty name stands for
// each pair of separators in a row and for a separator at either end (a reader that
// refuses "a//b" sees it); without, they are dropped.
std::vector<PathView> SplitNames(PathView text, Separators separators, bool keep_empty,
                                 PathStyle style = kNativeStyle);

}  // namespace delver::text
