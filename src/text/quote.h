// The line format of a list of paths, written by --list and read by --from-list, so that
// what one writes the other makes again exactly (as git quotes paths):
//   a path that can be written plainly is written plainly, one a line;
//   any other is written in double quotes, C-style: \a \b \t \n \v \f \r \" \\ and
//   \ooo (three octal digits) for every other control byte, every byte that is not
//   UTF-8, and the bytes of a character a terminal or an editor would act on or hide
//   (the C1 controls, the bidirectional controls, the byte-order mark).
// A path needs its quotes when it holds any of those, a backslash (where it is not the
// separator), a double quote, a name that starts or ends with a blank, or when it
// starts with "#" (a comment line) or with what a plain line takes for a drive ("C:"). The quoted
// form holds nothing a terminal acts on, so a list is also safe to show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace delver::text {

// `path` (bytes; UTF-8 where they are valid) as one line, without its LF. With
// `backslash_separates` (a Windows path) a backslash is a separator and written as it is.
std::string QuoteLine(std::string_view path, bool backslash_separates = false);

// Why a quoted line could not be read.
enum class QuoteError : std::uint8_t {
  kNone,
  kUnclosed,    // no closing quote
  kAfterClose,  // something after the closing quote ("a"b")
  kBadEscape,   // a backslash followed by something no escape starts with
  kNulEscape,   // \000: no name can hold a NUL
};

// Reads a line that starts with a double quote into the bytes it stands for.
QuoteError Unquote(std::string_view line, std::string& out);

}  // namespace delver::text
