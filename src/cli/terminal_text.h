// Names as delver-cli prints them for a terminal: no byte of a name may reach it raw if
// the terminal would act on it instead of showing it. Every name delver-cli prints, in
// every kind of line, goes through TerminalText. Control characters (C0, DEL and
// C1), bytes that are not valid UTF-8 (on Windows: unpaired surrogates) and the escape
// character itself are written as escapes:
//   \a \b \t \n \v \f \r \e   for those controls
//   \xHH                      for any other control byte and for every invalid byte
//   \uHHHH                    for an unpaired UTF-16 surrogate, and for the
//                             bidirectional controls (U+061C, U+200E, U+200F,
//                             U+202A to U+202E, U+2066 to U+2069), which would show
//                             the line's characters in another order
//   \\                        for a backslash, where it can be part of a name
// Everything else, Japanese included, is written as it is, in UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "paths/path_text.h"

namespace delver::cli {

// A POSIX name or path: bytes, UTF-8 where they are valid. A backslash is a character of
// a name there and is escaped.
std::string EscapeForTerminal(std::string_view bytes);

// A Windows name or path: UTF-16. The backslash is the separator there and no name can
// hold one, so it stays as it is.
std::string EscapeForTerminal(std::u16string_view text);

// A path text of this platform, escaped by its platform's rule.
std::string TerminalText(PathView path);

}  // namespace delver::cli
