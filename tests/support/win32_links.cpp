/*
 * Makes directory links for tests both on real Windows and under Wine, where the Windows API
 * cannot make them. On real Windows a junction is made by writing a mount-point reparse buffer
 * into an empty folder. Under Wine the work goes to the Unix shell through RunUnix, which learns
 * the command's exit status from a marker file. Links records each path passed to Make and removes
 * them when destroyed. LinkFixture builds a target, inner and link layout, falling back to a
 * folder named by DELVER_LINK_FIXTURE.
 */
#include "support/win32_links.h"

#ifdef _WIN32

// clang-format off
#include <windows.h>
#include <winioctl.h>
#include <aclapi.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <vector>

namespace delver::testing {
namespace {

// A path that is missing or unreadable counts as no link.
bool IsReparse(const PathText& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

HMODULE Module(const wchar_t* name) { return GetModuleHandleW(name); }

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  using Any = void (*)();
  // A null module yields null without calling GetProcAddress; the cast goes through a plain
  // function pointer type.
  return module == nullptr
             ? nullptr
             : reinterpret_cast<Fn>(reinterpret_cast<Any>(GetProcAddress(module, name)));
}

// Turns the empty folder `at` into a junction to `target`.
bool MakeJunction(const PathText& at, const PathText& target) {
  // The folder is opened as a directory (backup semantics) and as the reparse point itself, so
  // that its reparse data can be set.
  HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // A mount-point reparse buffer: tag (4 bytes), data length (2), reserved (2), the
  // offsets and lengths of the two names (2 each), then the substitute name in NT form
  // and the name to print, each followed by a null.
  const PathText substitute = L"\\??\\" + target;
  // The byte counts leave out the terminating nulls, which are the two extra bytes per name. For a
  // target of 10 units, the substitute is 14 units (28 bytes), the print name is 20 bytes, and the
  // buffer is 16+28+2+20+2 = 68 bytes.
  const WORD sub_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
  std::vector<char> buffer(16 + sub_bytes + 2 + print_bytes + 2, 0);
  auto put16 = [&](size_t at_byte, WORD v) { std::memcpy(&buffer[at_byte], &v, 2); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&buffer[0], &tag, 4);
  // This counts everything after the 8-byte header: 60 in the example.
  put16(4, static_cast<WORD>(buffer.size() - 8));
  put16(8, 0);
  put16(10, sub_bytes);
  // The offset is counted from the start of the names at byte 16, past the substitute and its
  // null: 30 in the example.
  put16(12, static_cast<WORD>(sub_bytes + 2));
  put16(14, print_bytes);
  // The nulls come from the zero-filled vector.
  std::memcpy(&buffer[16], substitute.c_str(), sub_bytes);
  std::memcpy(&buffer[16 + sub_bytes + 2], target.c_str(), print_bytes);
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                            static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  return ok != FALSE;
}

// Lets Everyone rewrite the link `at` itself (not what it leads to): anyone could then
// point it elsewhere, so it steers no run, although it is the user's own.
bool OpenToEveryone(const PathText& at) {
  HANDLE h = CreateFileW(at.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  PACL dacl = nullptr, opened = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  char everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  EXPLICIT_ACCESSW grant{};
  grant.grfAccessPermissions = FILE_ALL_ACCESS;
  grant.grfAccessMode = GRANT_ACCESS;
  grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
  // Each step runs only if the one before it succeeded; dacl points into sd, so only sd and the
  // merged ACL are freed.
  bool ok = CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size) &&
            GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) == ERROR_SUCCESS &&
            SetEntriesInAclW(1, &grant, dacl, &opened) == ERROR_SUCCESS &&
            SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, opened,
                            nullptr) == ERROR_SUCCESS;
  if (opened != nullptr) LocalFree(opened);
  if (sd != nullptr) LocalFree(sd);
  CloseHandle(h);
  return ok;
}

}  // namespace

bool UnderWine() { return Lookup<void (*)()>(Module(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string UnixQuoted(const PathText& windows_path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto to_unix = Lookup<ToUnix>(Module(L"kernel32.dll"), "wine_get_unix_file_name");
  // An empty result means there is no Unix path, and callers treat it as failure.
  if (to_unix == nullptr) return {};
  char* unix_path = to_unix(windows_path.c_str());
  if (unix_path == nullptr) return {};
  std::string out = "'";
  for (const char* c = unix_path; *c != '\0'; ++c) {
    // A single quote would end the quoted text, so it becomes close-quote, escaped quote, reopen.
    if (*c == '\'') {
      out += "'\\''";
    } else {
      out += *c;
    }
  }
  HeapFree(GetProcessHeap(), 0, unix_path);
  return out + "'";
}

bool RunUnix(const std::string& command) {
  if (!UnderWine()) return false;
  // Wine starts a Unix program without a process to wait for: the command leaves its
  // exit status in a file of its own, which appears whole once the command is done.
  static int runs = 0;
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  // A result above MAX_PATH means the buffer was too small.
  if (n == 0 || n > MAX_PATH) return false;
  const PathText done = PathText(temp, n) + L"delver-unix-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++runs);
  const std::string marker = UnixQuoted(done);
  const std::string partial = UnixQuoted(done + L".part");
  if (marker.empty()) return false;
  // The braces make $? the command's own status; writing to .part and then renaming it means the
  // marker never appears half-written.
  std::wstring line =
      L"/bin/sh -c \"" +
      FromUtf8("{ " + command + "; }; echo $? > " + partial + " && mv " + partial + " " + marker) +
      L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi)) {
    return false;
  }
  // The handles are closed at once, since waiting on them would not tell when the Unix command
  // ends.
  if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
  if (pi.hThread != nullptr) CloseHandle(pi.hThread);
  // Polls 3000 times at 10 ms, about 30 seconds, before giving up.
  for (int waited = 0; waited < 3000; ++waited) {
    HANDLE h = CreateFileW(done.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      char status[16] = {};
      DWORD got = 0;
      ReadFile(h, status, sizeof status - 1, &got, nullptr);
      CloseHandle(h);
      DeleteFileW(done.c_str());
      // Only a status of exactly "0" followed by a newline or the end counts as success.
      return status[0] == '0' && (status[1] == '\n' || status[1] == '\0');
    }
    Sleep(10);
  }
  return false;
}

Links::~Links() {
  if (made_.empty()) return;
  if (!UnderWine()) {
    // A junction is removed like an empty folder, which leaves its target untouched.
    for (const PathText& at : made_) RemoveDirectoryW(at.c_str());
    return;
  }
  std::string command = "rm -f";
  for (const PathText& at : made_) command += " " + UnixQuoted(at);
  // A single rm -f removes all the recorded Unix links.
  RunUnix(command);
}

bool Links::Make(const PathText& at, const PathText& target, std::string& why) {
  // The path is recorded before any attempt, so a partly made link is still removed.
  made_.push_back(at);
  if (!UnderWine()) {
    // IsReparse confirms that the reparse data actually took.
    if (CreateDirectoryW(at.c_str(), nullptr) && MakeJunction(at, target) && IsReparse(at)) {
      return true;
    }
    RemoveDirectoryW(at.c_str());
    why = "no junction can be made here";
    return false;
  }
  const std::string from = UnixQuoted(at), to = UnixQuoted(target);
  // IsReparse confirms that Wine shows the new Unix link as a reparse point.
  if (!from.empty() && !to.empty() && RunUnix("ln -s " + to + " " + from) && IsReparse(at)) {
    return true;
  }
  why = "no Unix link can be made from this Wine";
  return false;
}

bool MakeForeign(const PathText& link, const PathText& folder, std::string& why) {
  if (!UnderWine()) {
    if (OpenToEveryone(link)) return true;
    why = "the link's permissions cannot be changed here";
    return false;
  }
  // The uid test makes the command fail without root, so chown is tried only as root.
  if (RunUnix("[ $(id -u) = 0 ] && chown nobody " + UnixQuoted(folder))) return true;
  why = "giving a folder to another Unix user needs root";
  return false;
}

LinkFixture::LinkFixture(const TempFolder& tmp) {
  const PathText own = tmp.text() + L"\\links";
  CreateDirectoryW(own.c_str(), nullptr);
  CreateDirectoryW((own + L"\\target").c_str(), nullptr);
  CreateDirectoryW((own + L"\\target\\inner").c_str(), nullptr);
  std::string why;
  // The links are made through the member, so they are removed together with the fixture.
  if (links.Make(own + L"\\link", own + L"\\target", why)) {
    folder = own;
    how = UnderWine() ? "Unix link" : "junction";
    return;
  }
  const char* prepared = std::getenv("DELVER_LINK_FIXTURE");
  // The prepared folder is used only if its link exists as a reparse point; otherwise folder stays
  // empty.
  if (prepared != nullptr && *prepared != '\0' && IsReparse(FromUtf8(prepared) + L"\\link")) {
    folder = FromUtf8(prepared);
    how = "prepared link";
  }
}

}  // namespace delver::testing

#endif  // _WIN32
