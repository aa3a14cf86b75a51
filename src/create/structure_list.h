// A folder structure read from a list, checked whole before anything is made:
//   kLines    one relative path a line (LF or CRLF, a leading UTF-8 byte-order mark
//             taken); a line in double quotes keeps its blanks (\" and \\ inside)
//   kNul      entries ended by NUL, each taken exactly (as --list --null prints them)
//   kOutline  one name or relative path a line, indented by tabs or by spaces (not
//             both): a line goes below the last line indented less
// A path's names are separated by "/" (on Windows by "\" as well: a list made on Linux
// is made again there). A leading "./" is taken and a trailing separator allowed. The
// result is a tree: each folder once (on Windows whatever its letter case), in the order
// first named, with the parents a path implies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "paths/path_text.h"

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
    kOpenQuote,      // a quote without its end
    kMixedIndent,    // tabs in an outline indented with spaces, or the other way
    kNotUtf8,        // Windows: the entry is not UTF-8
    kReservedName,   // Windows: CON, NUL, COM1...
    kDotOrBlankEnd,  // Windows: a name ending in a dot or a blank
    kBadCharacter,   // Windows: < > : " | ? *
    kTooLong,        // a name longer than the file systems take (255)
    kTooManyErrors,  // the count of errors not shown
  };
  Kind kind = kAbsolute;
  std::uint64_t line = 0;  // from 1 (kNul: the entry's number)
  std::string entry;       // the entry as read, for the message (escaped by the printer)
};

// The tree read: node 0 is the destination itself; every other node is one folder.
class FolderList {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Node {
    PathText name;
    std::uint32_t parent = kNone;
    std::uint32_t first_child = kNone;
    std::uint32_t last_child = kNone;
    std::uint32_t next_sibling = kNone;
  };

  FolderList() : nodes_(1) {}
  const std::vector<Node>& nodes() const { return nodes_; }
  // The folders, not counting the destination.
  std::size_t size() const { return nodes_.size() - 1; }
  // The child `name` of `parent`, added if it is not there yet (by the style's idea of
  // the same name).
  std::uint32_t Child(std::uint32_t parent, PathView name, PathStyle style);
  // Every folder's path relative to the destination, parents first, separated by the
  // style's separator (for tests and the fuzzer).
  std::vector<PathText> Paths(PathStyle style) const;

 private:
  std::vector<Node> nodes_;
  // The name as the style compares it, then the parent's number: the node.
  std::unordered_map<PathText, std::uint32_t> index_;
};

struct ListReading {
  FolderList folders;
  std::vector<ListError> errors;  // at most kShownErrors, then one kTooManyErrors
  bool ok() const { return errors.empty(); }
};

inline constexpr std::size_t kShownErrors = 20;

// Reads a whole list. `style` says which names the destination's system takes.
ListReading ReadFolderList(std::string_view text, ListFormat format,
                           PathStyle style = kNativeStyle);

}  // namespace delver
