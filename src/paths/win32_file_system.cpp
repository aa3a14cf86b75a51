// The file system on Windows: wide Win32 calls, every path in the extended-length form
// so that no operation stops at MAX_PATH. A folder handle of the walk holds the folder
// open (a directory handle that lets others read and write in it but not delete,
// rename or replace it) together with its extended-length text. Every name below an
// open folder is looked up, created and opened relative to that handle, as the
// system's own NtCreateFile allows, never through a text that a rename or a junction
// made meanwhile could lead elsewhere. The text serves only to take a suspended folder
// up again, and is checked against the folder's identity when it does.
#include "paths/win32_file_system.h"

// clang-format off
#include <windows.h>
#include <winternl.h>
#include <aclapi.h>
// clang-format on

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>

#include "paths/file_system.h"
#include "paths/win32_attributes.h"
#include "paths/win32_links.h"

namespace delver {
namespace {

constexpr wchar_t kExtendedPrefix[] = L"\\\\?\\";
constexpr wchar_t kExtendedUncPrefix[] = L"\\\\?\\UNC\\";
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";

// What a walk's folder handle may do: list and read attributes.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Others may go on reading and writing in a folder the walk holds; without the right to
// delete, no one can rename it, remove it or put a junction in its place meanwhile.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

Status Failure(DWORD err) { return Status::Win32(err); }

// The system's own calls that open a name relative to an open folder. They are part of
// every Windows; they are looked up at run time since the import library of the
// system's native layer is not one the linker takes by default.
struct NativeCalls {
  using CreateFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using ListFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID,
                                  ULONG, FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);
  using ErrorFn = ULONG(NTAPI*)(NTSTATUS);
  CreateFn create = nullptr;
  ListFn list = nullptr;
  ErrorFn error = nullptr;
  // Wine opens what a link leads to even when asked for the link itself, so there a
  // handle never shows a link; only the entry's own attributes in its folder do.
  bool opens_links_through = false;
};

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  // Through the one function type that matches every other.
  using Any = void (*)();
  return reinterpret_cast<Fn>(reinterpret_cast<Any>(GetProcAddress(module, name)));
}

const NativeCalls& Native() {
  static const NativeCalls calls = [] {
    NativeCalls c;
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      c.create = Lookup<NativeCalls::CreateFn>(ntdll, "NtCreateFile");
      c.list = Lookup<NativeCalls::ListFn>(ntdll, "NtQueryDirectoryFile");
      c.error = Lookup<NativeCalls::ErrorFn>(ntdll, "RtlNtStatusToDosError");
      c.opens_links_through = GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }
    return c;
  }();
  return calls;
}

struct RelativeName {
  RelativeName(HANDLE parent, PathView name) {
    text.Buffer = const_cast<PWSTR>(name.data());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  }
  UNICODE_STRING text;
  OBJECT_ATTRIBUTES attributes;
};

// Opens or creates `name` in the open folder `parent`; ERROR_SUCCESS or the system's
// code. `options` are the native create options (a folder, not following a link).
DWORD OpenRelative(HANDLE parent, PathView name, ACCESS_MASK access, ULONG share, ULONG disposition,
                   ULONG options, HANDLE& out) {
  const NativeCalls& nt = Native();
  if (nt.create == nullptr || nt.error == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  RelativeName rel(parent, name);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  NTSTATUS st =
      nt.create(&h, access | SYNCHRONIZE, &rel.attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                share, disposition,
                options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  if (st < 0) return nt.error(st);
  out = h;
  return ERROR_SUCCESS;
}

// The own attributes of `name` in the open folder `parent` (a link's, not its target's),
// from a listing of that folder restricted to the name. (The system's attribute query
// by name would do in one call, but Wine ignores the folder handle it is given.)
DWORD AttributesRelative(HANDLE parent, PathView name, DWORD& attributes) {
  const NativeCalls& nt = Native();
  if (nt.list == nullptr || nt.error == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  // These would be wildcards of the listing; no entry has them in its name.
  if (name.find_first_of(L"<>\"") != PathView::npos) return ERROR_INVALID_NAME;
  // A listing of its own, so that the walk's listing of the folder is not disturbed.
  HANDLE folder = nullptr;
  DWORD err = OpenRelative(parent, PathView(), FILE_LIST_DIRECTORY,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                           FILE_DIRECTORY_FILE, folder);
  if (err != ERROR_SUCCESS) return err;
  RelativeName rel(nullptr, name);
  IO_STATUS_BLOCK io{};
  alignas(8) char buffer[sizeof(FILE_ID_BOTH_DIR_INFO) + 512 * sizeof(wchar_t)];
  NTSTATUS st = nt.list(folder, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                        FileIdBothDirectoryInformation, TRUE, &rel.text, TRUE);
  CloseHandle(folder);
  if (st == static_cast<NTSTATUS>(0x80000006L)) return ERROR_FILE_NOT_FOUND;  // no more files
  if (st < 0) return nt.error(st);
  attributes = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer)->FileAttributes;
  return ERROR_SUCCESS;
}

// Why a text has no extended-length form: it is empty, or it holds a null character.
DWORD Unusable(PathView text) { return text.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME; }

bool StartsWith(PathView text, PathView prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

PathText FullPathName(const PathText& text) {
  std::wstring buffer(text.size() + MAX_PATH, L'\0');
  for (;;) {
    DWORD n =
        GetFullPathNameW(text.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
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
// wildcard, no stream (":") and no "." or "..", or the operation would reach another
// entry than the one named.
bool IsPlainName(PathView name) {
  if (name.empty() || name == L"." || name == L".." || name.size() > 32767 / 2) return false;
  constexpr wchar_t kNotInAName[] = {L'\\', L'/', L'*', L'?', L':', L'\0'};
  return name.find_first_of(PathView(kNotInAName, 6)) == PathView::npos;
}

bool IsNotFound(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME ||
         err == ERROR_BAD_PATHNAME || err == ERROR_INVALID_DRIVE || err == ERROR_BAD_NETPATH ||
         err == ERROR_BAD_NET_NAME || err == ERROR_DIRECTORY;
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
  HANDLE h =
      FindFirstFileExW(ext.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  attributes = data.dwFileAttributes;
  return true;
}

// The attributes and reparse tag of an open entry, as the handle sees it.
bool HandleAttributes(HANDLE h, DWORD& attributes, DWORD& tag) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) {
    attributes = info.FileAttributes;
    tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info.ReparseTag : 0;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION basic;
  if (!GetFileInformationByHandle(h, &basic)) return false;
  attributes = basic.dwFileAttributes;
  tag = 0;
  return true;
}

bool ReadIdentity(HANDLE h, FolderId& out) {
  FILE_ID_INFO info{};
  if (GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info)) {
    std::uint64_t low = 0, high = 0;
    static_assert(sizeof info.FileId.Identifier == 16);
    std::memcpy(&low, info.FileId.Identifier, 8);
    std::memcpy(&high, info.FileId.Identifier + 8, 8);
    out.device = info.VolumeSerialNumber;
    out.node = low ^ high;  // NTFS gives 64 bits; a 128-bit identity is folded
    return true;
  }
  BY_HANDLE_FILE_INFORMATION basic;
  if (!GetFileInformationByHandle(h, &basic)) return false;
  out.device = basic.dwVolumeSerialNumber;
  out.node = (static_cast<std::uint64_t>(basic.nFileIndexHigh) << 32) | basic.nFileIndexLow;
  return true;
}

// The text of a folder with every link and junction on its way resolved, as the system
// names it in the end; the same folder gives the same text however it was reached.
bool FinalPath(HANDLE h, PathText& out) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return false;
    if (n < buffer.size()) {
      buffer.resize(n);
      out = std::move(buffer);
      return true;
    }
    buffer.resize(n);
  }
}

bool FinalPath(const PathText& path, PathText& out) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = FinalPath(h, out);
  CloseHandle(h);
  return ok;
}

// Whether two texts of a folder name it alike, as the system compares names.
bool SameText(PathView a, PathView b) {
  while (a.size() > 1 && a.back() == L'\\') a.remove_suffix(1);
  while (b.size() > 1 && b.back() == L'\\') b.remove_suffix(1);
  return a.size() == b.size() &&
         CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The length of the root of an extended-length text, its separator included: the
// drive (\\?\C:\), the share (\\?\UNC\server\share\) or the volume
// (\\?\Volume{...}\); 0 for any other text.
std::size_t RootLength(PathView ext) {
  std::size_t at = 0, parts = 0;
  if (StartsWith(ext, kExtendedUncPrefix)) {
    at = std::size(kExtendedUncPrefix) - 1;
    parts = 2;
  } else if (StartsWith(ext, kExtendedPrefix)) {
    at = std::size(kExtendedPrefix) - 1;
    parts = 1;
  } else {
    return 0;
  }
  for (; parts > 0; --parts) {
    const std::size_t end = ext.find(L'\\', at);
    if (end == PathView::npos || end == at) return 0;
    at = end + 1;
  }
  return at;
}

class Win32Handle final : public FolderHandle {
 public:
  Win32Handle(PathText path, HANDLE h, bool through_link)
      : path_(std::move(path)), h_(h), through_link_(through_link) {}
  ~Win32Handle() override { Close(); }
  Win32Handle(const Win32Handle&) = delete;
  Win32Handle& operator=(const Win32Handle&) = delete;

  bool open() const { return h_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (open()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  bool Know() {
    if (!known_ && open()) known_ = ReadIdentity(h_, id_);
    return known_;
  }

  PathText path_;  // extended-length text of the folder, as the walk reached it
  HANDLE h_;
  // Reached through a link of the user's own as its last step: taken up again through
  // it too.
  bool through_link_;
  bool known_ = false;
  FolderId id_;
};

Win32Handle& Held(FolderHandle& h) { return static_cast<Win32Handle&>(h); }

// Runs `work` on a handle of its own, opened with `access`, on the entry `name` of the
// open folder `folder` (the folder itself for an empty name), never through a link.
template <typename Work>
Status Through(FolderHandle& folder, PathView name, ACCESS_MASK access, Work work) {
  Win32Handle& f = Held(folder);
  if (!f.open()) return Failure(ERROR_INVALID_HANDLE);
  HANDLE h = INVALID_HANDLE_VALUE;
  const DWORD err = OpenRelative(f.h_, name, access, kFolderShare | FILE_SHARE_DELETE, FILE_OPEN,
                                 FILE_OPEN_REPARSE_POINT, h);
  if (err != ERROR_SUCCESS) return Failure(err);
  const Status st = work(h);
  CloseHandle(h);
  return st;
}

// Whether a folder's calls go over the network (a share, or a drive letter mapped to
// one): the walk keeps many of them in flight there, as the system's own copy tool
// does.
bool IsRemote(const PathText& extended) {
  if (extended.rfind(kExtendedUncPrefix, 0) == 0) return true;
  if (extended.size() >= 6 && extended.rfind(kExtendedPrefix, 0) == 0 && extended[5] == L':') {
    const wchar_t root[] = {extended[4], L':', L'\\', L'\0'};
    return GetDriveTypeW(root) == DRIVE_REMOTE;
  }
  return false;
}

// Opens a folder by its text for the walk; `follow` says whether a link or junction as
// the last step is gone through (the folder the user named) or opened itself.
DWORD OpenByText(const PathText& path, bool follow, HANDLE& out) {
  out = CreateFileW(path.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                    nullptr);
  if (out == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD attributes = 0, tag = 0;
  if (!HandleAttributes(out, attributes, tag) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
    return ERROR_DIRECTORY;
  }
  return ERROR_SUCCESS;
}

// The security (owner and DACL) of the entry `name` of the open folder `parent` (empty:
// `parent` itself); for a link, of the reparse point itself, not of what it leads to.
// Freed with LocalFree.
DWORD SecurityOf(HANDLE parent, PathView name, PSECURITY_DESCRIPTOR& out) {
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err =
      OpenRelative(parent, name, READ_CONTROL, kFolderShare, FILE_OPEN, FILE_OPEN_REPARSE_POINT, h);
  if (err != ERROR_SUCCESS) return err;
  err = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &out);
  CloseHandle(h);
  return err;
}

// Whether the link `name` of the open folder `parent` may be gone through: every route
// that meets a link in the destination asks here. Another user could point a link of
// theirs, or swap one in a folder they may change, at any moment.
Status JudgeLinkAt(HANDLE parent, PathView name) {
  PSECURITY_DESCRIPTOR link = nullptr, holder = nullptr;
  DWORD err = SecurityOf(parent, name, link);
  if (err == ERROR_SUCCESS) err = SecurityOf(parent, PathView(), holder);
  const Status verdict = err == ERROR_SUCCESS ? win32::JudgeLink(link, holder) : Failure(err);
  if (link != nullptr) LocalFree(link);
  if (holder != nullptr) LocalFree(holder);
  return verdict;
}

enum class Kind { kFolder, kLink, kOther };

// What the entry `name` of an open folder is by its own attributes: a folder, a link or
// junction (to anything), or something else.
DWORD Examine(HANDLE parent, PathView name, Kind& kind) {
  DWORD attributes = 0;
  DWORD err = AttributesRelative(parent, name, attributes);
  if (err != ERROR_SUCCESS) return err;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  kind = folder ? Kind::kFolder : Kind::kOther;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_SUCCESS;
  // Only the reparse point itself tells its tag. Where the system cannot open one
  // without following it (Wine), the tag stays 0, which counts as a link.
  DWORD tag = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (OpenRelative(parent, name, FILE_READ_ATTRIBUTES, kFolderShare | FILE_SHARE_DELETE, FILE_OPEN,
                   FILE_OPEN_REPARSE_POINT, h) == ERROR_SUCCESS) {
    DWORD own = 0;
    if (!HandleAttributes(h, own, tag) || !(own & FILE_ATTRIBUTE_REPARSE_POINT)) tag = 0;
    CloseHandle(h);
  }
  if (IsLinkTag(tag)) kind = Kind::kLink;
  return ERROR_SUCCESS;
}

// What stands under `name` in an open folder when a creation found it there already.
Status WhatIsThere(HANDLE parent, PathView name) {
  Kind kind = Kind::kOther;
  DWORD err = Examine(parent, name, kind);
  if (err != ERROR_SUCCESS) return Failure(err);
  if (kind == Kind::kFolder) return Status::Exists();
  if (kind == Kind::kOther) return Status::Of(Status::kFileInTheWay);
  // The user's own link to a folder is gone through as any existing level is; another
  // user's must not steer where this run creates folders.
  Status owner = JudgeLinkAt(parent, name);
  if (owner.code == Status::kForeignLink) return owner;
  HANDLE target = INVALID_HANDLE_VALUE;
  if (!owner.ok() ||
      OpenRelative(parent, name, FILE_LIST_DIRECTORY, kFolderShare | FILE_SHARE_DELETE, FILE_OPEN,
                   FILE_DIRECTORY_FILE, target) != ERROR_SUCCESS) {
    return Status::Of(Status::kLinkInTheWay);
  }
  CloseHandle(target);
  return Status::Exists();
}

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
    return Status::Of(Status::kFileInTheWay);
  }

  Status OpenFolder(PathView path, std::unique_ptr<FolderHandle>& out) override {
    std::unique_ptr<FolderHandle> named;
    if (Status st = OpenFolderToRead(path, named); !st.ok()) return st;
    Win32Handle& h = Held(*named);
    // Where the folder reached is the one its text names, no link was gone through on
    // the way (whatever one might stand there now, this folder is the one named).
    PathText final_text;
    if (FinalPath(h.h_, final_text) && SameText(final_text, h.path_)) {
      out = std::move(named);
      return Status::Ok();
    }
    // Otherwise the way is taken again one folder at a time, each held while the next
    // is opened inside it, so that every link on it is judged as one in the
    // destination is.
    const std::size_t root = RootLength(h.path_);
    if (root == 0) {
      out = std::move(named);  // a device's text: no folder route to follow
      return Status::Ok();
    }
    PathText text = std::move(h.path_);
    named.reset();
    std::unique_ptr<FolderHandle> here;
    if (Status st = OpenFolderToRead(PathView(text).substr(0, root), here); !st.ok()) return st;
    for (std::size_t at = root; at < text.size();) {
      std::size_t end = text.find(L'\\', at);
      if (end == PathText::npos) end = text.size();
      if (end > at) {
        std::unique_ptr<FolderHandle> next;
        const PathView name = PathView(text).substr(at, end - at);
        if (Status st = OpenChild(*here, name, LinkRule::kOwnOnly, next, nullptr); !st.ok())
          return st;
        here = std::move(next);
      }
      at = end + 1;
    }
    Held(*here).path_ = std::move(text);
    Held(*here).through_link_ = true;  // taken up again by its text, as the user named it
    out = std::move(here);
    return Status::Ok();
  }

  // What the user named is followed as the system follows it.
  Status OpenFolderToRead(PathView path, std::unique_ptr<FolderHandle>& out) override {
    PathText ext = ExtendedLengthPath(path);
    if (ext.empty()) return Failure(Unusable(path));
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD err = OpenByText(ext, true, h);
    if (err != ERROR_SUCCESS) return Failure(err);
    out = std::make_unique<Win32Handle>(std::move(ext), h, true);
    return Status::Ok();
  }

  Status ReadSubfolders(FolderHandle& folder, bool want_leaf_hints, SubfolderList& out) override {
    // A listing does not tell whether a folder has subfolders; no leaf hints here.
    (void)want_leaf_hints;
    Win32Handle& h = Held(folder);
    if (!h.open()) return Failure(ERROR_INVALID_HANDLE);
    // Each thread of a walk lists into its own buffer.
    alignas(8) static thread_local char buffer_[64 * 1024];
    // The folder held is listed, not whatever its text names by now.
    FILE_INFO_BY_HANDLE_CLASS which = FileIdBothDirectoryRestartInfo;
    for (;;) {
      if (!GetFileInformationByHandleEx(h.h_, which, buffer_, sizeof buffer_)) {
        const DWORD err = GetLastError();
        // An empty drive root has no "." entry: its first query finds nothing at all.
        if (err == ERROR_NO_MORE_FILES || err == ERROR_FILE_NOT_FOUND) return Status::Ok();
        return Failure(err);
      }
      which = FileIdBothDirectoryInfo;
      for (std::size_t pos = 0;;) {
        const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer_ + pos);
        const PathView name(e->FileName, e->FileNameLength / sizeof(wchar_t));
        if ((e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..") {
          // For a reparse point the system gives its tag where the extended-attribute
          // size would stand.
          const bool link =
              (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(e->EaSize);
          out.Add(name, link ? Subfolder::kLink : Subfolder::kFolder);
        }
        if (e->NextEntryOffset == 0) break;
        pos += e->NextEntryOffset;
      }
    }
  }

  Status OpenChild(FolderHandle& parent, PathView name, LinkRule rule,
                   std::unique_ptr<FolderHandle>& out, bool* through_link) override {
    Win32Handle& p = Held(parent);
    if (!IsPlainName(name)) return Failure(ERROR_INVALID_NAME);
    if (!p.open()) return Failure(ERROR_INVALID_HANDLE);
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD err = OpenRelative(p.h_, name, kFolderAccess, kFolderShare, FILE_OPEN,
                             FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, h);
    if (err != ERROR_SUCCESS) {
      // A link to nowhere, where the system follows links even when asked not to.
      Kind kind = Kind::kOther;
      if (Examine(p.h_, name, kind) == ERROR_SUCCESS && kind == Kind::kLink) {
        return Status::Of(Status::kLinkInTheWay);
      }
      return Failure(err);
    }
    DWORD attributes = 0, tag = 0;
    if (!HandleAttributes(h, attributes, tag)) {
      err = GetLastError();
      CloseHandle(h);
      return Failure(err);
    }
    bool link = false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      link = IsLinkTag(tag);
      if (!link) {
        // Another kind of reparse point (a file kept in the cloud, say): its filter
        // serves the folder when it is opened the ordinary way.
        CloseHandle(h);
        err = OpenRelative(p.h_, name, kFolderAccess, kFolderShare, FILE_OPEN, FILE_DIRECTORY_FILE,
                           h);
        if (err != ERROR_SUCCESS) return Failure(err);
      }
    } else if (Native().opens_links_through) {
      // The folder opened is held, so the entry cannot change under its name meanwhile.
      Kind kind = Kind::kFolder;
      link = Examine(p.h_, name, kind) == ERROR_SUCCESS && kind == Kind::kLink;
    }
    if (!link) {
      out = std::make_unique<Win32Handle>(Child(p.path_, name), h, false);
      return Status::Ok();
    }
    // `h` holds the link itself (on Windows), so that it cannot be removed or renamed
    // while it is judged and gone through.
    Status verdict =
        rule == LinkRule::kNever ? Status::Of(Status::kLinkInTheWay) : JudgeLinkAt(p.h_, name);
    HANDLE target = INVALID_HANDLE_VALUE;
    if (verdict.ok()) {
      err = OpenRelative(p.h_, name, kFolderAccess, kFolderShare, FILE_OPEN, FILE_DIRECTORY_FILE,
                         target);
      if (err != ERROR_SUCCESS) {
        verdict = IsNotFound(err) ? Status::Of(Status::kLinkInTheWay) : Failure(err);
      }
    }
    CloseHandle(h);
    if (!verdict.ok()) return verdict;
    out = std::make_unique<Win32Handle>(Child(p.path_, name), target, true);
    if (through_link != nullptr) *through_link = true;
    return Status::Ok();
  }

  Status CreateChild(FolderHandle& parent, PathView name) override {
    Win32Handle& p = Held(parent);
    if (!IsPlainName(name)) return Failure(ERROR_INVALID_NAME);
    if (!p.open()) return Failure(ERROR_INVALID_HANDLE);
    HANDLE made = INVALID_HANDLE_VALUE;
    DWORD err = OpenRelative(p.h_, name, FILE_LIST_DIRECTORY, kFolderShare | FILE_SHARE_DELETE,
                             FILE_CREATE, FILE_DIRECTORY_FILE, made);
    if (err == ERROR_SUCCESS) {
      CloseHandle(made);
      return Status::Ok();
    }
    if (err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) return Failure(err);
    return WhatIsThere(p.h_, name);
  }

  Status ProbeChild(FolderHandle& parent, PathView name) override {
    Win32Handle& p = Held(parent);
    if (!IsPlainName(name)) return Failure(ERROR_INVALID_NAME);
    if (!p.open()) return Failure(ERROR_INVALID_HANDLE);
    DWORD attributes = 0;
    DWORD err = AttributesRelative(p.h_, name, attributes);
    if (err == ERROR_SUCCESS) return WhatIsThere(p.h_, name);
    if (err != ERROR_FILE_NOT_FOUND) return Failure(err);
    // A new folder needs a name its volume takes (a listing restricted to a longer name
    // merely finds nothing)...
    if (Status named = ProbeNewChild(parent, name); !named.ok()) return named;
    // ...and a parent that lets this user add one.
    HANDLE check = INVALID_HANDLE_VALUE;
    err = OpenRelative(p.h_, PathView(), FILE_ADD_SUBDIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                       FILE_DIRECTORY_FILE, check);
    if (err != ERROR_SUCCESS) return Failure(err);
    CloseHandle(check);
    return Status::Ok();
  }

  CarrySet Carriable() override { return win32::Carriable(); }

  // Through a handle of its own on the same folder, with the access the work needs.
  Status ReadAttributes(FolderHandle& src, CarrySet what, FolderAttributes& out) override {
    return Through(src, PathView(), win32::ReadAccess(what),
                   [&](HANDLE h) { return win32::ReadAttributes(h, what, out); });
  }

  Status ApplyAttributes(FolderHandle& dst, CarrySet what, const FolderAttributes& attrs) override {
    return Through(dst, PathView(), win32::ApplyAccess(what),
                   [&](HANDLE h) { return win32::ApplyAttributes(h, what, attrs); });
  }

  Status CarryChild(FolderHandle& src_parent, FolderHandle& dst_parent, PathView name,
                    CarrySet what, const FolderId* expected) override {
    if (!IsPlainName(name)) return Failure(ERROR_INVALID_NAME);
    FolderAttributes attrs;
    // Both ends opened as they are, a junction or link itself rather than its target.
    Status st = Through(src_parent, name, win32::ReadAccess(what), [&](HANDLE h) {
      FolderId seen;
      if (expected != nullptr && (!ReadIdentity(h, seen) || !(seen == *expected))) {
        return Status::Of(Status::kMoved);
      }
      return win32::ReadAttributes(h, what, attrs);
    });
    if (!st.ok()) return st;
    return Through(dst_parent, name, win32::ApplyAccess(what),
                   [&](HANDLE h) { return win32::ApplyAttributes(h, what, attrs); });
  }

  Status ProbeNewChild(FolderHandle& nearest_existing, PathView name) override {
    Win32Handle& p = Held(nearest_existing);
    if (!IsPlainName(name)) return Failure(ERROR_INVALID_NAME);
    if (!p.open()) return Failure(ERROR_INVALID_HANDLE);
    DWORD longest = 0;
    if (!GetVolumeInformationByHandleW(p.h_, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) ||
        longest == 0) {
      longest = 255;
    }
    return CheckWindowsName(name, longest);
  }

  unsigned SuggestedJobs(FolderHandle& source, FolderHandle& destination) override {
    return IsRemote(Held(source).path_) || IsRemote(Held(destination).path_) ? 16 : 1;
  }

  Status Duplicate(FolderHandle& folder, std::unique_ptr<FolderHandle>& out) override {
    Win32Handle& h = Held(folder);
    h.Know();
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), h.h_, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return Failure(GetLastError());
    }
    auto held = std::make_unique<Win32Handle>(h.path_, copy, h.through_link_);
    held->known_ = h.known_;
    held->id_ = h.id_;
    out = std::move(held);
    return Status::Ok();
  }

  bool Identify(FolderHandle& folder, FolderId& out) override {
    Win32Handle& h = Held(folder);
    if (!h.Know()) return false;
    out = h.id_;
    return true;
  }

  bool IsSameOrInsideFolder(FolderHandle& inner, FolderHandle& outer) override {
    PathText inner_final, outer_final;
    return Final(Held(inner), inner_final) && Final(Held(outer), outer_final) &&
           IsSameOrInside(inner_final, outer_final, PathStyle::Windows);
  }

  void Suspend(FolderHandle& folder) override {
    Win32Handle& h = Held(folder);
    if (!h.open()) return;
    h.Know();  // a folder whose identity cannot be read is not taken up again
    h.Close();
  }

  Status Resume(FolderHandle& folder, FolderHandle& child) override {
    (void)child;
    Win32Handle& h = Held(folder);
    if (h.open()) return Status::Ok();
    // Its text leads through folders that the walk holds open below it, which no one
    // can rename meanwhile; what it names now must still be the folder let go.
    HANDLE again = INVALID_HANDLE_VALUE;
    DWORD err = OpenByText(h.path_, h.through_link_, again);
    if (err != ERROR_SUCCESS) return IsNotFound(err) ? Status::Of(Status::kMoved) : Failure(err);
    FolderId id;
    if (!h.known_ || !ReadIdentity(again, id) || !(id == h.id_)) {
      CloseHandle(again);
      return Status::Of(Status::kMoved);
    }
    h.h_ = again;
    return Status::Ok();
  }

  Status OpenParent(FolderHandle& child, const FolderId& expected,
                    std::unique_ptr<FolderHandle>& out) override {
    // The child's text as the walk reached it, less its last name: the folder the walk
    // came from, even where the child was reached through a link. Whatever that text
    // names now must still be the folder let go.
    const PathText& text = Held(child).path_;
    const std::size_t cut = text.find_last_of(L'\\');
    if (cut == PathText::npos || cut == 0) return Status::Of(Status::kMoved);
    PathText parent = text.substr(0, cut);
    if (parent.back() == L':') parent += L'\\';
    HANDLE again = INVALID_HANDLE_VALUE;
    const DWORD err = OpenByText(parent, true, again);
    if (err != ERROR_SUCCESS) return IsNotFound(err) ? Status::Of(Status::kMoved) : Failure(err);
    auto held = std::make_unique<Win32Handle>(std::move(parent), again, true);
    if (!held->Know() || !(held->id_ == expected)) return Status::Of(Status::kMoved);
    out = std::move(held);
    return Status::Ok();
  }

 private:
  static bool Final(Win32Handle& h, PathText& out) {
    return h.open() ? FinalPath(h.h_, out) : FinalPath(h.path_, out);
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
    return CollapseSeparators(text, 4, PathStyle::Windows);
  }
  // A leading pair of separators opens a server or device text and stays.
  bool server = text.size() >= 2 && (text[0] == L'\\' || text[0] == L'/') &&
                (text[1] == L'\\' || text[1] == L'/');
  PathText full = FullPathName(CollapseSeparators(text, server ? 2 : 0, PathStyle::Windows, true));
  if (StartsWith(full, kExtendedPrefix) || StartsWith(full, kDevicePrefix)) return full;
  if (StartsWith(full, L"\\\\")) return kExtendedUncPrefix + full.substr(2);
  return kExtendedPrefix + full;
}

FileSystem& NativeFileSystem() {
  // Shared, so that a run's thread left behind in a call keeps it past the end of main.
  static const std::shared_ptr<FileSystem> fs = std::make_shared<Win32FileSystem>();
  return *fs;
}

}  // namespace delver
