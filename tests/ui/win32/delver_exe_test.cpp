// delver.exe end to end: the real program started as Explorer starts it, its windows
// found and driven from this process by window messages, the folders checked on disk
// and the program's end awaited.
//   DELVER_EXE        the program (required; the tests skip without it)
//   DELVER_E2E_ROOT   a folder to work in (a drive letter of its own under Wine);
//                     the system's temporary folder when not given
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "paths/path_text.h"
#include "ui/placement.h"
#include "ui/win32/folder_picker.h"
#include "ui/win32/main_window.h"
#include "ui/win32/resource.h"
#include "ui/win32/win32_support.h"
#include "win32_test_support.h"

namespace delver::win32 {
namespace {

namespace stdfs = std::filesystem;
using testing::Text;
using testing::WaitForWindow;

std::wstring Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::wstring() : FromUtf8(value);
}

class DelverExeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = Env("DELVER_EXE");
    if (exe_.empty()) GTEST_SKIP() << "DELVER_EXE is not set";
    stdfs::path root = Env("DELVER_E2E_ROOT");
    if (root.empty()) root = stdfs::temp_directory_path();
    work_ = root / ("delver-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(work_);
    for (const char* folder : {"dst", "Work/Sales/Reports/Jan", "Work/Sales/Reports/Feb", "prog"}) {
      stdfs::create_directories(work_ / stdfs::path(folder).make_preferred());
    }
    // A copy of the program with its help text, in a folder of the test's own.
    const stdfs::path built(exe_);
    stdfs::copy_file(built, work_ / "prog" / "delver.exe");
    stdfs::copy_file(built.parent_path() / "how to use DV.txt",
                     work_ / "prog" / "how to use DV.txt");
  }

  void TearDown() override {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    std::error_code ignored;
    stdfs::remove_all(work_, ignored);
  }

  std::wstring Path(const char* relative) const {
    return (work_ / stdfs::path(relative).make_preferred()).native();
  }

  // Starts the copied program with `arguments` in the folder `current`.
  void Start(const std::wstring& arguments, const std::wstring& current) {
    std::wstring command = L"\"" + Path("prog/delver.exe") + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               current.c_str(), &startup, &process_));
  }

  // Waits for the program's end; its exit code, or -1 when it did not end.
  long Ended() {
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }

  HWND Window(const std::wstring& caption) { return WaitForWindow(process_.dwProcessId, caption); }

  // The window with the keyboard focus in the program's window thread.
  HWND Focus() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(process_.dwThreadId, &info);
    return info.hwndFocus;
  }

  bool IsFolder(const char* relative) const {
    return stdfs::is_directory(work_ / stdfs::path(relative));
  }

  std::wstring exe_;
  stdfs::path work_;
  PROCESS_INFORMATION process_{};
};

TEST_F(DelverExeTest, MakesTheMarkedPartOfTheSourceAndCloses) {
  SetCursorPos(100, 100);
  Start(L"\"" + Path("dst") + L"\"", Path("dst"));
  HWND main = Window(kMainCaption);
  ASSERT_NE(main, nullptr);
  HWND saki = GetDlgItem(main, kTxtSakiPath), source = GetDlgItem(main, kTxtPath);
  EXPECT_EQ(Text(saki), Path("dst"));
  // Beside the pointer and on top.
  Win32Screen screen;
  const float tpp = screen.TwipsPerPixelX();
  RECT outer{};
  GetWindowRect(main, &outer);
  EXPECT_EQ(outer.left, ui::TwipsToPixels(ui::RoundToEven(100.0 * tpp - 550), tpp));
  EXPECT_EQ(outer.top, ui::TwipsToPixels(ui::RoundToEven(100.0 * tpp - 1050), tpp));
  EXPECT_TRUE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // A text set, part of it marked, the focus moved to the make button: the marking stays.
  const std::wstring text = Path("Work/Sales/Reports");
  SendMessageW(source, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main, kCmdMake0 + 1)));
  const WPARAM start = text.size() - 13;
  SendMessageW(source, EM_SETSEL, start, static_cast<LPARAM>(text.size()));
  SendMessageW(main, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(main, kCmdMake0)), TRUE);
  EXPECT_EQ(Focus(), GetDlgItem(main, kCmdMake0));
  EXPECT_EQ(SendMessageW(source, EM_GETSEL, 0, 0), MAKELONG(start, text.size()));

  SendMessageW(GetDlgItem(main, kCmdMake0), BM_CLICK, 0, 0);
  EXPECT_EQ(Ended(), 0);
  EXPECT_TRUE(IsFolder("dst/Sales/Reports"));
  EXPECT_FALSE(IsFolder("dst/Work"));
}

TEST_F(DelverExeTest, WithoutAPathThePickerComesFirstAndItsFolderBecomesTheDestination) {
  Start(L"", Path("dst"));
  HWND picker = Window(kPickerCaption);
  ASSERT_NE(picker, nullptr);
  HWND list = GetDlgItem(picker, kDirPath);
  // The main window is made but not shown yet.
  EXPECT_EQ(WaitForWindow(process_.dwProcessId, kMainCaption, std::chrono::milliseconds(0)),
            nullptr);
  // At the program's folder: open its parent, then "dst" in it, and confirm.
  const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
  ASSERT_GT(at, 0);
  EXPECT_EQ(testing::ListRows(list)[static_cast<size_t>(at)], L"prog");
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at - 1), 0);
  PostMessageW(list, WM_KEYDOWN, VK_RETURN, 1);  // Enter in the list opens
  for (int i = 0; i < 100 && testing::FindRow(list, L"dst") < 0; ++i) Sleep(20);
  const int dst = testing::FindRow(list, L"dst");
  ASSERT_GE(dst, 0);
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(dst), 0);
  SendMessageW(picker, WM_COMMAND, MAKEWPARAM(kDirPath, LBN_DBLCLK),
               reinterpret_cast<LPARAM>(list));
  SendMessageW(GetDlgItem(picker, kCmdSet), BM_CLICK, 0, 0);

  HWND main = Window(kMainCaption);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Text(GetDlgItem(main, kTxtSakiPath)), Path("dst"));
  // Esc ends the program and makes nothing.
  for (int i = 0; i < 100 && Focus() == nullptr; ++i) Sleep(20);
  PostMessageW(Focus(), WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(Ended(), 0);
  EXPECT_TRUE(stdfs::is_empty(work_ / "dst"));
}

TEST_F(DelverExeTest, AClosedPickerGivesTheProgramsFolderAndHelpOpensTheTextBesideIt) {
  // A notepad.exe left beside the program and in the current folder, both of which the
  // system's search would try first, must not be what starts: these are no programs.
  for (const char* folder : {"prog", "dst"}) {
    std::ofstream(work_ / folder / "notepad.exe") << "not a program";
  }
  // Started in a folder without the help text.
  Start(L"", Path("dst"));
  HWND picker = Window(kPickerCaption);
  ASSERT_NE(picker, nullptr);
  PostMessageW(picker, WM_CLOSE, 0, 0);
  HWND main = Window(kMainCaption);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Text(GetDlgItem(main, kTxtSakiPath)), Path("prog"));

  PostMessageW(GetDlgItem(main, kCmdHelp), BM_CLICK, 0, 0);  // a message box would block a send
  // The help text opens in Notepad, which the program does not wait for.
  HWND notepad = nullptr;
  for (int i = 0; i < 200 && notepad == nullptr; ++i) {
    EnumWindows(
        [](HWND hwnd, LPARAM found) -> BOOL {
          wchar_t title[256] = {};
          GetWindowTextW(hwnd, title, 256);
          if (IsWindowVisible(hwnd) && wcsstr(title, L"how to use DV") != nullptr) {
            *reinterpret_cast<HWND*>(found) = hwnd;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&notepad));
    if (notepad == nullptr) Sleep(50);
  }
  ASSERT_NE(notepad, nullptr);
  EXPECT_TRUE(IsWindow(main));
  DWORD notepad_pid = 0;
  GetWindowThreadProcessId(notepad, &notepad_pid);
  HANDLE viewer = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                              FALSE, notepad_pid);
  ASSERT_NE(viewer, nullptr);
  // The system's editor, from the system folder or the Windows folder.
  wchar_t image[MAX_PATH] = {}, system[MAX_PATH] = {}, windows[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  EXPECT_TRUE(QueryFullProcessImageNameW(viewer, 0, image, &size));
  GetSystemDirectoryW(system, MAX_PATH);
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring started = image;
  EXPECT_TRUE(_wcsicmp(image, (std::wstring(system) + L"\\notepad.exe").c_str()) == 0 ||
              _wcsicmp(image, (std::wstring(windows) + L"\\notepad.exe").c_str()) == 0)
      << ToUtf8(started);
  TerminateProcess(viewer, 0);
  WaitForSingleObject(viewer, 5000);
  CloseHandle(viewer);

  // The close box ends the program.
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(Ended(), 0);
}

TEST_F(DelverExeTest, CarriesBothIconsItsVersionAndItsManifest) {
  HMODULE image = LoadLibraryExW(exe_.c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  for (int id : {IDI_DELVER, IDI_PICKER}) {
    HICON icon = static_cast<HICON>(LoadImageW(image, MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr) << id;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
  const std::string manifest(bytes, SizeofResource(image, found));
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings\">true</longPathAware>"),
            std::string::npos);
  FreeLibrary(image);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(exe_.c_str(), 0, size, block.data()));
  wchar_t* version = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\041104B0\\ProductVersion",
                             reinterpret_cast<void**>(&version), &length));
  EXPECT_EQ(std::wstring(version), FromUtf8(DELVER_VERSION));
}

// Writes what the screen shows in `area` as a 24-bit BMP file.
bool CaptureScreen(const RECT& area, const std::wstring& file) {
  const int width = area.right - area.left, height = area.bottom - area.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file keeps its rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied =
      BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY) != FALSE;
  GdiFlush();
  const DWORD row = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof header + sizeof info.bmiHeader;
  header.bfSize = header.bfOffBits + row * static_cast<DWORD>(height);
  std::ofstream out(stdfs::path(file), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(row) * height);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return copied && out.good();
}

// Not a check: both windows as a user sees them, photographed for the README
// (wine_gui_tests.sh --screenshot).
TEST_F(DelverExeTest, Screenshot) {
  const std::wstring picture = Env("DELVER_SCREENSHOT");
  if (picture.empty()) GTEST_SKIP() << "only for the README's picture";
  // A source on C: and a destination on D:, as on a user's machine.
  for (const wchar_t* month : {L"Jan", L"Feb", L"Mar"}) {
    stdfs::create_directories(stdfs::path(L"C:\\Work\\Sales\\Reports") / month);
  }
  stdfs::create_directories(L"D:\\Backup");
  SetCursorPos(760, 170);
  Start(L"D:\\Backup", Path("dst"));
  HWND main = Window(kMainCaption);
  ASSERT_NE(main, nullptr);
  HWND source = GetDlgItem(main, kTxtPath);
  const std::wstring text = L"C:\\Work\\Sales\\Reports";
  SendMessageW(source, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(source, EM_SETSEL, text.size() - 13, static_cast<LPARAM>(text.size()));
  // The source's browse button, pressed without waiting for the modal picker.
  PostMessageW(GetDlgItem(main, kCmdSan), BM_CLICK, 0, 0);
  HWND picker = Window(kPickerCaption);
  ASSERT_NE(picker, nullptr);
  Sleep(1000);  // until both are painted
  RECT a{}, b{}, both{};
  GetWindowRect(main, &a);
  GetWindowRect(picker, &b);
  UnionRect(&both, &a, &b);
  InflateRect(&both, 8, 8);
  EXPECT_TRUE(CaptureScreen(both, picture));
  PostMessageW(picker, WM_CLOSE, 0, 0);
  Sleep(300);
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(Ended(), 0);
  std::error_code ignored;
  stdfs::remove_all(L"C:\\Work", ignored);
}

}  // namespace
}  // namespace delver::win32
