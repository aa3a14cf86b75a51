// UTF-8 and UTF-16 as every reader of names and lines decodes them: shortest forms only,
// no surrogate in UTF-8, nothing past U+10FFFF. A byte (or an unpaired surrogate) that
// starts no valid character is never dropped and never merged with its neighbours: it
// stands for itself, so that a name that is not UTF-8 is still told apart from every
// other name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "paths/path_text.h"

namespace delver::text {

// What DecodeUtf8 gives for a byte that starts no valid sequence: this value plus the
// byte, a value no character has ("\xE9" alone must not equal the "é" of "\xC3\xA9").
inline constexpr char32_t kInvalidByte = 0x110000;

// The length of the valid UTF-8 sequence at the start of `s`, or 0 when there is none.
std::size_t Utf8Length(std::string_view s);

// The character at `i` of `s`, and in `n` how many bytes it takes (1 for an invalid byte).
char32_t DecodeUtf8(std::string_view s, std::size_t i, std::size_t& n);

// Whether the whole of `s` is valid UTF-8.
bool IsUtf8(std::string_view s);

// The character at `i` of a UTF-16 text, a surrogate pair taken whole; an unpaired
// surrogate is its own value. `n` is 1 or 2.
char32_t DecodeUtf16(std::u16string_view s, std::size_t i, std::size_t& n);

// Appends the UTF-8 form of `c` (a character, not a surrogate).
void AppendUtf8(std::string& out, char32_t c);

// The character at `i` of a path text of this system: UTF-8 on POSIX, UTF-16 on Windows.
char32_t DecodeChar(PathView s, std::size_t i, std::size_t& n);

}  // namespace delver::text
