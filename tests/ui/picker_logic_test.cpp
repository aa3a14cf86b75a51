/*
 * Tests the folder picker's logic against a fake view and an in-memory file system with Windows
 * semantics, holding folders on C:, D: and a server share, plus a drive E: whose listing fails.
 * The fake view records each call in a log, so the tests check both the state that results and the
 * order of the view calls. PickerLogic is built over the shared variables, the file system, the
 * screen and the view. Start lists the drives and opens the working folder, Activate moves to
 * SharedVariables::PickedPath, and CmdSetClick writes the current folder back to PickedPath and
 * closes. The last two tests call the free path helpers directly: hidden names, drive texts,
 * volume lookup, cleaning and ancestors.
 */
#include "ui/picker_logic.h"

#include <gtest/gtest.h>

#include <tuple>

#include "fake_screen.h"
#include "messages/messages.h"
#include "paths/memory_file_system.h"

namespace delver::ui {
namespace {

using testing::FakeScreen;

#define P(s) PathText(DV_PATH(s))

// A picker without a window: it keeps what it was told to show and a log of it; the
// folders are an in-memory file system with Windows semantics.
class FakePicker : public PickerView {
 public:
  // Each Drive pairs a root with a second text. SelectDrive logs only the root, so the log
  // expectations name drives as "C:\\" and never as the short text.
  std::vector<Drive> drives{{P("C:\\"), P("c:")}, {P("D:\\"), P("d:")}, {P("E:\\"), P("e:")}};
  PathText working = P("C:\\");
  // -2 is neither a drive index nor the -1 that SelectDrive logs as "none". A value still at -2
  // therefore shows that SelectDrive was never called.
  int drive = -2;  // the drive shown as chosen
  std::vector<FolderRow> rows;
  std::size_t current = 0;
  float width = 4800, height = 3830;
  std::int32_t confirm_left = -1, drive_width = -1, dir_width = -1, dir_height = -1;
  std::vector<std::string> log;
  std::vector<std::pair<std::string, std::string>> messages;
  bool closed = false;

  // The names of the rows, and the folder of the highlighted one.
  std::vector<PathText> Names() const {
    std::vector<PathText> names;
    for (const FolderRow& row : rows) names.push_back(row.name);
    return names;
  }
  // Empty text when the index is past the rows, as it is before any ShowRows call or after an
  // empty listing.
  PathText Highlighted() const { return current < rows.size() ? rows[current].path : PathText(); }

  float OuterWidth() override { return width; }
  float OuterHeight() override { return height; }
  void SetConfirmLeft(std::int32_t v) override { confirm_left = v; }
  void SetDriveListWidth(std::int32_t v) override { drive_width = v; }
  void SetDirListWidth(std::int32_t v) override { dir_width = v; }
  void SetDirListHeight(std::int32_t v) override { dir_height = v; }
  std::vector<Drive> Drives() override { return drives; }
  PathText WorkingFolder() override { return working; }
  // Returns the text unchanged. The logic therefore sees a picked text exactly as it was set, and
  // the expected folders below depend on no resolving by the view.
  PathText FullPath(PathView path) override { return PathText(path); }
  void ShowDrives(const std::vector<Drive>& shown) override {
    log.push_back("drives " + std::to_string(shown.size()));
  }
  void SelectDrive(int index) override {
    drive = index;
    log.push_back("drive " + (index < 0 ? std::string("none")
                                        : ToUtf8(drives[static_cast<size_t>(index)].root)));
  }
  // The log names the highlighted row's path, not the listing. "rows D:\\Docs" thus means D:\Docs
  // was shown as the highlighted folder.
  void ShowRows(const std::vector<FolderRow>& shown, std::size_t highlighted) override {
    rows = shown;
    current = highlighted;
    log.push_back("rows " + ToUtf8(Highlighted()));
  }
  void ShowMessage(const std::string& text, const std::string& title) override {
    log.push_back("message");
    messages.emplace_back(text, title);
  }
  void Close() override { closed = true; }
  void MoveTo(std::int32_t l, std::int32_t t) override {
    log.push_back("move " + std::to_string(l) + "," + std::to_string(t));
  }
  void MakeTopmost() override { log.push_back("topmost"); }
};

class PickerLogicTest : public ::testing::Test {
 protected:
  // Members are constructed in declaration order, so shared_, fs_, screen_ and view_ all exist
  // before logic_ takes references to them. The folders and the E: failure are added in the body,
  // before any test calls Start.
  PickerLogicTest() : logic_(shared_, fs_, screen_, view_) {
    fs_.AddDrive('D');
    fs_.AddDrive('E');
    fs_.AddFolder(P("C:\\Data"));
    fs_.AddFolder(P("D:\\Docs"));
    fs_.AddShare(P("\\\\srv\\share"));
    fs_.AddFolder(P("\\\\srv\\share\\x"));
    // E: has no medium.
    fs_.FailList(P("E:"), Status::Win32(21));  // the device is not ready
  }
  SharedVariables shared_;
  MemoryFileSystem fs_;
  FakeScreen screen_;
  FakePicker view_;
  PickerLogic logic_;
};

TEST_F(PickerLogicTest, LoadPlacesThePickerBesideThePointer) {
  // FakeScreen defaults to 1024×768 pixels at 15 twips per pixel. With the pointer at 320,50, the
  // log must show the move to 300,150 first and then topmost.
  screen_.pointer = {{320, 50}};
  logic_.Load();
  EXPECT_EQ(view_.log, (std::vector<std::string>{"move 300,150", "topmost"}));
}

TEST_F(PickerLogicTest, LayoutFollowsTheOuterSize) {
  struct Row {
    float width, height;
    std::int32_t confirm_left, drive_width, dir_width, dir_height;
  };
  // The rows fit confirm_left = width − 780, drive list = width − 825, dir width = width − 105 and
  // dir height = height − 800, each clamped at zero. Example: 4800.5 − 780 = 4020.5, which rounds
  // to 4020, and 3831.5 − 800 = 3031.5, which rounds to 3032, both halves going to even.
  const Row rows[] = {
      {4800, 3830, 4020, 3975, 4695, 3030},
      {5100, 4130, 4320, 4275, 4995, 3330},        // 300 wider and taller
      {4800.5f, 3831.5f, 4020, 3975, 4695, 3032},  // to the nearest twip, halves to even
      {500, 300, 0, 0, 395, 0},                    // smaller than the offsets: nothing negative
      {40000, 40000, 39220, 39175, 39895, 39200},  // beyond 16-bit twips
  };
  for (const Row& row : rows) {
    view_.width = row.width;
    view_.height = row.height;
    logic_.Resize();
    EXPECT_EQ(view_.confirm_left, row.confirm_left) << row.width;
    EXPECT_EQ(view_.drive_width, row.drive_width) << row.width;
    EXPECT_EQ(view_.dir_width, row.dir_width) << row.width;
    EXPECT_EQ(view_.dir_height, row.dir_height) << row.width;
  }
}

TEST_F(PickerLogicTest, StartsAtTheWorkingFolderAndItsDrive) {
  view_.working = P("D:\\Docs");
  logic_.Start();
  // Start makes three view calls in this order: the drive list, the chosen drive, then the rows of
  // the working folder.
  EXPECT_EQ(view_.log, (std::vector<std::string>{"drives 3", "drive D:\\", "rows D:\\Docs"}));
  EXPECT_EQ(logic_.CurrentFolder(), P("D:\\Docs"));
  EXPECT_EQ(logic_.DriveText(), P("D:\\"));

  // A working folder on a server has no drive: none is chosen, the folder still opens.
  PickerLogic on_server(shared_, fs_, screen_, view_);
  view_.working = P("\\\\srv\\share\\x");
  view_.log.clear();
  on_server.Start();
  EXPECT_EQ(view_.log,
            (std::vector<std::string>{"drives 3", "drive none", "rows \\\\srv\\share\\x"}));
  EXPECT_EQ(on_server.DriveText(), P(""));
}

TEST_F(PickerLogicTest, ActivationSetsTheDriveThenTheFolder) {
  struct Row {
    const char* what;
    PathText picked;
    std::vector<std::string> log;
    PathText folder;
  };
  const Row rows[] = {
      {"same drive", P("C:\\Data"), {"rows C:\\Data"}, P("C:\\Data")},
      // The drive set counts as a change: the drive's folder, then the start.
      {"another drive", P("D:\\Docs"), {"drive D:\\", "rows D:\\", "rows D:\\Docs"}, P("D:\\Docs")},
      {"short text", P("C:"), {"rows C:\\"}, P("C:\\")},
      // A network path: no drive step, no message, the folder still opened.
      {"server path", P("\\\\srv\\share\\x"), {"rows \\\\srv\\share\\x"}, P("\\\\srv\\share\\x")},
      // A start the list cannot open: it stays where the drive step left it.
      {"gone", P("D:\\Gone"), {"drive D:\\", "rows D:\\"}, P("D:\\")},
      {"a file", P("C:\\Data\\file.txt"), {}, P("C:\\")},
  };
  fs_.AddFile(P("C:\\Data\\file.txt"));
  for (const Row& row : rows) {
    // A new logic for each row, so every row begins from the working folder C:\. The log is
    // cleared after Start, so only Activate's calls are compared.
    PickerLogic logic(shared_, fs_, screen_, view_);
    logic.Start();
    view_.log.clear();
    view_.closed = false;
    shared_.PickedPath = row.picked;
    logic.Activate();
    EXPECT_EQ(view_.log, row.log) << row.what;
    EXPECT_EQ(logic.CurrentFolder(), row.folder) << row.what;
    EXPECT_EQ(view_.Highlighted(), row.folder) << row.what;
    EXPECT_TRUE(view_.messages.empty()) << row.what;
    // Set returns the folder the logic holds, not the text that was picked. For example, "C:"
    // comes back as "C:\\" and the file's text comes back as "C:\\".
    logic.CmdSetClick();
    EXPECT_EQ(shared_.PickedPath, row.folder) << row.what;
    EXPECT_TRUE(view_.closed);
  }
}

TEST_F(PickerLogicTest, AFailedDriveChangeIsToldAndNothingIsPutBack) {
  logic_.Start();
  shared_.PickedPath = P("C:\\Data");
  logic_.Activate();
  logic_.DriveChosen(2);  // the user picks E:, which has no medium
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].first,
            messages::Describe(Status::Win32(21), messages::Language::kJapanese) +
                "\r\nドライブを選択し直してください。");
  EXPECT_EQ(view_.messages[0].second, "ドライブ選択");
  EXPECT_EQ(logic_.DriveText(), P("E:\\"));
  EXPECT_EQ(view_.Highlighted(), P("C:\\Data"));
  logic_.CmdSetClick();
  EXPECT_EQ(shared_.PickedPath, P("C:\\Data"));

  // A drive that lists replaces the folder, and no second message is shown.
  logic_.DriveChosen(1);
  EXPECT_EQ(logic_.CurrentFolder(), P("D:\\"));
  EXPECT_EQ(view_.messages.size(), 1u);
}

TEST_F(PickerLogicTest, RowsAreTheAncestorsThenTheSubfoldersInNaturalOrder) {
  for (const char* name : {"b", "A", "c10", "c9", ".git"}) {
    fs_.AddFolder(P("C:\\Data\\") + PathText(FromUtf8(name)));
  }
  fs_.AddFile(P("C:\\Data\\file.txt"));
  fs_.AddFolder(P("C:\\Data\\c9\\inner"));
  view_.working = P("C:\\Data");
  logic_.Start();
  // Under the Windows style a leading dot hides nothing; a file is no folder.
  EXPECT_EQ(view_.Names(), (std::vector<PathText>{P("C:\\"), P("Data"), P(".git"), P("A"), P("b"),
                                                  P("c9"), P("c10")}));
  ASSERT_EQ(view_.rows.size(), 7u);
  EXPECT_EQ(view_.current, 1u);
  const FolderRow& c9 = view_.rows[5];
  EXPECT_EQ(c9.path, P("C:\\Data\\c9"));
  // A subfolder's depth is one more than that of the deepest ancestor (Data, at depth 1).
  EXPECT_EQ(c9.depth, 2);
  EXPECT_FALSE(c9.open);
  EXPECT_TRUE(view_.rows[0].open && view_.rows[1].open);
  EXPECT_EQ(view_.rows[0].depth, 0);

  // Opening a subfolder goes one level down; opening an ancestor goes back up.
  logic_.OpenRow(5);
  EXPECT_EQ(view_.Names(), (std::vector<PathText>{P("C:\\"), P("Data"), P("c9"), P("inner")}));
  EXPECT_EQ(logic_.CurrentFolder(), P("C:\\Data\\c9"));
  logic_.OpenRow(0);
  EXPECT_EQ(logic_.CurrentFolder(), P("C:\\"));
  EXPECT_EQ(view_.rows.back().path, P("C:\\Data"));
  // A row past the end, or a folder gone since it was listed, leaves the list as it is.
  const std::vector<PathText> before = view_.Names();
  logic_.OpenRow(99);
  // The listing of C:\Data now fails, so opening the Data row must leave both the rows and the
  // current folder as they were.
  fs_.FailList(P("C:\\Data"), Status::Win32(3));
  logic_.OpenRow(1);
  EXPECT_EQ(view_.Names(), before);
  EXPECT_EQ(logic_.CurrentFolder(), P("C:\\"));
}

// Enter in the list opens the highlighted folder; on the folder already open it
// confirms, which Enter at once after opening is.
TEST_F(PickerLogicTest, EnterOpensAFolderOrConfirmsTheOneOpen) {
  fs_.AddFolder(P("C:\\Data\\A"));
  view_.working = P("C:\\Data");
  logic_.Start();
  ASSERT_EQ(view_.Names(), (std::vector<PathText>{P("C:\\"), P("Data"), P("A")}));
  logic_.EnterRow(2);
  EXPECT_EQ(logic_.CurrentFolder(), P("C:\\Data\\A"));
  EXPECT_FALSE(view_.closed);
  logic_.EnterRow(0);  // an ancestor
  EXPECT_EQ(logic_.CurrentFolder(), P("C:\\"));
  EXPECT_FALSE(view_.closed);
  logic_.EnterRow(0);  // the open folder
  EXPECT_TRUE(view_.closed);
  EXPECT_EQ(shared_.PickedPath, P("C:\\"));
}

TEST(PickerRows, OnlyThePosixStyleHidesDotFolders) {
  // A leading dot hides a name only under the Posix style. An embedded dot, a plain name and an
  // empty name are never hidden.
  const std::tuple<const char*, PathStyle, bool> rows[] = {
      {".hidden", PathStyle::Posix, true}, {".hidden", PathStyle::Windows, false},
      {"a.b", PathStyle::Posix, false},    {"visible", PathStyle::Posix, false},
      {"", PathStyle::Posix, false},
  };
  for (const auto& [name, style, hidden] : rows) {
    EXPECT_EQ(IsHiddenFolderName(FromUtf8(name), style), hidden) << name;
  }
}

TEST(PickerTexts, DriveTextVolumesAndFolderTexts) {
  EXPECT_EQ(DriveTextOf(P("C:\\Data\\x"), PathStyle::Windows), P("C:\\"));
  EXPECT_EQ(DriveTextOf(P("C"), PathStyle::Windows), P("C"));
  EXPECT_EQ(DriveTextOf(P("/home/u"), PathStyle::Posix), P("/home/u"));

  const std::vector<PathText> posix_roots{P("/"), P("/home"), P("/media/usb"), P("/home/u/mnt")};
  // The longest root that holds the path on a component boundary wins. "/home/u/mnt/x" gives 3
  // rather than 1, while "/homely" gives 0, because "/home" is not a whole component of it.
  // Relative and empty texts give -1.
  const std::pair<PathText, int> posix_rows[] = {
      {P("/"), 0},           {P("/etc"), 0},          {P("/home"), 1},
      {P("/home/u"), 1},     {P("/home/u/mnt/x"), 3}, {P("/homely"), 0},
      {P("/media/usb2"), 0}, {P("relative"), -1},     {P(""), -1},
  };
  for (const auto& [path, want] : posix_rows) {
    EXPECT_EQ(VolumeHolding(posix_roots, path, PathStyle::Posix), want) << path;
  }
  const std::vector<PathText> windows_roots{P("C:\\"), P("D:\\")};
  // Under the Windows style the drive letter matches without regard to case, and a server path
  // matches no drive root.
  EXPECT_EQ(VolumeHolding(windows_roots, P("d:\\x"), PathStyle::Windows), 1);
  EXPECT_EQ(VolumeHolding(windows_roots, P("E:\\"), PathStyle::Windows), -1);
  EXPECT_EQ(VolumeHolding(windows_roots, P("\\\\s"), PathStyle::Windows), -1);

  // Doubled separators count as one, and a trailing separator is dropped except on a root. A bare
  // "C:" gains its backslash, and a share root keeps its trailing one.
  const std::tuple<PathText, PathStyle, PathText> clean_rows[] = {
      {P("/home//u/"), PathStyle::Posix, P("/home/u")},
      {P("/"), PathStyle::Posix, P("/")},
      {P("//"), PathStyle::Posix, P("/")},
      {P("C:\\Data\\\\x\\"), PathStyle::Windows, P("C:\\Data\\x")},
      {P("C:\\"), PathStyle::Windows, P("C:\\")},
      {P("C:"), PathStyle::Windows, P("C:\\")},
      {P("\\\\srv\\share\\"), PathStyle::Windows, P("\\\\srv\\share\\")},
      {P("\\\\srv\\share\\\\a\\"), PathStyle::Windows, P("\\\\srv\\share\\a")},
  };
  for (const auto& [in, style, want] : clean_rows)
    EXPECT_EQ(CleanFolderText(in, style), want) << in;

  using Pairs = std::vector<std::pair<PathText, PathText>>;
  // Each pair is the name a row shows and that row's full path, ordered from the root down.
  EXPECT_EQ(FolderAncestors(P("/home/u"), PathStyle::Posix),
            (Pairs{{P("/"), P("/")}, {P("home"), P("/home")}, {P("u"), P("/home/u")}}));
  EXPECT_EQ(FolderAncestors(P("/"), PathStyle::Posix), (Pairs{{P("/"), P("/")}}));
  EXPECT_EQ(
      FolderAncestors(P("C:\\Data\\x"), PathStyle::Windows),
      (Pairs{{P("C:\\"), P("C:\\")}, {P("Data"), P("C:\\Data")}, {P("x"), P("C:\\Data\\x")}}));
  EXPECT_EQ(
      FolderAncestors(P("\\\\srv\\share\\a"), PathStyle::Windows),
      (Pairs{{P("\\\\srv\\share\\"), P("\\\\srv\\share\\")}, {P("a"), P("\\\\srv\\share\\a")}}));
}

}  // namespace
}  // namespace delver::ui
