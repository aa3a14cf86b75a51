// FrmDelver driven through its real Win32 window by window messages: texts set and
// typed, selections, clicks, dialog keys, drops as Explorer delivers them, and the real
// picker and message boxes, acted on from inside their modal loops.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "support/seam_file_system.h"
#include "support/temp_folder.h"
#include "ui/main_window_logic.h"
#include "ui/win32/folder_picker.h"
#include "ui/win32/main_window.h"
#include "ui/win32/progress_window.h"
#include "win32_test_support.h"

namespace delver::win32 {
namespace {

namespace stdfs = std::filesystem;
using delver::testing::TempFolder;
using testing::Click;
using testing::Drop;
using testing::Key;
using testing::Pump;
using testing::Text;
using testing::WhenWindow;

const std::wstring kTitle = FromUtf8(ui::kAppTitle);

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.Folders({"program", "dst", "Work/Sales/Reports/Jan", "Work/Sales/Reports/Feb"});
    SetCursorPos(100, 100);
    window_ = std::make_unique<MainWindow>(shared_, NativeFileSystem(), screen_, Path("program"));
  }

  std::wstring Path(const char* relative) const {
    return (temp_.path() / stdfs::path(relative).make_preferred()).native();
  }

  // Start-up with this destination (none: the picker comes first).
  void Open(const std::wstring& destination) {
    shared_.SakiPath = destination;
    ASSERT_TRUE(window_->Create());
    window_->Load();
    window_->Show();
    Pump(Main());
  }

  HWND Main() const { return window_->hwnd(); }
  HWND Item(int id) const { return GetDlgItem(Main(), id); }
  bool Enabled12() const {
    const bool one = IsWindowEnabled(Item(kCmdMake0 + 1)) != FALSE;
    EXPECT_EQ(one, IsWindowEnabled(Item(kCmdMake0 + 2)) != FALSE);
    return one;
  }
  DWORD Selection() const {
    return static_cast<DWORD>(SendMessageW(Item(kTxtPath), EM_GETSEL, 0, 0));
  }
  std::set<std::string> Created() const { return temp_.Tree(temp_.path() / "dst"); }

  TempFolder temp_;
  SharedVariables shared_;
  Win32Screen screen_;
  std::unique_ptr<MainWindow> window_;
};

// The picker's directory list and the row it shows as the open folder.
std::wstring CurrentRow(HWND picker) {
  HWND list = GetDlgItem(picker, kDirPath);
  const LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
  const std::vector<std::wstring> rows = testing::ListRows(list);
  return row >= 0 && static_cast<size_t>(row) < rows.size() ? rows[static_cast<size_t>(row)] : L"";
}

// Opens the folder of that name in the picker's directory list by a double click.
void OpenInList(HWND picker, const std::wstring& name) {
  HWND list = GetDlgItem(picker, kDirPath);
  const int row = testing::FindRow(list, name);
  ASSERT_GE(row, 0) << "no row " << ToUtf8(name);
  RECT rect{};
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  Click(list, {rect.left + 20, (rect.top + rect.bottom) / 2}, true);
}

TEST_F(MainWindowTest, LoadPlacesTheWindowBesideThePointerOnTopWithItsControls) {
  Open(Path("dst"));
  EXPECT_EQ(Text(Main()), kMainCaption);
  EXPECT_EQ(Text(Item(kTxtSakiPath)), Path("dst"));
  EXPECT_EQ(Text(Item(kTxtPath)), L"");

  // The pointer at (100, 100): the corner 950 twips right of and 450 below the
  // screen's, in the screen's pixels.
  const float tpp = screen_.TwipsPerPixelX();
  RECT outer{};
  GetWindowRect(Main(), &outer);
  EXPECT_EQ(outer.left, ui::TwipsToPixels(ui::RoundToEven(100.0 * tpp - 550), tpp));
  EXPECT_EQ(outer.top, ui::TwipsToPixels(ui::RoundToEven(100.0 * tpp - 1050), tpp));
  EXPECT_TRUE(GetWindowLongW(Main(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  const LONG style = GetWindowLongW(Main(), GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_NE(SendMessageW(Main(), WM_GETICON, ICON_BIG, 0), 0);

  struct Row {
    int id;
    const wchar_t* caption;
    int left, top, width;
  };
  const Row rows[] = {
      {kCmdSaki, L"作成先", 0, 0, 735},
      {kTxtSakiPath, L"", 720, 0, 5535},
      {kCmdSan, L"参照", 0, 480, 735},
      {kTxtPath, L"", 720, 480, 5535},
      {kCmdMake0, L"ﾌｫﾙﾀﾞ作成", 720, 960, 1215},
      {kCmdMake0 + 1, L"子階層まで", 2040, 960, 1215},
      {kCmdMake0 + 2, L"最下層まで", 3360, 960, 1215},
      {kCmdCancel, L"中止", 4680, 960, 795},
      {kCmdHelp, L"Help", 5520, 960, 735},
  };
  // The focus starts on the first and Tab walks them in this order, the locked box too.
  EXPECT_EQ(GetFocus(), Item(kCmdSaki));
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(row.caption) + " " + std::to_string(row.id));
    HWND control = Item(row.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetFocus(), control);
    if (row.caption[0] != L'\0') {
      EXPECT_EQ(Text(control), row.caption);
    }
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, testing::Px(Main(), row.left));
    EXPECT_EQ(rect.top, testing::Px(Main(), row.top));
    EXPECT_EQ(rect.right - rect.left, testing::Px(Main(), row.width));
    EXPECT_EQ(rect.bottom - rect.top, testing::Px(Main(), 375));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    const bool gothic = row.id == kCmdCancel || row.id == kCmdHelp;
    EXPECT_EQ(std::wstring(font.lfFaceName) == L"ＭＳ Ｐゴシック", gothic);
    if (gothic) {
      EXPECT_EQ(font.lfCharSet, SHIFTJIS_CHARSET);
      EXPECT_EQ(font.lfWeight, FW_NORMAL);
      EXPECT_EQ(font.lfHeight, -MulDiv(12, static_cast<int>(WindowDpi(Main())), 72));
    }
    Key(Main(), VK_TAB);
  }
  EXPECT_EQ(GetFocus(), Item(kCmdSaki));
  EXPECT_TRUE(GetWindowLongW(Item(kTxtSakiPath), GWL_STYLE) & ES_READONLY);
  EXPECT_EQ(LOWORD(SendMessageW(Main(), DM_GETDEFID, 0, 0)), kCmdMake0);

  // The help button's tooltip.
  HWND tip = FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr);
  while (tip != nullptr && GetWindow(tip, GW_OWNER) != Main()) {
    tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr);
  }
  ASSERT_NE(tip, nullptr);
  wchar_t tip_text[80] = {};
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Main();
  tool.uId = reinterpret_cast<UINT_PTR>(Item(kCmdHelp));
  tool.lpszText = tip_text;
  SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
  EXPECT_STREQ(tip_text, L"how to use.txtの表示");
}

TEST_F(MainWindowTest, StartWithoutADestinationAsksThePickerFirst) {
  bool picker_first = false;
  std::wstring start;
  WhenWindow(kPickerCaption, [&](HWND picker) {
    picker_first = !IsWindowVisible(Main());
    start = CurrentRow(picker);
    PostMessageW(picker, WM_CLOSE, 0, 0);  // the close box: the start folder comes back
  });
  Open(L"");
  EXPECT_TRUE(picker_first);
  EXPECT_EQ(start, L"program");
  EXPECT_EQ(Text(Item(kTxtSakiPath)), Path("program"));
  EXPECT_TRUE(IsWindowVisible(Main()));
}

TEST_F(MainWindowTest, SelectionIsKeptWhenAMakeButtonTakesTheFocus) {
  Open(Path("dst"));
  const std::wstring source = Path("Work/Sales/Reports");
  SetWindowTextW(Item(kTxtPath), source.c_str());
  SetFocus(Item(kTxtPath));
  // Mark "Sales\Reports".
  const DWORD start = static_cast<DWORD>(source.size() - 13),
              end = static_cast<DWORD>(source.size());
  SendMessageW(Item(kTxtPath), EM_SETSEL, start, end);
  ASSERT_EQ(Selection(), MAKELONG(start, end));
  // By Tab to the first make button and back by Shift+Tab: the marking stays, and the
  // box does not select its whole text on the way back.
  Key(Main(), VK_TAB);
  EXPECT_EQ(GetFocus(), Item(kCmdMake0));
  EXPECT_EQ(Selection(), MAKELONG(start, end));
  Key(Main(), VK_TAB, true);
  EXPECT_EQ(GetFocus(), Item(kTxtPath));
  EXPECT_EQ(Selection(), MAKELONG(start, end));
  // A mouse press takes the focus to the button before its click comes.
  Click(Item(kCmdSan), {-50, -50});  // pressed, released outside: no click
  EXPECT_EQ(GetFocus(), Item(kCmdSan));
  EXPECT_EQ(Selection(), MAKELONG(start, end));
  EXPECT_TRUE(GetWindowLongW(Item(kTxtPath), GWL_STYLE) & ES_NOHIDESEL);

  // The click of the first make button makes the marked part and closes the window.
  SendMessageW(Item(kCmdMake0), BM_CLICK, 0, 0);
  EXPECT_EQ(Created(), (std::set<std::string>{"Sales/", "Sales/Reports/"}));
  EXPECT_TRUE(window_->Closed());
  EXPECT_NE(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
}

TEST_F(MainWindowTest, EnterRunsTheFirstMakeButtonAndEscCloses) {
  Open(Path("dst"));
  SetFocus(Item(kTxtPath));
  testing::Type(Main(), Path("Work"));
  std::wstring notice, title;
  WhenWindow(kTitle, [&](HWND box) {
    notice = testing::MessageText(box);
    title = Text(box);
    EXPECT_EQ(testing::Children(box, L"Button").size(), 1u);
    testing::Dismiss(box);
  });
  // Enter while typing, with nothing marked: the notice "exit", and the window stays.
  Key(Main(), VK_RETURN);
  EXPECT_EQ(notice, L"exit");
  EXPECT_EQ(title, kTitle);
  EXPECT_FALSE(window_->Closed());
  EXPECT_TRUE(Created().empty());

  Key(Main(), VK_ESCAPE);
  EXPECT_TRUE(window_->Closed());
  EXPECT_FALSE(IsWindow(Item(kTxtPath)));
}

TEST_F(MainWindowTest, EnterInTheSourceBoxMakesWhateverTheFocusHistory) {
  Open(Path("dst"));
  // By Tab onto the source's browse button: Enter presses it, and neither browse button
  // takes the default.
  Key(Main(), VK_TAB);
  Key(Main(), VK_TAB);
  ASSERT_EQ(GetFocus(), Item(kCmdSan));
  bool picker_opened = false;
  WhenWindow(kPickerCaption, [&](HWND picker) {
    picker_opened = true;
    PostMessageW(picker, WM_CLOSE, 0, 0);  // the start folder comes back
  });
  Key(Main(), VK_RETURN);
  EXPECT_TRUE(picker_opened);
  EXPECT_EQ(Text(Item(kTxtPath)), Path("program"));
  EXPECT_EQ(LOWORD(SendMessageW(Main(), DM_GETDEFID, 0, 0)), kCmdMake0);
  EXPECT_FALSE(SendMessageW(Item(kCmdSaki), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);

  // Then a mouse press into the source box, which takes the focus without the dialog
  // manager: Enter there makes the marked part.
  Click(Item(kTxtPath), {10, 5});
  ASSERT_EQ(GetFocus(), Item(kTxtPath));
  const std::wstring source = Path("Work/Sales");
  SetWindowTextW(Item(kTxtPath), source.c_str());
  SendMessageW(Item(kTxtPath), EM_SETSEL, source.size() - 5, source.size());  // "Sales"
  picker_opened = false;
  const UINT_PTR watch = WhenWindow(kPickerCaption, [&](HWND picker) {
    picker_opened = true;
    PostMessageW(picker, WM_CLOSE, 0, 0);
  });
  Key(Main(), VK_RETURN);
  testing::Forget(watch);
  EXPECT_FALSE(picker_opened);
  EXPECT_EQ(Created(), (std::set<std::string>{"Sales/"}));
  EXPECT_TRUE(window_->Closed());
}

TEST_F(MainWindowTest, EnablingRuleFollowsTheSourceText) {
  Open(Path("dst"));
  EXPECT_TRUE(Enabled12());
  SetFocus(Item(kTxtPath));
  testing::Type(Main(), L"a");
  EXPECT_FALSE(Enabled12());
  testing::Type(Main(), L"\b");
  EXPECT_TRUE(Enabled12());

  Drop(Item(kTxtPath), {Path("Work/Sales")});
  EXPECT_TRUE(Enabled12());
  SendMessageW(Item(kTxtPath), EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
  testing::Type(Main(), L"x");
  EXPECT_FALSE(Enabled12());
  testing::Type(Main(), L"\b");
  EXPECT_TRUE(Enabled12());
  // The same text in other letter case is another text.
  testing::Type(Main(), L"\bS");
  EXPECT_EQ(Text(Item(kTxtPath)), Path("Work/SaleS"));
  EXPECT_FALSE(Enabled12());
  EXPECT_TRUE(IsWindowEnabled(Item(kCmdMake0)));
}

TEST_F(MainWindowTest, DropsGoWhereTheyLand) {
  std::ofstream(temp_.path() / "Work" / "note.txt") << "x";
  Open(Path("dst"));
  struct Row {
    const char* what;
    HWND target;
    std::vector<std::wstring> names;
    std::wstring destination, source;
  };
  const Row rows[] = {
      {"a folder onto the window", Main(), {Path("Work/Sales")}, Path("Work/Sales"), L""},
      {"a folder onto the destination box",
       Item(kTxtSakiPath),
       {Path("Work/Sales")},
       Path("Work/Sales"),
       L""},
      {"a file and a folder onto the source box",
       Item(kTxtPath),
       {Path("Work/note.txt"), Path("Work/Sales")},
       Path("dst"),
       Path("Work")},
      {"a name that has gone", Item(kTxtPath), {Path("gone")}, Path("dst"), L""},
      {"no name at all", Item(kTxtSakiPath), {}, Path("dst"), L""},
  };
  for (const Row& row : rows) {
    SetWindowTextW(Item(kTxtSakiPath), Path("dst").c_str());
    SetWindowTextW(Item(kTxtPath), L"");
    shared_.SourcePath.clear();
    Drop(row.target, row.names);
    EXPECT_EQ(Text(Item(kTxtSakiPath)), row.destination) << row.what;
    EXPECT_EQ(Text(Item(kTxtPath)), row.source) << row.what;
    EXPECT_EQ(shared_.SourcePath, row.source) << row.what;
  }
}

TEST_F(MainWindowTest, BrowseButtonsConfirmOrTakeTheStartFolderBack) {
  Open(Path("dst"));
  SetWindowTextW(Item(kTxtPath), Path("Work").c_str());
  // Confirm: the folder opened in the picker (not one merely highlighted) comes back.
  WhenWindow(kPickerCaption, [](HWND picker) {
    EXPECT_EQ(CurrentRow(picker), L"Work");
    OpenInList(picker, L"Sales");
    HWND list = GetDlgItem(picker, kDirPath);
    RECT rect{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(testing::FindRow(list, L"Reports")),
                 reinterpret_cast<LPARAM>(&rect));
    Click(list, {rect.left + 20, (rect.top + rect.bottom) / 2});
    SendMessageW(GetDlgItem(picker, kCmdSet), BM_CLICK, 0, 0);
  });
  SendMessageW(Item(kCmdSan), BM_CLICK, 0, 0);
  EXPECT_EQ(Text(Item(kTxtPath)), Path("Work/Sales"));
  EXPECT_EQ(shared_.SourcePath, Path("Work/Sales"));
  EXPECT_TRUE(Enabled12());

  // The close box: the destination's nearest existing folder comes back, whatever was
  // opened in between.
  SetWindowTextW(Item(kTxtSakiPath), Path("dst/gone/deeper").c_str());
  WhenWindow(kPickerCaption, [](HWND picker) {
    OpenInList(picker, testing::ListRows(GetDlgItem(picker, kDirPath)).front());
    PostMessageW(picker, WM_CLOSE, 0, 0);
  });
  SendMessageW(Item(kCmdSaki), BM_CLICK, 0, 0);
  EXPECT_EQ(Text(Item(kTxtSakiPath)), Path("dst"));
}

TEST_F(MainWindowTest, EmptySourceOpensThePickerAndCreatesNothing) {
  Open(Path("dst"));
  std::wstring start;
  WhenWindow(kPickerCaption, [&](HWND picker) {
    start = CurrentRow(picker);
    PostMessageW(picker, WM_CLOSE, 0, 0);
  });
  SetFocus(Item(kCmdMake0 + 2));
  SendMessageW(Item(kCmdMake0 + 2), BM_CLICK, 0, 0);
  EXPECT_EQ(start, L"program");
  EXPECT_EQ(Text(Item(kTxtPath)), Path("program"));
  EXPECT_FALSE(Enabled12());
  // The disabled button gave the focus back to the source box.
  EXPECT_EQ(GetFocus(), Item(kTxtPath));
  EXPECT_FALSE(window_->Closed());
  EXPECT_TRUE(Created().empty());
}

TEST_F(MainWindowTest, FailuresAreToldBeforeTheWindowCloses) {
  std::ofstream(temp_.path() / "dst" / "Sales") << "a file in the way";
  Open(Path("dst"));
  const std::wstring source = Path("Work/Sales");
  SetWindowTextW(Item(kTxtPath), source.c_str());
  SendMessageW(Item(kTxtPath), EM_SETSEL, source.size() - 5, static_cast<LPARAM>(source.size()));
  std::wstring report;
  bool open_while_told = false;
  WhenWindow(kTitle, [&](HWND box) {
    report = testing::MessageText(box);
    open_while_told = !window_->Closed();
    testing::Dismiss(box);
  });
  SendMessageW(Item(kCmdMake0), BM_CLICK, 0, 0);
  EXPECT_NE(report.find(L"Sales"), std::wstring::npos) << ToUtf8(report);
  EXPECT_TRUE(open_while_told);
  EXPECT_TRUE(window_->Closed());
}

TEST_F(MainWindowTest, ResizeSnapsBackToTheSizeRule) {
  Open(Path("dst"));
  auto outer = [this] {
    RECT rect{};
    GetWindowRect(Main(), &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
  };
  auto width_of = [this](int id) {
    RECT rect{};
    GetWindowRect(Item(id), &rect);
    return rect.right - rect.left;
  };
  const int height = testing::Px(Main(), 1905);
  const int least = testing::Px(Main(), 6435);
  EXPECT_EQ(outer().cx, least);
  EXPECT_EQ(outer().cy, height);
  EXPECT_EQ(width_of(kTxtPath), testing::Px(Main(), 5535));

  const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
  SetWindowPos(Main(), nullptr, 0, 0, least / 2, height * 3, flags);
  Pump(Main());
  EXPECT_EQ(outer().cx, least);
  EXPECT_EQ(outer().cy, height);

  SetWindowPos(Main(), nullptr, 0, 0, least + 200, height * 3, flags);
  Pump(Main());
  EXPECT_EQ(outer().cx, least + 200);
  EXPECT_EQ(outer().cy, height);
  const double tpp = TwipsPerPixel(WindowDpi(Main()));
  const int box = ui::TwipsToPixels((least + 200) * tpp - 900, static_cast<float>(tpp));
  EXPECT_EQ(width_of(kTxtPath), box);
  EXPECT_EQ(width_of(kTxtSakiPath), box);
  RECT help{};
  GetWindowRect(Item(kCmdHelp), &help);
  MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&help), 2);
  EXPECT_EQ(help.left, testing::Px(Main(), 5520));  // the buttons stay

  // Dragging the frame is held to the same limits.
  MINMAXINFO limits{};
  SendMessageW(Main(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, least);
  EXPECT_EQ(limits.ptMinTrackSize.y, height);
  EXPECT_EQ(limits.ptMaxTrackSize.y, height);

  // Back below the least width: the boxes follow the window back, also where the
  // least width is no whole number of pixels.
  SetWindowPos(Main(), nullptr, 0, 0, least / 2, height, flags);
  Pump(Main());
  EXPECT_EQ(outer().cx, least);
  EXPECT_EQ(width_of(kTxtPath), ui::TwipsToPixels(least * tpp - 900, static_cast<float>(tpp)));

  ShowWindow(Main(), SW_MINIMIZE);
  ShowWindow(Main(), SW_RESTORE);
  Pump(Main());
  EXPECT_EQ(outer().cy, height);
}

TEST_F(MainWindowTest, AMonitorOfAnotherDensityLaysTheWindowOutAgain) {
  Open(Path("dst"));
  // Moved to a monitor of 144 dots per inch (10 twips per pixel), Windows tells the
  // window so, with the rectangle it suggests.
  auto px = [](double twips) { return ui::TwipsToPixels(twips, 10.0f); };
  RECT now{};
  GetWindowRect(Main(), &now);
  RECT suggested{now.left, now.top, now.left + px(6435), now.top + px(1905)};
  SendMessageW(Main(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  Pump(Main());
  RECT help{};
  GetWindowRect(Item(kCmdHelp), &help);
  MapWindowPoints(nullptr, Main(), reinterpret_cast<POINT*>(&help), 2);
  EXPECT_EQ(help.left, px(5520));
  EXPECT_EQ(help.top, px(960));
  EXPECT_EQ(help.right - help.left, px(735));
  EXPECT_EQ(help.bottom - help.top, px(375));
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Item(kCmdCancel), WM_GETFONT, 0, 0)), sizeof font,
             &font);
  EXPECT_EQ(font.lfHeight, -24);  // 12 points at 144 dots per inch
  RECT outer{}, box{};
  GetWindowRect(Main(), &outer);
  GetWindowRect(Item(kTxtPath), &box);
  EXPECT_EQ(outer.bottom - outer.top, px(1905));
  EXPECT_EQ(box.right - box.left, px((outer.right - outer.left) * 10.0 - 900));
}

TEST_F(MainWindowTest, HelpThatCannotBeFoundIsToldAndTheWindowStays) {
  Open(Path("dst"));
  // Neither the current folder nor the program's folder holds the help text.
  wchar_t before[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  SetCurrentDirectoryW(Path("dst").c_str());
  std::wstring said;
  WhenWindow(kTitle, [&](HWND box) {
    said = testing::MessageText(box);
    testing::Dismiss(box);
  });
  SendMessageW(Item(kCmdHelp), BM_CLICK, 0, 0);
  SetCurrentDirectoryW(before);
  EXPECT_NE(said.find(L"how to use DV.txt"), std::wstring::npos);
  EXPECT_NE(said.find(L"見つかりません"), std::wstring::npos);
  EXPECT_FALSE(window_->Closed());
}

// Runs the thread's messages, as the program's loop does, until `until` holds; false
// when it still does not after ten seconds.
bool PumpUntil(MainWindow& window, const std::function<bool()>& until) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!until()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    HWND progress = window.ProgressHwnd();
    Pump(progress != nullptr ? progress : window.hwnd());
    Sleep(10);
  }
  return true;
}

// A tree of 110 folders onto a destination that takes 20 ms for each: the work goes on
// behind the progress window, and each way of stopping it ends it at its next folder
// with a report of what was made.
TEST_F(MainWindowTest, LongWorkShowsItsProgressAndStops) {
  for (char a = 'a'; a < 'k'; ++a) {
    for (char b = 'a'; b < 'k'; ++b) {
      stdfs::create_directories(temp_.path() / "Tree" / std::string(1, a) / std::string(1, b));
    }
  }
  delver::testing::SeamFileSystem slow(NativeFileSystem());
  slow.before_each_create = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  enum Way { kStopButton, kEscInTheProgressWindow, kCloseBoxOfTheMainWindow };
  for (Way way : {kStopButton, kEscInTheProgressWindow, kCloseBoxOfTheMainWindow}) {
    SCOPED_TRACE(way);
    const std::string dst_name = "dst" + std::to_string(way);
    temp_.Folders({dst_name.c_str()});
    window_ = std::make_unique<MainWindow>(shared_, slow, screen_, Path("program"));
    Open(Path(dst_name.c_str()));
    Drop(Item(kTxtPath), {Path("Tree")});
    ASSERT_TRUE(IsWindowEnabled(Item(kCmdMake0 + 2)));
    SendMessageW(Item(kCmdMake0 + 2), BM_CLICK, 0, 0);

    HWND progress = window_->ProgressHwnd();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(IsWindowVisible(progress));
    EXPECT_EQ(Text(progress), kProgressCaption);
    EXPECT_EQ(GetWindow(progress, GW_OWNER), Main());
    // The main window stays, and takes no input but its close box meanwhile.
    EXPECT_TRUE(IsWindowVisible(Main()));
    EXPECT_TRUE(IsWindowEnabled(Main()));
    EXPECT_FALSE(IsWindowEnabled(Item(kCmdMake0)));
    EXPECT_FALSE(IsWindowEnabled(Item(kTxtPath)));
    HWND counts = GetDlgItem(progress, kLblCounts);
    ASSERT_TRUE(PumpUntil(*window_, [&] { return Text(counts).rfind(L"作成 0 件", 0) != 0; }))
        << ToUtf8(Text(counts));
    EXPECT_NE(Text(GetDlgItem(progress, kLblCurrent)).find(L"dst"), std::wstring::npos);

    std::wstring said;
    WhenWindow(kTitle, [&](HWND box) {
      said = testing::MessageText(box);
      testing::Dismiss(box);
    });
    HWND stop = GetDlgItem(progress, kCmdStop);
    ASSERT_TRUE(IsWindowEnabled(stop));
    switch (way) {
      case kStopButton:
        SendMessageW(stop, BM_CLICK, 0, 0);
        break;
      case kEscInTheProgressWindow:
        SetFocus(stop);
        Key(progress, VK_ESCAPE);
        break;
      case kCloseBoxOfTheMainWindow:
        PostMessageW(Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
    ASSERT_TRUE(PumpUntil(*window_, [&] { return window_->Closed(); }));
    const std::size_t made = temp_.Tree(temp_.path() / dst_name).size();
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 110u);
    EXPECT_EQ(said, L"中止しました。作成したフォルダ: " + std::to_wstring(made) + L" 件");
  }
}

}  // namespace
}  // namespace delver::win32
