// The file system on Windows: wide Win32 calls only, every path in the extended-length
// form so that no operation stops at MAX_PATH. A folder handle of the walk is the
// extended-length text of its folder, made once from the user's text and extended by
// one name per level, so the walk never resolves a full path again.
#include "paths/win32_file_system.h"

#include <windows.h>

#include <string>

#include "paths/file_system.h"

namespace delver {
namespace {

// Our own reasons, for what the system does not call a failure.
const char kLinkInTheWay[] = "同名のリンクがあります（リンク先には作成しません）";
const char kFileInTheWay[] = "同名のフォルダ以外の項目があります";
const char kLinkNotEntered[] = "リンクのため中には入りません";

constexpr wchar_t kExtendedPrefix[] = L"\\\\?\\";
constexpr wchar_t kExtendedUncPrefix[] = L"\\\\?\\UNC\\";
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";

std::string Reason(DWORD err) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n != 0 && text != nullptr) {
    PathView view(text, n);
    // The system's texts end in a line break.
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ')) {
      view.remove_suffix(1);
    }
    out = ToUtf8(view);
  }
  if (text != nullptr) LocalFree(text);
  if (out.empty()) out = "Windows error " + std::to_string(err);
  return out;
}

Status Failure(DWORD err) { return Status::Failed(Reason(err)); }

// Why a text has no extended-length form: it is empty, or it holds a null character.
DWORD Unusable(PathView text) { return text.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME; }

bool StartsWith(PathView text, PathView prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Copies `text`, keeping its first `keep` characters as they are and dropping every
// later separator that follows another one.
PathText CollapseSeparators(PathView text, size_t keep, bool slash_too) {
  auto is_sep = [slash_too](wchar_t c) { return c == L'\\' || (slash_too && c == L'/'); };
  PathText out(text.substr(0, keep));
  for (size_t i = keep; i < text.size(); ++i) {
    if (is_sep(text[i]) && !out.empty() && is_sep(out.back())) continue;
    out.push_back(text[i]);
  }
  return out;
}

PathText FullPathName(const PathText& text) {
  std::wstring buffer(text.size() + MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFullPathNameW(text.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                               nullptr);
    if (n == 0) return text;  // the call that follows fails with the system's own reason
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
}

// The text of an entry inside a folder given in extended-length form.
PathText Child(PathView folder, PathView name) {
  PathText out;
  out.reserve(folder.size() + 1 + name.size());
  out.append(folder);
  if (out.empty() || out.back() != L'\\') out.push_back(L'\\');
  out.append(name);
  return out;
}

// A name handed to the handle operations must be one component: no separator, no
// wildcard and no "." or "..", or the operation would reach another folder.
bool IsPlainName(PathView name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  constexpr wchar_t kNotInAName[] = {L'\\', L'/', L'*', L'?', L'\0'};
  return name.find_first_of(PathView(kNotInAName, 5)) == PathView::npos;
}

bool IsLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(tag);
}

// Looks one entry up by its exact name: its own attributes (a link's, not its
// target's) and, for a reparse point, its tag, which only a directory search gives.
// A tag that cannot be read stays 0, which counts as a link.
bool Probe(const PathText& path, DWORD& attributes, DWORD& tag, DWORD& err) {
  attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    err = GetLastError();
    return false;
  }
  tag = 0;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
      tag = data.dwReserved0;
      FindClose(h);
    }
  }
  return true;
}

bool IsNotFound(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
         err == ERROR_INVALID_NAME || err == ERROR_BAD_PATHNAME || err == ERROR_INVALID_DRIVE ||
         err == ERROR_BAD_NETPATH || err == ERROR_BAD_NET_NAME || err == ERROR_DIRECTORY;
}

// The attributes of a named entry (the entry itself, not what a link leads to). Files
// that are held open exclusively, such as the paging file, refuse the attribute query;
// a directory search still sees them.
bool Attributes(PathView path, DWORD& attributes, DWORD& err) {
  PathText ext = ExtendedLengthPath(path);
  if (ext.empty()) {
    err = Unusable(path);
    return false;
  }
  attributes = GetFileAttributesW(ext.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return true;
  err = GetLastError();
  if (IsNotFound(err) || ext.find_first_of(L"*?", 4) != PathText::npos) return false;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(ext.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                              nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  attributes = data.dwFileAttributes;
  return true;
}

// The text of a folder with every link and junction on its way resolved, as the system
// names it in the end; the same folder gives the same text however it was reached.
bool FinalPath(const PathText& path, PathText& out) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::wstring buffer(path.size() + MAX_PATH, L'\0');
  bool ok = false;
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) break;
    if (n < buffer.size()) {
      buffer.resize(n);
      out = std::move(buffer);
      ok = true;
      break;
    }
    buffer.resize(n);
  }
  CloseHandle(h);
  return ok;
}

class Win32Handle final : public FolderHandle {
 public:
  explicit Win32Handle(PathText path) : path_(std::move(path)) {}
  PathText path_;  // extended-length text of the folder
};

Win32Handle& Native(FolderHandle& h) { return static_cast<Win32Handle&>(h); }

class Win32FileSystem final : public FileSystem {
 public:
  PathStyle style() const override { return PathStyle::Windows; }

  EntryType TestFolder(PathView path) override {
    DWORD attributes = 0, err = 0;
    if (!Attributes(path, attributes, err)) return EntryType::kNone;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryType::kFolder : EntryType::kOther;
  }

  bool Exists(PathView path) override {
    DWORD attributes = 0, err = 0;
    return Attributes(path, attributes, err);
  }

  Status CreateFolder(PathView path) override {
    PathText ext = ExtendedLengthPath(path);
    if (ext.empty()) return Failure(Unusable(path));
    if (CreateDirectoryW(ext.c_str(), nullptr)) return Status::Ok();
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) return Failure(err);
    // What is there decides: a folder (or a link to one, as the user's own path may
    // hold) is there already; anything else is in the way.
    DWORD attributes = GetFileAttributesW(ext.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return Status::Exists();
    }
    return Status::Failed(kFileInTheWay);
  }

  Status OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) override {
    PathText ext = ExtendedLengthPath(path);
    if (ext.empty()) return Failure(Unusable(path));
    DWORD attributes = GetFileAttributesW(ext.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Failure(GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Failure(ERROR_DIRECTORY);
    out = std::make_unique<Win32Handle>(std::move(ext));
    return Status::Ok();
  }

  Status ReadSubfolders(FolderHandle& folder, bool want_leaf_hints,
                        SubfolderList& out) override {
    // A listing does not tell whether a folder has subfolders; no leaf hints here.
    (void)want_leaf_hints;
    PathText pattern = Child(Native(folder).path_, L"*");
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      // A drive's root has no "." entry, so an empty root finds nothing at all.
      return err == ERROR_FILE_NOT_FOUND ? Status::Ok() : Failure(err);
    }
    DWORD err = ERROR_NO_MORE_FILES;
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      PathView name(data.cFileName);
      if (name == L"." || name == L"..") continue;
      Subfolder::Kind kind =
          IsLink(data.dwFileAttributes, data.dwReserved0) ? Subfolder::kLink : Subfolder::kFolder;
      out.Add(name, kind);
    } while (FindNextFileW(h, &data) || (err = GetLastError()) != ERROR_NO_MORE_FILES);
    FindClose(h);
    return err == ERROR_NO_MORE_FILES ? Status::Ok() : Failure(err);
  }

  Status OpenChild(FolderHandle& parent, PathView name,
                   std::unique_ptr<FolderHandle>& out) override {
    if (!IsPlainName(name)) return Failure(ERROR_INVALID_NAME);
    PathText path = Child(Native(parent).path_, name);
    DWORD attributes = 0, tag = 0, err = 0;
    if (!Probe(path, attributes, tag, err)) return Failure(err);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Failure(ERROR_DIRECTORY);
    if (IsLink(attributes, tag)) return Status::Failed(kLinkNotEntered);
    out = std::make_unique<Win32Handle>(std::move(path));
    return Status::Ok();
  }

  Status CreateChild(FolderHandle& parent, PathView name) override {
    if (!IsPlainName(name)) return Failure(ERROR_INVALID_NAME);
    PathText path = Child(Native(parent).path_, name);
    if (CreateDirectoryW(path.c_str(), nullptr)) return Status::Ok();
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) return Failure(err);
    DWORD attributes = 0, tag = 0;
    if (!Probe(path, attributes, tag, err)) return Failure(err);
    if (IsLink(attributes, tag)) return Status::Failed(kLinkInTheWay);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Status::Exists();
    return Status::Failed(kFileInTheWay);
  }

  bool HasChildFolder(FolderHandle& parent, PathView name) override {
    if (!IsPlainName(name)) return false;
    DWORD attributes = 0, tag = 0, err = 0;
    return Probe(Child(Native(parent).path_, name), attributes, tag, err) &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(attributes, tag);
  }

  bool IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) override {
    PathText inner_final, outer_final;
    return FinalPath(Native(inner).path_, inner_final) &&
           FinalPath(Native(outer).path_, outer_final) &&
           IsSameOrInside(inner_final, outer_final, PathStyle::Windows);
  }
};

}  // namespace

bool IsLinkTag(unsigned long tag) { return tag == 0 || IsReparseTagNameSurrogate(tag); }

PathText ExtendedLengthPath(PathView text) {
  // The system would read a text only up to a null character, and so name another
  // entry than the one asked for.
  if (text.empty() || text.find(L'\0') != PathView::npos) return {};
  if (StartsWith(text, kExtendedPrefix)) {
    // Taken literally by the system, so only the doubled separators are mended here.
    return CollapseSeparators(text, 4, false);
  }
  // A leading pair of separators opens a server or device text and stays.
  bool server = text.size() >= 2 && (text[0] == L'\\' || text[0] == L'/') &&
                (text[1] == L'\\' || text[1] == L'/');
  PathText full = FullPathName(CollapseSeparators(text, server ? 2 : 0, true));
  if (StartsWith(full, kExtendedPrefix) || StartsWith(full, kDevicePrefix)) return full;
  if (StartsWith(full, L"\\\\")) return kExtendedUncPrefix + full.substr(2);
  return kExtendedPrefix + full;
}

FileSystem& NativeFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

}  // namespace delver
