/*
 * Pure text helpers for path strings in either Posix or Windows style: finding roots, first parts
 * and parents, collapsing doubled separators, tidying folder texts, matching names and spotting
 * Windows device names and parent steps. Every function takes views and returns fresh text without
 * touching any file system. RootLength and CollapseSeparators feed TidyFolderText, and Components
 * and SameName feed IsSameOrInside. Under Windows style, names match regardless of letter case: on
 * Windows through the system's ordinal comparison, elsewhere through text::FoldName.
 */
#include "paths/path_text.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "text/case_fold.h"
#include "text/split.h"

namespace delver {
namespace {

constexpr PathChar kColon = ':';

bool IsSep(PathChar c, PathStyle style) {
  return text::IsSeparator(c, text::Separators::kStyle, style);
}

// A path's non-empty components (doubled separators count as one).
std::vector<PathView> Components(PathView text, PathStyle style) {
  return text::SplitNames(text, text::Separators::kStyle, false, style);
}

PathChar FoldAscii(PathChar c) { return (c >= 'a' && c <= 'z') ? PathChar(c - 'a' + 'A') : c; }

}  // namespace

// The search starts at index 1, so a leading separator stays in the first part: "\a\b" gives "\a".
// With no later separator the whole text comes back.
PathText FirstPart(PathView text, PathStyle style) {
  for (size_t i = 1; i < text.size(); ++i) {
    if (IsSep(text[i], style)) return PathText(text.substr(0, i));
  }
  return PathText(text);
}

// Cuts at the last separator, so Windows "C:\a" gives "C:" without a separator. The Posix case
// keeps "/a" from giving an empty parent, while "/" alone still gives empty.
PathText ParentPath(PathView text, PathStyle style) {
  size_t last = text.rfind(Separator(style));
  if (last == PathView::npos) return {};
  if (style == PathStyle::Posix && last == 0 && text.size() > 1) return PathText(1, '/');
  return PathText(text.substr(0, last));
}

// A colon form drops everything through the character after the colon, so "C:\a\b" gives "a\b". A
// server form drops everything up to and including the first backslash after the server name. Any
// other text loses one leading and one trailing separator.
PathText StripRoot(PathView text, PathStyle style) {
  const size_t n = text.size();
  if (style == PathStyle::Windows) {
    size_t colon = text.find(kColon);
    if (colon != PathView::npos) {
      // Everything up to and including the character after the colon goes.
      if (colon + 2 >= n) return {};
      return PathText(text.substr(colon + 2));
    }
    const PathChar kServer[] = {'\\', '\\'};
    size_t server = text.find(PathView(kServer, 2));
    if (server != PathView::npos) {
      for (size_t r = server + 2; r < n; ++r) {
        if (text[r] == '\\') return PathText(text.substr(r + 1));
      }
      return {};
    }
  }
  PathView rest = text;
  if (!rest.empty() && IsSep(rest.front(), style)) rest.remove_prefix(1);
  if (!rest.empty() && IsSep(rest.back(), style)) rest.remove_suffix(1);
  return PathText(rest);
}

// The first `keep` characters are copied untouched. After that, a separator is dropped only when
// the output already ends in one past `keep`, so the first character after the kept prefix is
// always copied. A '/' counted through `slash_too` is kept as it is, not turned into `sep`.
PathText CollapseSeparators(PathView text, std::size_t keep, PathStyle style, bool slash_too) {
  const PathChar sep = Separator(style);
  auto is_sep = [&](PathChar c) { return c == sep || (slash_too && c == PathChar('/')); };
  keep = std::min(keep, text.size());
  PathText out(text.substr(0, keep));
  out.reserve(text.size());
  for (std::size_t i = keep; i < text.size(); ++i) {
    if (is_sep(text[i]) && out.size() > keep && is_sep(out.back())) continue;
    out.push_back(text[i]);
  }
  return out;
}

// Examples under Windows style: "C:\a" gives 3, "C:a" gives 2, "\\srv\share\x" gives 12 (through
// the separator after the share), "\\srv" gives the whole length, "\a" gives 1 and "a" gives 0.
std::size_t RootLength(PathView text, PathStyle style) {
  const PathChar sep = Separator(style);
  if (style == PathStyle::Posix) return !text.empty() && text[0] == sep ? 1 : 0;
  if (text.size() >= 2 && text[1] == ':') return text.size() >= 3 && text[2] == sep ? 3 : 2;
  if (text.size() >= 2 && text[0] == sep && text[1] == sep) {
    // Server and share, with the separator after the share when there is one.
    std::size_t server_end = text.find(sep, 2);
    if (server_end == PathView::npos) return text.size();
    std::size_t share_end = text.find(sep, server_end + 1);
    return share_end == PathView::npos ? text.size() : share_end + 1;
  }
  return !text.empty() && text[0] == sep ? 1 : 0;
}

// For example, "D:\a\\b\\" becomes "D:\a\b". Trailing separators are never cut into the root, so
// "\\srv\share\" and Posix "/" stay as they are, and a bare "C:" gains its separator.
PathText TidyFolderText(PathView path, PathStyle style) {
  const PathChar sep = Separator(style);
  // A server root keeps its two leading separators.
  const bool server =
      style == PathStyle::Windows && path.size() >= 2 && path[0] == sep && path[1] == sep;
  PathText out = CollapseSeparators(path, server ? 2 : 0, style);
  const std::size_t root = RootLength(out, style);
  while (out.size() > root && out.size() > 1 && out.back() == sep) out.pop_back();
  if (style == PathStyle::Windows && out.size() == 2 && out[1] == ':') out.push_back(sep);
  return out;
}

// For example, "a. ." becomes "a".
PathText WindowsPlainName(PathView name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return PathText(name);
}

// The base is the name up to its first dot with trailing spaces trimmed, so "nul.txt" and "Con "
// both match. Only ASCII letters are folded for the comparison.
bool IsReservedDeviceName(PathView name) {
  PathView base = name.substr(0, name.find(PathChar('.')));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  auto upper = [](PathChar c) { return c >= 'a' && c <= 'z' ? PathChar(c - 'a' + 'A') : c; };
  auto is = [&](const char* word) {
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i) {
      if (i >= base.size() || upper(base[i]) != PathChar(word[i])) return false;
    }
    return i == base.size();
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CONIN$") || is("CONOUT$")) {
    return true;
  }
  if (base.size() != 4) return false;
  const PathText three{upper(base[0]), upper(base[1]), upper(base[2])};
  if (three != DV_PATH("COM") && three != DV_PATH("LPT")) return false;
  const auto digit =
      static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<PathChar>>(base[3]));
  // The digits 1 to 9, and the superscript digits that the system takes for them.
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// Posix style counts only an exact "..". Under Windows style, "a/.. /b" and "...\x" give true,
// while "..a" and ".x" give false.
bool HasParentComponent(PathView relative, PathStyle style) {
  if (style == PathStyle::Posix) {
    for (PathView part : Components(relative, style)) {
      if (part.size() == 2 && part[0] == '.' && part[1] == '.') return true;
    }
    return false;
  }
  // Windows takes "/" as a separator too wherever it normalises a path, and trims
  // trailing dots and spaces from a component, so "..." and ".. " lead to the parent
  // as ".." does.
  PathText unified(relative);
  for (auto& c : unified) {
    if (c == '/') c = '\\';
  }
  for (PathView part : Components(unified, style)) {
    size_t dots = 0;
    while (dots < part.size() && part[dots] == '.') ++dots;
    bool only_trimmed_rest = true;
    for (size_t i = dots; i < part.size(); ++i) {
      if (part[i] != ' ' && part[i] != '.') only_trimmed_rest = false;
    }
    if (dots >= 2 && only_trimmed_rest) return true;
  }
  return false;
}

// Under Posix style only an exact match counts. The size guard keeps the cast to int from
// overflowing.
bool SameName(PathView a, PathView b, PathStyle style) {
  if (style == PathStyle::Posix) return a == b;
#ifdef _WIN32
  if (a.size() > 0x7fffffff || b.size() > 0x7fffffff) return false;
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
#else
  return a == b || text::FoldName(a) == text::FoldName(b);
#endif
}

// Matching is per component, so "\A\b" is inside "\a" under Windows style but "\ab" is not. ".."
// is not resolved. Only a leading separator counts as rooted, so "C:\a" and "a" both count as
// relative.
bool IsSameOrInside(PathView inner, PathView outer, PathStyle style) {
  std::vector<PathView> in = Components(inner, style);
  std::vector<PathView> out = Components(outer, style);
  // A rooted and a relative text never match each other.
  bool in_rooted = !inner.empty() && IsSep(inner.front(), style);
  bool out_rooted = !outer.empty() && IsSep(outer.front(), style);
  if (in_rooted != out_rooted) return false;
  if (out.size() > in.size()) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (!SameName(in[i], out[i], style)) return false;
  }
  return true;
}

// "c:" and "Z:" give true; "C:\" and "1:" give false.
bool IsBareDrive(PathView text, PathStyle style) {
  if (style != PathStyle::Windows || text.size() != 2 || text[1] != kColon) return false;
  PathChar c = FoldAscii(text[0]);
  return c >= 'A' && c <= 'Z';
}

#ifdef _WIN32
// The first call measures the needed size and the second fills a buffer of exactly that size.
std::string ToUtf8(PathView text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

PathText FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  PathText out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}
#else
// Outside Windows, path text is already narrow, so both conversions simply copy.
std::string ToUtf8(PathView text) { return std::string(text); }
PathText FromUtf8(std::string_view text) { return PathText(text); }
#endif

}  // namespace delver
