#include "ui/picker_logic.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <set>

#include "fake_screen.h"

namespace delver::ui {
namespace {

using testing::FakeScreen;

#define P(s) PathText(DV_PATH(s))

// A picker without a window: a drive list of roots, a directory list that can open
// the folders it is told of, and a log of the calls.
class FakePicker : public PickerView {
 public:
  std::vector<PathText> drives{P("C:\\"), P("D:\\"), P("E:\\")};
  size_t drive = 0;
  std::set<PathText> openable{P("C:\\"), P("C:\\Data"), P("D:\\"), P("D:\\Docs")};
  PathText folder = P("C:\\");
  float width = 4800, height = 3830;
  std::int32_t confirm_left = -1, drive_width = -1, dir_width = -1, dir_height = -1;
  std::vector<std::string> log;
  std::vector<std::pair<std::string, std::string>> messages;
  bool closed = false;

  float OuterWidth() override { return width; }
  float OuterHeight() override { return height; }
  void SetConfirmLeft(std::int32_t v) override { confirm_left = v; }
  void SetDriveListWidth(std::int32_t v) override { drive_width = v; }
  void SetDirListWidth(std::int32_t v) override { dir_width = v; }
  void SetDirListHeight(std::int32_t v) override { dir_height = v; }
  DriveSet SetDrive(PathView text) override {
    log.push_back("drive " + ToUtf8(text));
    int i = VolumeHolding(drives, text, PathStyle::Windows);
    if (i < 0) return DriveSet::kFailed;
    if (static_cast<size_t>(i) == drive) return DriveSet::kUnchanged;
    drive = static_cast<size_t>(i);
    return DriveSet::kChanged;
  }
  PathText DriveText() override { return drives[drive]; }
  Status SetFolder(PathView path) override {
    log.push_back("folder " + ToUtf8(path));
    if (!openable.count(PathText(path))) return Status::Errno(ENODEV);
    folder = PathText(path);
    return Status::Ok();
  }
  PathText CurrentFolder() override { return folder; }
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
  PickerLogicTest() : logic_(shared_, screen_, view_, PathStyle::Windows) {}
  SharedVariables shared_;
  FakeScreen screen_;
  FakePicker view_;
  PickerLogic logic_;
};

TEST_F(PickerLogicTest, LoadPlacesThePickerBesideThePointer) {
  screen_.pointer = {{320, 50}};
  logic_.Load();
  EXPECT_EQ(view_.log, (std::vector<std::string>{"move 300,150", "topmost"}));
}

TEST_F(PickerLogicTest, LayoutFollowsTheOuterSize) {
  struct Row {
    float width, height;
    std::int32_t confirm_left, drive_width, dir_width, dir_height;
  };
  const Row rows[] = {
      {4800, 3830, 4020, 3975, 4695, 3030},
      {5100, 4130, 4320, 4275, 4995, 3330},  // 300 wider and taller
      {4800.5f, 3831.5f, 4020, 3975, 4695, 3032},  // to the nearest twip, halves to even
      {500, 300, 0, 0, 395, 0},  // smaller than the offsets: nothing negative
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

TEST_F(PickerLogicTest, ActivationSetsTheDriveThenTheFolder) {
  struct Row {
    const char* what;
    PathText picked;
    std::vector<std::string> log;
    PathText folder;
  };
  const Row rows[] = {
      {"same drive", P("C:\\Data"), {"drive C:\\", "folder C:\\Data"}, P("C:\\Data")},
      // The drive set is reported as a change: the drive's folder, then the start.
      {"another drive", P("D:\\Docs"), {"drive D:\\", "folder D:\\", "folder D:\\Docs"},
       P("D:\\Docs")},
      {"short text", P("C:"), {"drive C:", "folder C:"}, P("C:\\")},
      // A network path: no drive step, no message, the folder still asked for.
      {"server path", P("\\\\srv\\share\\x"), {"drive \\\\s", "folder \\\\srv\\share\\x"},
       P("C:\\")},
      // A start the list cannot open: it stays where the drive step left it.
      {"gone", P("D:\\Gone"), {"drive D:\\", "folder D:\\", "folder D:\\Gone"}, P("D:\\")},
  };
  for (const Row& row : rows) {
    view_.log.clear();
    view_.drive = 0;
    view_.folder = P("C:\\");
    shared_.PickedPath = row.picked;
    logic_.Activate();
    EXPECT_EQ(view_.log, row.log) << row.what;
    EXPECT_EQ(view_.folder, row.folder) << row.what;
    EXPECT_TRUE(view_.messages.empty()) << row.what;
    logic_.CmdSetClick();
    EXPECT_EQ(shared_.PickedPath, row.folder) << row.what;
    EXPECT_TRUE(view_.closed);
  }
}

TEST_F(PickerLogicTest, AFailedDriveChangeIsToldAndNothingIsPutBack) {
  shared_.PickedPath = P("C:\\Data");
  logic_.Activate();
  view_.drive = 2;  // the user picks E:, which has no medium
  logic_.DriveChange();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].first,
            std::string(std::strerror(ENODEV)) + "\r\nドライブを選択し直してください。");
  EXPECT_EQ(view_.messages[0].second, "ドライブ選択");
  EXPECT_EQ(view_.DriveText(), P("E:\\"));
  logic_.CmdSetClick();
  EXPECT_EQ(shared_.PickedPath, P("C:\\Data"));

  view_.drive = 1;
  logic_.DriveChange();
  EXPECT_EQ(view_.folder, P("D:\\"));
  EXPECT_EQ(view_.messages.size(), 1u);
}

TEST(PickerTexts, DriveTextVolumesAndFolderTexts) {
  EXPECT_EQ(DriveTextOf(P("C:\\Data\\x"), PathStyle::Windows), P("C:\\"));
  EXPECT_EQ(DriveTextOf(P("C"), PathStyle::Windows), P("C"));
  EXPECT_EQ(DriveTextOf(P("/home/u"), PathStyle::Posix), P("/home/u"));

  const std::vector<PathText> posix_roots{P("/"), P("/home"), P("/media/usb"), P("/home/u/mnt")};
  const std::pair<PathText, int> posix_rows[] = {
      {P("/"), 0},          {P("/etc"), 0},          {P("/home"), 1},
      {P("/home/u"), 1},    {P("/home/u/mnt/x"), 3}, {P("/homely"), 0},
      {P("/media/usb2"), 0}, {P("relative"), -1},    {P(""), -1},
  };
  for (const auto& [path, want] : posix_rows) {
    EXPECT_EQ(VolumeHolding(posix_roots, path, PathStyle::Posix), want) << path;
  }
  const std::vector<PathText> windows_roots{P("C:\\"), P("D:\\")};
  EXPECT_EQ(VolumeHolding(windows_roots, P("d:\\x"), PathStyle::Windows), 1);
  EXPECT_EQ(VolumeHolding(windows_roots, P("E:\\"), PathStyle::Windows), -1);
  EXPECT_EQ(VolumeHolding(windows_roots, P("\\\\s"), PathStyle::Windows), -1);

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
  for (const auto& [in, style, want] : clean_rows) EXPECT_EQ(CleanFolderText(in, style), want) << in;

  using Pairs = std::vector<std::pair<PathText, PathText>>;
  EXPECT_EQ(FolderAncestors(P("/home/u"), PathStyle::Posix),
            (Pairs{{P("/"), P("/")}, {P("home"), P("/home")}, {P("u"), P("/home/u")}}));
  EXPECT_EQ(FolderAncestors(P("/"), PathStyle::Posix), (Pairs{{P("/"), P("/")}}));
  EXPECT_EQ(FolderAncestors(P("C:\\Data\\x"), PathStyle::Windows),
            (Pairs{{P("C:\\"), P("C:\\")}, {P("Data"), P("C:\\Data")}, {P("x"), P("C:\\Data\\x")}}));
  EXPECT_EQ(FolderAncestors(P("\\\\srv\\share\\a"), PathStyle::Windows),
            (Pairs{{P("\\\\srv\\share\\"), P("\\\\srv\\share\\")}, {P("a"), P("\\\\srv\\share\\a")}}));
}

}  // namespace
}  // namespace delver::ui
