#include "create/structure_list.h"

#include <type_traits>

#include "text/case_fold.h"
#include "text/split.h"
#include "text/utf8.h"

namespace delver {

namespace {

// The longest name that ext4, NTFS and most other file systems take (bytes on POSIX,
// UTF-16 units on Windows): found here rather than halfway through making the list.
constexpr std::size_t kLongestName = 255;
// How much of a refused entry a message shows.
constexpr std::size_t kShownEntry = 200;

bool IsSeparator(PathChar c, PathStyle style) {
  return text::IsSeparator(c, text::SeparatorsOf(style), style);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

PathText Key(std::uint32_t parent, PathView name, PathStyle style) {
  PathText key = style == PathStyle::Windows ? text::FoldName(name) : PathText(name);
  // A separator cannot be part of a name, so the number after it is unambiguous.
  key += PathChar('/');
  for (const char d : std::to_string(parent)) key += static_cast<PathChar>(d);
  return key;
}

class Reader {
 public:
  Reader(ListFormat format, PathStyle style) : format_(format), style_(style) {}

  ListReading result;

  void Fail(ListError::Kind kind, std::uint64_t line, std::string_view entry) {
    if (result.errors.size() >= kShownErrors) {
      ++not_shown_;
      return;
    }
    std::string shown(entry.substr(0, kShownEntry));
    if (entry.size() > kShownEntry) shown += "...";
    result.errors.push_back({kind, line, std::move(shown)});
  }

  void Finish() {
    if (not_shown_ > 0) result.errors.push_back({ListError::kTooManyErrors, not_shown_, {}});
  }

  // A line's text without its quotes, or why it cannot be taken.
  bool Unquote(std::string_view& text, std::string& unquoted, std::uint64_t line,
               std::string_view entry) {
    if (text.empty() || text.front() != '"') {
      if (IsBlank(text.back())) {
        Fail(ListError::kTrailingBlank, line, entry);
        return false;
      }
      return true;
    }
    unquoted.clear();
    for (std::size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        if (i + 1 != text.size()) break;
        text = unquoted;
        return true;
      }
      if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
      unquoted += text[i];
    }
    Fail(ListError::kOpenQuote, line, entry);
    return false;
  }

  // Checks a relative path and adds its folders below `parent`; the deepest one, or
  // kNone when the entry was refused (or names no folder: ".").
  std::uint32_t Add(std::uint32_t parent, std::string_view utf8, std::uint64_t line,
                    std::string_view entry) {
    if ((style_ == PathStyle::Windows || kNativeStyle == PathStyle::Windows) &&
        !text::IsUtf8(utf8)) {
      Fail(ListError::kNotUtf8, line, entry);
      return FolderList::kNone;
    }
#ifdef _WIN32
    const PathText text = FromUtf8(utf8);
#else
    const PathText text(utf8);
#endif
    PathView path = text;
    // From a root, a server or a drive ("C:x" too: the drive's current folder).
    if ((!path.empty() && IsSeparator(path.front(), style_)) ||
        (style_ == PathStyle::Windows && path.size() >= 2 && path[1] == ':' &&
         IsBareDrive(path.substr(0, 2), style_))) {
      Fail(ListError::kAbsolute, line, entry);
      return FolderList::kNone;
    }
    while (path.size() >= 2 && path[0] == '.' && IsSeparator(path[1], style_)) {
      path.remove_prefix(2);
      while (!path.empty() && IsSeparator(path.front(), style_)) path.remove_prefix(1);
    }
    while (!path.empty() && IsSeparator(path.back(), style_)) path.remove_suffix(1);
    if (path.empty() || path == DV_PATH(".")) return parent;
    // Every name is checked before any is added.
    std::vector<PathView> names = text::SplitNames(path, text::SeparatorsOf(style_), true, style_);
    for (const PathView name : names) {
      const ListError::Kind why = Check(name);
      if (why != kFine) {
        Fail(why, line, entry);
        return FolderList::kNone;
      }
    }
    // Below a refused outline line the names are checked, and nothing is added.
    if (parent == FolderList::kNone) return parent;
    for (const PathView name : names) parent = result.folders.Child(parent, name, style_);
    return parent;
  }

 private:
  static constexpr auto kFine = static_cast<ListError::Kind>(0xFF);

  ListError::Kind Check(PathView name) const {
    if (name.empty()) return ListError::kEmptyName;
    if (name == DV_PATH("..")) return ListError::kParent;
    if (name == DV_PATH(".")) return ListError::kDot;
    if (name.size() > kLongestName) return ListError::kTooLong;
    // A NUL-ended list is exact: on POSIX a name may hold any other byte.
    const bool controls_taken = format_ == ListFormat::kNul && style_ == PathStyle::Posix;
    for (const PathChar c : name) {
      const auto u = static_cast<std::make_unsigned_t<PathChar>>(c);
      if ((u < 0x20 || u == 0x7F) && !controls_taken) return ListError::kControl;
    }
    if (style_ != PathStyle::Windows) return kFine;
    if (IsReservedDeviceName(name)) return ListError::kReservedName;
    if (name.back() == '.' || name.back() == ' ') return ListError::kDotOrBlankEnd;
    if (name.find_first_of(DV_PATH("<>:\"|?*")) != PathView::npos) return ListError::kBadCharacter;
    return kFine;
  }

  ListFormat format_;
  PathStyle style_;
  std::uint64_t not_shown_ = 0;
};

}  // namespace

std::uint32_t FolderList::Child(std::uint32_t parent, PathView name, PathStyle style) {
  const auto [it, added] =
      index_.try_emplace(Key(parent, name, style), static_cast<std::uint32_t>(nodes_.size()));
  if (!added) return it->second;
  Node node;
  node.name = PathText(name);
  node.parent = parent;
  nodes_.push_back(std::move(node));
  const std::uint32_t n = it->second;
  Node& p = nodes_[parent];
  if (p.last_child == kNone) {
    p.first_child = n;
  } else {
    nodes_[p.last_child].next_sibling = n;
  }
  p.last_child = n;
  return n;
}

std::vector<PathText> FolderList::Paths(PathStyle style) const {
  std::vector<PathText> out;
  std::vector<PathText> text(nodes_.size());
  for (std::uint32_t n = 1; n < nodes_.size(); ++n) {
    // A parent is always added before its children, so its text is ready.
    const Node& node = nodes_[n];
    text[n] = node.parent == 0 ? node.name : text[node.parent] + Separator(style) + node.name;
    out.push_back(text[n]);
  }
  return out;
}

ListReading ReadFolderList(std::string_view text, ListFormat format, PathStyle style) {
  Reader reader(format, style);
  std::uint64_t number = 0;
  if (format == ListFormat::kNul) {
    while (!text.empty()) {
      ++number;
      const std::size_t end = text.find('\0');
      const std::string_view entry = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!entry.empty()) reader.Add(0, entry, number, entry);
    }
    reader.Finish();
    return std::move(reader.result);
  }

  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The outline's open lines: their indentation and their folder.
  std::vector<std::pair<std::size_t, std::uint32_t>> open;
  char indent_with = 0;
  std::string unquoted;
  while (!text.empty()) {
    ++number;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view entry = line;
    std::size_t indent = 0;
    while (indent < line.size() && IsBlank(line[indent])) ++indent;
    if (indent == line.size()) continue;  // a blank line
    std::uint32_t parent = 0;
    if (format == ListFormat::kOutline) {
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
      line.remove_prefix(indent);
    } else if (indent > 0 && line.front() != '"') {
      reader.Fail(ListError::kLeadingBlank, number, entry);
      continue;
    }
    std::uint32_t node = FolderList::kNone;
    if (reader.Unquote(line, unquoted, number, entry)) {
      node = reader.Add(parent, line, number, entry);
    }
    // A refused line still holds its place, so its own lines below are checked too.
    if (format == ListFormat::kOutline) open.emplace_back(indent, node);
  }
  reader.Finish();
  return std::move(reader.result);
}

}  // namespace delver
