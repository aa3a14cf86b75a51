/*
 * Path-level questions answered through the FileSystem interface. Most walk a path text upward
 * with ParentPath until the file system gives an answer, stopping when ParentPath yields an empty
 * or no shorter text. ListSubfolders turns a handle listing into Subfolder values. CarryAttributes
 * pairs ReadAttributes with ApplyAttributes. CheckWindowsName and Join work on text alone.
 */
#include "paths/file_system.h"

namespace delver {

PathText FolderOf(FileSystem& fs, PathView path) {
  switch (fs.TestFolder(path)) {
    case EntryType::kFolder:
      return PathText(path);
    case EntryType::kNone:
      return {};
    case EntryType::kOther:
      break;
  }
  // A file: the folder that holds it. A text can name a file with more after its name
  // ("list.txt\." on Windows), so its parent text may still be that file: go up until
  // a folder.
  PathText text(path);
  for (;;) {
    PathText parent = ParentPath(text, fs.style());
    // The size check stops the climb where ParentPath can shorten no further, so a root that tests
    // as kOther gives the empty text instead of looping.
    if (parent.empty() || parent.size() >= text.size()) return {};
    switch (fs.TestFolder(parent)) {
      case EntryType::kFolder:
        return parent;
      case EntryType::kNone:
        return {};
      case EntryType::kOther:
        text = std::move(parent);
        break;
    }
  }
}

PathText ExistingPath(FileSystem& fs, PathView text, PathView program_folder) {
  const PathStyle style = fs.style();
  PathText s(text);
  for (;;) {
    // A bare drive is tested and returned with a separator added, so C: gives C:\. When that root
    // is absent, the walk goes on upward from C:.
    if (IsBareDrive(s, style)) {
      PathText root = s + Separator(style);
      if (fs.Exists(root)) return root;
    } else if (!s.empty() && fs.Exists(s)) {
      return s;
    }
    // Each step removes at least one character, so the walk ends.
    PathText parent = ParentPath(s, style);
    if (parent.empty() || parent.size() >= s.size()) return PathText(program_folder);
    s = std::move(parent);
  }
}

bool FoldsCaseAt(FileSystem& fs, PathView path) {
  const PathStyle style = fs.style();
  PathText s(path);
  for (;;) {
    std::unique_ptr<FolderHandle> folder;
    if (!s.empty() && fs.OpenFolderToRead(s, folder).ok()) return fs.FoldsCase(*folder);
    PathText parent = ParentPath(s, style);
    if (parent.empty() || parent.size() >= s.size()) {
      // A relative destination with no existing folder in its text: the current one's.
      if (!s.empty() && RootLength(s, style) == 0 &&
          fs.OpenFolderToRead(DV_PATH("."), folder).ok()) {
        return fs.FoldsCase(*folder);
      }
      // Nothing could be opened: the answer falls back to the platform, folding on Windows only.
      return style == PathStyle::Windows;
    }
    s = std::move(parent);
  }
}

Status ListSubfolders(FileSystem& fs, PathView path, std::vector<Subfolder>& out) {
  std::unique_ptr<FolderHandle> folder;
  Status st = fs.OpenFolderToRead(path, folder);
  if (!st.ok()) return st;
  SubfolderList list;
  // What ReadSubfolders appended is copied out even when it failed, and its status is returned
  // with it, so a partial listing reaches the caller together with its error.
  st = fs.ReadSubfolders(*folder, false, list);
  out.reserve(out.size() + list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    out.push_back({PathText(list.name(i)), list.kind(i)});
  return st;
}

Status CheckWindowsName(PathView name, std::size_t longest) {
  constexpr unsigned long kInvalidName = 123;  // ERROR_INVALID_NAME
  constexpr unsigned long kTooLong = 206;      // ERROR_FILENAME_EXCED_RANGE
  if (name.empty() || name == DV_PATH(".") || name == DV_PATH("..")) {
    return Status::Win32(kInvalidName);
  }
  // Characters are checked before the length, so a name that is both too long and holds a | gives
  // the invalid-name code.
  for (const PathChar c : name) {
    if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|') {
      return Status::Win32(kInvalidName);
    }
  }
  if (name.size() > longest) return Status::Win32(kTooLong);
  return Status::Ok();
}

Status CarryAttributes(FileSystem& fs, FolderHandle& src, FolderHandle& dst, CarrySet what) {
  FolderAttributes attrs;
  const Status read = fs.ReadAttributes(src, what, attrs);
  if (!read.ok()) return read;
  return fs.ApplyAttributes(dst, what, attrs);
}

PathText Join(PathView base, PathView name, PathStyle style) {
  PathText out;
  // Exactly one separator is added: a base of C:\a and a name of b give C:\a\b, and a base ending
  // in a separator gets a second one.
  out.reserve(base.size() + 1 + name.size());
  out.append(base);
  out.push_back(Separator(style));
  out.append(name);
  return out;
}

}  // namespace delver
