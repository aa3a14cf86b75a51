#include "support/win32_links.h"

#ifdef _WIN32

#include <windows.h>
#include <winioctl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace delver::testing {
namespace {

bool IsReparse(const PathText& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Turns the empty folder `at` into a junction to `target`.
bool MakeJunction(const PathText& at, const PathText& target) {
  HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // A mount-point reparse buffer: tag (4 bytes), data length (2), reserved (2), the
  // offsets and lengths of the two names (2 each), then the substitute name in NT form
  // and the name to print, each followed by a null.
  const PathText substitute = L"\\??\\" + target;
  const WORD sub_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
  std::vector<char> buffer(16 + sub_bytes + 2 + print_bytes + 2, 0);
  auto put16 = [&](size_t at_byte, WORD v) { std::memcpy(&buffer[at_byte], &v, 2); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&buffer[0], &tag, 4);
  put16(4, static_cast<WORD>(buffer.size() - 8));
  put16(8, 0);
  put16(10, sub_bytes);
  put16(12, static_cast<WORD>(sub_bytes + 2));
  put16(14, print_bytes);
  std::memcpy(&buffer[16], substitute.c_str(), sub_bytes);
  std::memcpy(&buffer[16 + sub_bytes + 2], target.c_str(), print_bytes);
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                            static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  return ok != FALSE;
}

}  // namespace

LinkFixture::LinkFixture(const TempFolder& tmp) {
  const PathText own = tmp.text() + L"\\links";
  CreateDirectoryW(own.c_str(), nullptr);
  CreateDirectoryW((own + L"\\target").c_str(), nullptr);
  CreateDirectoryW((own + L"\\target\\inner").c_str(), nullptr);
  CreateDirectoryW((own + L"\\link").c_str(), nullptr);
  if (MakeJunction(own + L"\\link", own + L"\\target") && IsReparse(own + L"\\link")) {
    folder = own;
    how = "junction";
    return;
  }
  const char* prepared = std::getenv("DELVER_LINK_FIXTURE");
  if (prepared != nullptr && *prepared != '\0' && IsReparse(FromUtf8(prepared) + L"\\link")) {
    folder = FromUtf8(prepared);
    how = "prepared link";
  }
}

}  // namespace delver::testing

#endif  // _WIN32
