#include "create/structure_list.h"

#include <type_traits>

#include "text/case_fold.h"
#include "text/quote.h"
#include "text/split.h"
#include "text/utf8.h"

namespace delver {

namespace {

// The longest name that ext4, NTFS and most other file systems take (bytes on POSIX,
// UTF-16 units on Windows): found here rather than halfway through making the list.
constexpr std::size_t kLongestName = 255;
// How much of a refused entry a message shows.
constexpr std::size_t kShownEntry = 200;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsAsciiLetter(PathChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

class Reader {
 public:
  explicit Reader(const ListOptions& options)
      : options_(options),
        fold_(options.fold_case || options.style == PathStyle::Windows),
        exact_(options.format == ListFormat::kNul) {}

  ListReading result;

  void Fail(ListError::Kind kind, std::uint64_t line, std::string_view entry,
            std::uint64_t other_line = 0) {
    if (result.errors.size() >= kShownErrors) {
      ++not_shown_;
      return;
    }
    std::string shown(entry.substr(0, kShownEntry));
    if (entry.size() > kShownEntry) shown += "...";
    result.errors.push_back({kind, line, std::move(shown), other_line});
  }

  void Finish() {
    if (not_shown_ > 0) result.errors.push_back({ListError::kTooManyErrors, not_shown_, {}, 0});
    result.folders.Finish();
  }

  // One line of a line list or an outline, its indentation already taken off: nothing
  // for a comment, else the deepest folder it names (kNone when refused).
  std::uint32_t AddLine(std::uint32_t parent, std::string_view line, std::uint64_t number,
                        std::string_view entry) {
    if (line.front() != '"') {
      if (IsBlank(line.back())) {
        Fail(ListError::kTrailingBlank, number, entry);
        return FolderList::kNone;
      }
      return Add(parent, line, false, number, entry);
    }
    switch (text::Unquote(line, unquoted_)) {
      case text::QuoteError::kNone:
        return Add(parent, unquoted_, true, number, entry);
      case text::QuoteError::kUnclosed:
        Fail(ListError::kOpenQuote, number, entry);
        break;
      case text::QuoteError::kAfterClose:
        Fail(ListError::kAfterQuote, number, entry);
        break;
      case text::QuoteError::kBadEscape:
      case text::QuoteError::kNulEscape:
        Fail(ListError::kBadEscape, number, entry);
        break;
    }
    return FolderList::kNone;
  }

  // Checks a relative path and adds its folders below `parent`; the deepest one, or
  // kNone when the entry was refused (or `parent` when it names no folder: ".").
  // `exact` texts (quoted lines, NUL-ended entries) are split as this system splits
  // paths; a plain line at "/" and "\" both.
  std::uint32_t Add(std::uint32_t parent, std::string_view bytes, bool quoted, std::uint64_t number,
                    std::string_view entry) {
    const PathStyle style = options_.style;
    if ((style == PathStyle::Windows || kNativeStyle == PathStyle::Windows) &&
        !text::IsUtf8(bytes)) {
      Fail(ListError::kNotUtf8, number, entry);
      return FolderList::kNone;
    }
#ifdef _WIN32
    const PathText converted = FromUtf8(bytes);
    PathView path = converted;
#else
    PathView path = bytes;
#endif
    const text::Separators separators =
        quoted || exact_ ? text::SeparatorsOf(style) : text::Separators::kEither;
    const auto separator = [&](PathChar c) { return text::IsSeparator(c, separators, style); };
    // From a root, a server or a drive: "C:x" too on Windows (the drive's current
    // folder); elsewhere "C:" alone or before a separator (a line list made on Windows).
    const bool drive = path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':' &&
                       (style == PathStyle::Windows ||
                        (!quoted && !exact_ && (path.size() == 2 || separator(path[2]))));
    if ((!path.empty() && separator(path.front())) || drive) {
      Fail(ListError::kAbsolute, number, entry);
      return FolderList::kNone;
    }
    while (path.size() >= 2 && path[0] == '.' && separator(path[1])) {
      path.remove_prefix(2);
      while (!path.empty() && separator(path.front())) path.remove_prefix(1);
    }
    while (!path.empty() && separator(path.back())) path.remove_suffix(1);
    if (path.empty() || path == DV_PATH(".")) return parent;
    // Every name is checked before any is added.
    names_ = text::SplitNames(path, separators, true, style);
    for (const PathView name : names_) {
      ListError::Kind why = Check(name, quoted || exact_);
      if (why == kFine && !quoted && !exact_ && (name.front() == ' ' || name.back() == ' ')) {
        why = ListError::kBlankName;
      }
      if (why != kFine) {
        Fail(why, number, entry);
        return FolderList::kNone;
      }
    }
    // Below a refused outline line the names are checked, and nothing is added.
    if (parent == FolderList::kNone) return parent;
    for (const PathView name : names_) {
      std::uint32_t twin = FolderList::kNone;
      parent = result.folders.Child(parent, name, fold_, static_cast<std::uint32_t>(number), twin);
      if (parent == FolderList::kNone) {
        Fail(twin == FolderList::kNone ? ListError::kTooManyLines : ListError::kCaseTwin, number,
             entry, twin == FolderList::kNone ? 0 : result.folders.line(twin));
        return parent;
      }
    }
    return parent;
  }

 private:
  static constexpr auto kFine = static_cast<ListError::Kind>(0xFF);

  ListError::Kind Check(PathView name, bool exact) const {
    if (name.empty()) return ListError::kEmptyName;
    if (name == DV_PATH("..")) return ListError::kParent;
    if (name == DV_PATH(".")) return ListError::kDot;
    if (name.size() > kLongestName) return ListError::kTooLong;
    const PathStyle style = options_.style;
    // A NUL-ended entry and a quoted line are exact: on POSIX a name may hold any byte
    // but NUL and "/", and --list writes such a name quoted.
    const bool controls_taken = style == PathStyle::Posix && exact;
    for (const PathChar c : name) {
      const auto u = static_cast<std::make_unsigned_t<PathChar>>(c);
      if (u == 0 || ((u < 0x20 || u == 0x7F) && !controls_taken)) return ListError::kControl;
    }
    if (style != PathStyle::Windows) return kFine;
    if (IsReservedDeviceName(name)) return ListError::kReservedName;
    if (name.back() == '.' || name.back() == ' ') return ListError::kDotOrBlankEnd;
    if (name.find_first_of(DV_PATH("<>:\"|?*")) != PathView::npos) return ListError::kBadCharacter;
    return kFine;
  }

  const ListOptions& options_;
  bool fold_;
  bool exact_;  // a NUL-ended list
  std::uint64_t not_shown_ = 0;
  std::string unquoted_;
  std::vector<PathView> names_;
};

}  // namespace

FolderList::FolderList() : entries_(1, Entry{kNone, 0, 0}) {}

PathView FolderList::name(std::uint32_t n) const {
  const std::size_t end = n + 1 < entries_.size() ? entries_[n + 1].name_begin : names_.size();
  return PathView(names_).substr(entries_[n].name_begin, end - entries_[n].name_begin);
}

std::uint64_t FolderList::Hash(std::uint32_t parent, PathView name, bool fold_case) const {
  // FNV-1a over the parent's number and the name as the destination compares it.
  std::uint64_t h = 1469598103934665603ull ^ parent;
  h *= 1099511628211ull;
  const auto mix = [&](PathView text) {
    for (const PathChar c : text) {
      h ^= static_cast<std::make_unsigned_t<PathChar>>(c);
      h *= 1099511628211ull;
    }
  };
  if (fold_case) {
    mix(text::FoldName(name));
  } else {
    mix(name);
  }
  return h ^ (h >> 29);
}

void FolderList::Grow(bool fold_case) {
  std::vector<std::uint32_t> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint32_t n : old) {
    if (n == 0) continue;
    std::size_t at = Hash(entries_[n].parent, name(n), fold_case) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = n;
  }
}

std::uint32_t FolderList::Child(std::uint32_t parent, PathView child, bool fold_case,
                                std::uint32_t line, std::uint32_t& twin) {
  twin = kNone;
  if ((entries_.size() + 1) * 4 > slots_.size() * 3) Grow(fold_case);
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = Hash(parent, child, fold_case) & mask;
  PathText folded;
  for (; slots_[at] != 0; at = (at + 1) & mask) {
    const std::uint32_t n = slots_[at];
    if (entries_[n].parent != parent) continue;
    const PathView there = name(n);
    if (there == child) return n;
    if (!fold_case) continue;
    if (folded.empty()) folded = text::FoldName(child);
    if (text::FoldName(there) == folded) {
      twin = n;
      return kNone;
    }
  }
  if (entries_.size() >= kNone - 1 || names_.size() + child.size() > 0xFFFFFFFFu) return kNone;
  const auto n = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({parent, line, static_cast<std::uint32_t>(names_.size())});
  names_ += child;
  slots_[at] = n;
  return n;
}

void FolderList::Finish() {
  std::vector<std::uint32_t>().swap(slots_);
  links_.assign(entries_.size(), Links{});
  // From the last folder back, so that each parent's children end up in their order.
  for (std::size_t n = entries_.size(); n-- > 1;) {
    Links& parent = links_[entries_[n].parent];
    links_[n].next_sibling = parent.first_child;
    parent.first_child = static_cast<std::uint32_t>(n);
  }
}

std::vector<PathText> FolderList::Paths(PathStyle style) const {
  std::vector<PathText> out;
  std::vector<PathText> text(entries_.size());
  for (std::uint32_t n = 1; n < entries_.size(); ++n) {
    // A parent is always added before its children, so its text is ready.
    const std::uint32_t p = parent(n);
    text[n] = p == 0 ? PathText(name(n)) : text[p] + Separator(style) + PathText(name(n));
    out.push_back(text[n]);
  }
  return out;
}

ListReading ReadFolderList(text::ByteSource& source, const ListOptions& options) {
  Reader reader(options);
  const bool nul = options.format == ListFormat::kNul;
  text::LineReader lines(source, nul ? text::LineEnd::kNul : text::LineEnd::kText, options.limits);
  // The outline's open lines: their indentation and their folder.
  std::vector<std::pair<std::size_t, std::uint32_t>> open;
  char indent_with = 0;
  std::string_view line;
  text::LineReader::Result got{};
  while ((got = lines.Next(line)) == text::LineReader::Result::kLine) {
    const std::uint64_t number = lines.number();
    const std::string_view entry = line;
    if (nul) {
      if (!line.empty()) reader.Add(0, line, true, number, entry);
      continue;
    }
    std::size_t indent = 0;
    while (indent < line.size() && IsBlank(line[indent])) ++indent;
    if (indent == line.size() || line[indent] == '#') continue;  // a blank line, a comment
    std::uint32_t parent = 0;
    if (options.format == ListFormat::kOutline) {
      bool mixed = false;
      for (std::size_t i = 0; i < indent; ++i) {
        if (indent_with == 0) indent_with = line[i];
        mixed = mixed || line[i] != indent_with;
      }
      if (mixed) {
        reader.Fail(ListError::kMixedIndent, number, entry);
        continue;
      }
      while (!open.empty() && open.back().first >= indent) open.pop_back();
      parent = open.empty() ? 0 : open.back().second;
    } else if (indent > 0 && line[indent] != '"') {
      reader.Fail(ListError::kLeadingBlank, number, entry);
      continue;
    }
    line.remove_prefix(indent);
    const std::uint32_t node = reader.AddLine(parent, line, number, entry);
    // A refused line still holds its place, so its own lines below are checked too.
    if (options.format == ListFormat::kOutline) open.emplace_back(indent, node);
  }
  switch (got) {
    case text::LineReader::Result::kTooLong:
      reader.Fail(ListError::kLineTooLong, lines.number(), {});
      break;
    case text::LineReader::Result::kTooMany:
      reader.Fail(ListError::kTooManyLines, lines.number(), {});
      break;
    case text::LineReader::Result::kReadError:
      reader.result.read_error = lines.error();
      break;
    default:
      break;
  }
  reader.Finish();
  return std::move(reader.result);
}

ListReading ReadFolderList(std::string_view text, ListFormat format, PathStyle style) {
  text::TextSource source(text);
  ListOptions options;
  options.format = format;
  options.style = style;
  return ReadFolderList(source, options);
}

}  // namespace delver
