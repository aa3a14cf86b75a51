// A folder structure read from a list, checked whole before anything is made:
//   kLines    one relative path a line (LF or CRLF, a leading UTF-8 byte-order mark
//             taken); a line that starts with "#" is a comment; a line in double quotes
//             is read as --list writes one (C-style escapes: \" \\ \t \ooo...) and keeps
//             its blanks
//   kNul      entries ended by NUL, each taken exactly (as --list --null prints them)
//   kOutline  one name or relative path a line, indented by tabs or by spaces (not
//             both): a line goes below the last line indented less; comments and
//             quoted lines as in kLines, indented or not
// In a line's plain (unquoted) text "/" and "\" both separate names, on every system,
// so a list written on Windows is made again on Linux and the other way round; a name
// that holds a backslash is given quoted (on POSIX) or with --from0. A drive ("C:"),
// a server or any path from a root is refused. In a quoted line and in a NUL-ended
// entry the names are separated as this system separates them ("/" on POSIX, either
// on Windows). A leading "./" is taken and a trailing separator allowed.
//
// The list is read in pieces with a bound on a line and on the number of lines, and
// held compactly: each folder once, in the order first named, as its parent's number
// and its name (the names stored end to end in one text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "paths/path_text.h"
#include "text/line_reader.h"

namespace delver {

enum class ListFormat : std::uint8_t { kLines, kNul, kOutline };

// Why an entry of a list was refused.
struct ListError {
  enum Kind : std::uint8_t {
    kAbsolute,       // a path from a root, a drive or a server
    kParent,         // a ".." name
    kDot,            // a "." name inside a path
    kEmptyName,      // two separators in a row
    kControl,        // a control character (tab, CR, escape...)
    kTrailingBlank,  // a line that ends in a blank and is not quoted
    kLeadingBlank,   // an indented line in a plain list (not an outline), not quoted
    kBlankName,      // a name inside the line starts or ends with a blank, not quoted
    kOpenQuote,      // a quote without its end
    kAfterQuote,     // something after the closing quote
    kBadEscape,      // a backslash in quotes that starts no escape (or stands for NUL)
    kMixedIndent,    // tabs in an outline indented with spaces, or the other way
    kNotUtf8,        // Windows: the entry is not UTF-8
    kReservedName,   // Windows: CON, NUL, COM1...
    kDotOrBlankEnd,  // Windows: a name ending in a dot or a blank
    kBadCharacter,   // Windows: < > : " | ? *
    kTooLong,        // a name longer than the file systems take (255)
    kCaseTwin,       // a name the destination cannot tell from one on line `other_line`
    kLineTooLong,    // a line past the bound (the list is read no further)
    kTooManyLines,   // more lines than a list may have (read no further)
    kTooManyErrors,  // the count of errors not shown
  };
  Kind kind = kAbsolute;
  std::uint64_t line = 0;        // from 1 (kNul: the entry's number)
  std::string entry;             // the entry as read, for the message (escaped by the printer)
  std::uint64_t other_line = 0;  // kCaseTwin: the line of the name first given
};

// The tree read: number 0 is the destination itself; every other number is one folder,
// numbered in the order first named, so a parent's number is below its children's.
class FolderList {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  FolderList();
  // The folders, not counting the destination.
  std::size_t size() const { return entries_.size() - 1; }
  std::uint32_t parent(std::uint32_t n) const { return entries_[n].parent; }
  PathView name(std::uint32_t n) const;
  // The line that first named folder `n`.
  std::uint32_t line(std::uint32_t n) const { return entries_[n].line; }
  // The children of `n` in the order first named (after Finish).
  std::uint32_t first_child(std::uint32_t n) const { return links_[n].first_child; }
  std::uint32_t next_sibling(std::uint32_t n) const { return links_[n].next_sibling; }

  // The child `name` of `parent`, added if it is not there yet. Where letter case is
  // folded (`fold_case`) and a child whose name differs only in case is there, that
  // child's number is given in `twin` and nothing is added (kNone is returned).
  std::uint32_t Child(std::uint32_t parent, PathView name, bool fold_case, std::uint32_t line,
                      std::uint32_t& twin);
  // Ends the adding: the index used to find names is let go and the children linked.
  void Finish();

  // Every folder's path relative to the destination, parents first, separated by the
  // style's separator (for tests and the fuzzer).
  std::vector<PathText> Paths(PathStyle style) const;

 private:
  struct Entry {
    std::uint32_t parent;
    std::uint32_t line;
    std::uint32_t name_begin;  // in names_; a name ends where the next one begins
  };
  struct Links {
    std::uint32_t first_child = kNone;
    std::uint32_t next_sibling = kNone;
  };
  std::uint64_t Hash(std::uint32_t parent, PathView name, bool fold_case) const;
  void Grow(bool fold_case);

  std::vector<Entry> entries_;
  PathText names_;
  std::vector<Links> links_;
  // Open addressing: folder numbers (0 is free, the destination is never looked up).
  std::vector<std::uint32_t> slots_;
};

struct ListReading {
  FolderList folders;
  std::vector<ListError> errors;  // at most kShownErrors, then one kTooManyErrors
  int read_error = 0;             // the error number when the input could not be read
  bool ok() const { return errors.empty() && read_error == 0; }
};

inline constexpr std::size_t kShownErrors = 20;

struct ListOptions {
  ListFormat format = ListFormat::kLines;
  PathStyle style = kNativeStyle;  // which names the destination's system takes
  bool fold_case = false;          // the destination folds letter case (always on Windows)
  text::LineLimits limits{};
};

// Reads a list from `source`, in pieces.
ListReading ReadFolderList(text::ByteSource& source, const ListOptions& options);

// Reads a list held in memory (tests, the fuzzer).
ListReading ReadFolderList(std::string_view text, ListFormat format,
                           PathStyle style = kNativeStyle);

}  // namespace delver
