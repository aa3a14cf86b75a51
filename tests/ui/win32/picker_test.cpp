// FrmPath driven through its real Win32 window, modal, from inside its own loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "messages/messages.h"
#include "support/temp_folder.h"
#include "ui/picker_logic.h"
#include "ui/win32/folder_picker.h"
#include "ui/win32/resource.h"
#include "win32_test_support.h"

namespace delver::win32 {
namespace {

namespace stdfs = std::filesystem;
using delver::testing::TempFolder;
using testing::Click;
using testing::Key;
using testing::ListRows;
using testing::Text;
using testing::WhenWindow;

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.Folders({"start/b", "start/A", "start/c10", "start/c9"});
    std::ofstream(temp_.path() / "start" / "file.txt") << "x";
    shared_.PickedPath = Start();
    SetCursorPos(400, 300);
  }

  std::wstring Start() const { return (temp_.path() / "start").native(); }

  // Opens the picker modally and runs `act` on it once it is shown; returns when it
  // has closed.
  void Open(std::function<void(HWND)> act) {
    WhenWindow(kPickerCaption, std::move(act));
    FolderPicker picker(shared_, NativeFileSystem(), screen_);
    picker.Open(nullptr);
  }

  TempFolder temp_;
  SharedVariables shared_;
  Win32Screen screen_;
};

HWND List(HWND picker) { return GetDlgItem(picker, kDirPath); }

std::wstring CurrentRow(HWND picker) {
  const LRESULT row = SendMessageW(List(picker), LB_GETCURSEL, 0, 0);
  const std::vector<std::wstring> rows = ListRows(List(picker));
  return row >= 0 && static_cast<size_t>(row) < rows.size() ? rows[static_cast<size_t>(row)] : L"";
}

void ClickRow(HWND picker, const std::wstring& name, bool twice = false) {
  const int row = testing::FindRow(List(picker), name);
  ASSERT_GE(row, 0) << "no row " << ToUtf8(name);
  RECT rect{};
  SendMessageW(List(picker), LB_GETITEMRECT, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&rect));
  Click(List(picker), {rect.left + 20, (rect.top + rect.bottom) / 2}, twice);
}

std::wstring DriveShown(HWND picker) { return Text(GetDlgItem(picker, kDrvPath)); }

// Chooses the drive list's entry for `root` ("Q:\") as the user does.
void ChooseDrive(HWND picker, const std::wstring& root) {
  HWND drives = GetDlgItem(picker, kDrvPath);
  const std::wstring prefix{static_cast<wchar_t>(towlower(root[0])), L':'};
  const LRESULT index = SendMessageW(drives, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(prefix.c_str()));
  ASSERT_NE(index, CB_ERR) << "no drive " << ToUtf8(root);
  SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(picker, WM_COMMAND, MAKEWPARAM(kDrvPath, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(drives));
}

TEST_F(PickerTest, OpensAtTheStartFolderAmongItsAncestors) {
  bool closed_by_enter = false;
  Open([&](HWND picker) {
    std::vector<std::wstring> want;
    for (auto& [name, path] : ui::FolderAncestors(Start(), PathStyle::Windows))
      want.push_back(name);
    // Subfolders as Explorer orders them; the file is no folder.
    for (const wchar_t* name : {L"A", L"b", L"c9", L"c10"}) want.push_back(name);
    EXPECT_EQ(ListRows(List(picker)), want);
    EXPECT_EQ(CurrentRow(picker), L"start");
    EXPECT_EQ(DriveShown(picker).substr(0, 2),
              std::wstring({static_cast<wchar_t>(towlower(Start()[0])), L':'}));
    // The folders have the keyboard focus: the arrow keys move in them at once.
    EXPECT_EQ(GetFocus(), List(picker));
    EXPECT_EQ(Text(GetDlgItem(picker, kCmdSet)), L"確定");

    LOGFONTW font{};
    GetObjectW(
        reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(picker, kDrvPath), WM_GETFONT, 0, 0)),
        sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, L"ＭＳ Ｐゴシック");
    EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(font.lfHeight, -ui::RoundToEven(11.25 * WindowDpi(picker) / 72.0));
    // An icon of its own, not the main window's.
    const auto icon = reinterpret_cast<HICON>(SendMessageW(picker, WM_GETICON, ICON_BIG, 0));
    EXPECT_NE(icon, nullptr);
    EXPECT_NE(icon,
              LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_DELVER), IMAGE_ICON,
                         GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CXICON), LR_SHARED));
    EXPECT_TRUE(GetWindowLongW(picker, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongW(picker, GWL_STYLE) & WS_MAXIMIZEBOX);

    // Enter at once confirms the folder shown.
    Key(picker, VK_RETURN);
    closed_by_enter = IsWindowVisible(picker) == FALSE;
  });
  EXPECT_TRUE(closed_by_enter);
  EXPECT_EQ(shared_.PickedPath, Start());
}

TEST_F(PickerTest, ArrowsAndEnterOpenAFolderAndEscClosesAsTheCloseBoxDoes) {
  std::wstring opened;
  bool closed_by_esc = false;
  Open([&](HWND picker) {
    Key(picker, VK_DOWN);
    Key(picker, VK_RETURN);
    opened = CurrentRow(picker);
    Key(picker, VK_ESCAPE);
    closed_by_esc = IsWindowVisible(picker) == FALSE;
  });
  EXPECT_EQ(opened, L"A");
  EXPECT_TRUE(closed_by_esc);
  EXPECT_EQ(shared_.PickedPath, Start());
}

TEST_F(PickerTest, AClickHighlightsAndOnlyDoubleClickOrEnterOpens) {
  Open([&](HWND picker) {
    const std::vector<std::wstring> at_start = ListRows(List(picker));
    ClickRow(picker, L"b");
    EXPECT_EQ(ListRows(List(picker)), at_start);
    EXPECT_EQ(CurrentRow(picker), L"b");
    ClickRow(picker, L"b", true);
    EXPECT_EQ(ListRows(List(picker)).back(), L"b");
    EXPECT_EQ(ListRows(List(picker)).size(),
              at_start.size() - 3);  // one level deeper, no subfolders
    // Enter in the list opens the highlighted folder instead of confirming.
    ClickRow(picker, L"start");
    Key(picker, VK_RETURN);
    EXPECT_TRUE(IsWindowVisible(picker));
    EXPECT_EQ(ListRows(List(picker)), at_start);
    // A highlighted folder is not the one confirmed.
    ClickRow(picker, L"c9");
    SendMessageW(GetDlgItem(picker, kCmdSet), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(shared_.PickedPath, Start());
}

TEST_F(PickerTest, TheCloseBoxGivesTheStartFolderBack) {
  Open([&](HWND picker) {
    ClickRow(picker, L"b", true);
    ASSERT_EQ(CurrentRow(picker), L"b");
    PostMessageW(picker, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(shared_.PickedPath, Start());
}

TEST_F(PickerTest, AStartItCannotOpenLeavesTheListWhereItWas) {
  // Before the activation the lists show the current folder.
  wchar_t before[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  const std::wstring here = (temp_.path() / "start" / "A").native();
  SetCurrentDirectoryW(here.c_str());
  for (const std::wstring& start :
       {(temp_.path() / "start" / "file.txt").native(), std::wstring(L"\\\\nosuchserver\\share\\x"),
        std::wstring(L"C")}) {
    SCOPED_TRACE(ToUtf8(start));
    shared_.PickedPath = start;
    Open([&](HWND picker) {
      EXPECT_EQ(CurrentRow(picker), L"A");
      SendMessageW(GetDlgItem(picker, kCmdSet), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(shared_.PickedPath, here);
  }
  SetCurrentDirectoryW(before);
}

TEST_F(PickerTest, LayoutFollowsTheSize) {
  Open([&](HWND picker) {
    auto place = [picker](int id) {
      RECT rect{};
      GetWindowRect(GetDlgItem(picker, id), &rect);
      MapWindowPoints(nullptr, picker, reinterpret_cast<POINT*>(&rect), 2);
      return rect;
    };
    auto dir_height = [&] { return place(kDirPath).bottom - place(kDirPath).top; };
    auto width = [&](int id) { return place(id).right - place(id).left; };
    // The layout from the outer frame's size: W - 780, W - 825, W - 105, H - 800 twips.
    const double tpp = TwipsPerPixel(WindowDpi(picker));
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      RECT outer{};
      GetWindowRect(picker, &outer);
      const int w = ui::RoundToEven((outer.right - outer.left) * tpp);
      const int h = ui::RoundToEven((outer.bottom - outer.top) * tpp);
      EXPECT_EQ(place(kCmdSet).left, testing::Px(picker, w - 780));
      EXPECT_EQ(width(kDrvPath), testing::Px(picker, w - 825));
      EXPECT_EQ(width(kDirPath), testing::Px(picker, w - 105));
      EXPECT_EQ(dir_height(), testing::Px(picker, h - 800));
      EXPECT_EQ(place(kDirPath).top, testing::Px(picker, 360));
      // The closed drive list: the design's height where the font's line fits, higher
      // where the face that stands in for the design's has a taller line.
      HWND drives = GetDlgItem(picker, kDrvPath);
      HDC dc = GetDC(drives);
      HGDIOBJ old =
          SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(drives, WM_GETFONT, 0, 0)));
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      SelectObject(dc, old);
      ReleaseDC(drives, dc);
      // The box: the design's height at the least, and room for the line inside its
      // edges.
      const int closed = place(kDrvPath).bottom - place(kDrvPath).top;
      EXPECT_GE(closed, testing::Px(picker, 345));
      EXPECT_GE(closed, metrics.tmHeight + 2 * GetSystemMetrics(SM_CYEDGE))
          << "a line " << metrics.tmHeight << " px high";
      EXPECT_EQ(place(kDirPath).left, 0);
      EXPECT_EQ(place(kCmdSet).top, 0);
    };
    check("as opened");
    RECT client{};
    GetClientRect(picker, &client);
    EXPECT_EQ(client.right, testing::Px(picker, 4710));
    EXPECT_EQ(client.bottom, testing::Px(picker, 3390));

    // 300 twips wider and taller.
    const RECT before = place(kCmdSet);
    const int grow = testing::Px(picker, 300);
    RECT outer{};
    GetWindowRect(picker, &outer);
    SetWindowPos(picker, nullptr, 0, 0, outer.right - outer.left + grow,
                 outer.bottom - outer.top + grow, SWP_NOMOVE | SWP_NOZORDER);
    check("grown");
    EXPECT_EQ(place(kCmdSet).left, before.left + grow);
    // Smaller than the offsets: the lists shrink to nothing and nothing fails.
    SetWindowPos(picker, nullptr, 0, 0, 20, 20, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_GE(width(kDrvPath), 0);
    EXPECT_GE(dir_height(), 0);
    SendMessageW(GetDlgItem(picker, kCmdSet), BM_CLICK, 0, 0);
  });
}

// Drive letters mapped for the test: one to a folder, one to a folder that is not
// there (the Wine runner sets them); skipped where they are not given.
TEST_F(PickerTest, ChoosingADriveOpensItOrTellsWhyNot) {
  const char* good = std::getenv("DELVER_TEST_DRIVE");
  const char* broken = std::getenv("DELVER_BROKEN_DRIVE");
  if (good == nullptr || broken == nullptr) GTEST_SKIP() << "no test drives given";
  const std::wstring good_root = FromUtf8(good), broken_root = FromUtf8(broken);
  std::wstring told, title;
  Open([&](HWND picker) {
    const std::vector<std::wstring> at_start = ListRows(List(picker));
    WhenWindow(FromUtf8(messages::kDriveMessageTitle), [&](HWND box) {
      told = testing::MessageText(box);
      title = Text(box);
      testing::Dismiss(box);
    });
    ChooseDrive(picker, broken_root);
    // Nothing is put back: the failed drive stays chosen, the folder stays shown.
    EXPECT_EQ(DriveShown(picker).substr(0, 1),
              std::wstring(1, static_cast<wchar_t>(towlower(broken_root[0]))));
    EXPECT_EQ(ListRows(List(picker)), at_start);

    ChooseDrive(picker, good_root);
    EXPECT_EQ(ListRows(List(picker)).front(), good_root);
    EXPECT_EQ(CurrentRow(picker), good_root);
    SendMessageW(GetDlgItem(picker, kCmdSet), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(title, L"ドライブ選択");
  const std::wstring tail = L"\r\nドライブを選択し直してください。";
  ASSERT_GT(told.size(), tail.size()) << ToUtf8(told);
  EXPECT_EQ(told.substr(told.size() - tail.size()), tail);
  EXPECT_EQ(shared_.PickedPath, good_root);
}

}  // namespace
}  // namespace delver::win32
