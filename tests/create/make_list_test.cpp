#include "create/make_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paths/memory_file_system.h"
#include "support/recording_sink.h"
#include "support/seam_file_system.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::RecordingSink;
using testing::TempFolder;
#define P(s) PathText(DV_PATH(s))

FolderList Lines(std::string_view text) {
  ListReading r = ReadFolderList(text, ListFormat::kLines);
  EXPECT_TRUE(r.ok());
  return std::move(r.folders);
}

std::string Sep() { return kNativeStyle == PathStyle::Windows ? "\\" : "/"; }

TEST(MakeFromList, EachFolderOnceParentsFirstGoingThroughWhatIsThere) {
  TempFolder tmp;
  tmp.Folders({"dest/a"});
  std::ofstream(tmp.path() / "dest/f") << "in the way";
  const std::string d = ToUtf8(tmp.text()) + Sep() + "dest";
  Report report;
  RecordingSink sink;
  MakeFromList(NativeFileSystem(), Lines("a/b\nf/x\nc\na/b/d\nc\n"), (tmp.path() / "dest").native(),
               false, report, &sink);
  const std::string s = Sep();
  EXPECT_EQ(sink.events, (std::vector<std::string>{"=" + d + s + "a", "+" + d + s + "a" + s + "b",
                                                   "+" + d + s + "a" + s + "b" + s + "d",
                                                   "!" + d + s + "f", "+" + d + s + "c"}));
  ASSERT_EQ(sink.failures.size(), 1u);
  EXPECT_EQ(sink.failures[0].status, Status::Of(Status::kFileInTheWay));
  EXPECT_TRUE(sink.failures[0].left_out_below);
  EXPECT_EQ(report.created, 3u);
  EXPECT_EQ(report.existed, 1u);
  EXPECT_EQ(tmp.Tree(tmp.path() / "dest"),
            (std::set<std::string>{"a/", "a/b/", "a/b/d/", "c/", "f"}));
}

TEST(MakeFromList, ADryRunTellsWhatWouldBeMadeAndMakesNothing) {
  TempFolder tmp;
  tmp.Folders({"dest/a"});
  const std::string d = ToUtf8(tmp.text()) + Sep() + "dest" + Sep();
  Report report;
  RecordingSink sink;
  MakeFromList(NativeFileSystem(), Lines("a/b/c\nnew/x\n"), (tmp.path() / "dest").native(), true,
               report, &sink);
  EXPECT_EQ(sink.events,
            (std::vector<std::string>{"=" + d + "a", "+" + d + "a" + Sep() + "b",
                                      "+" + d + "a" + Sep() + "b" + Sep() + "c", "+" + d + "new",
                                      "+" + d + "new" + Sep() + "x"}));
  EXPECT_EQ(tmp.Tree(tmp.path() / "dest"), (std::set<std::string>{"a/"}));
}

TEST(MakeFromList, ADeepListHoldsNoMoreHandlesThanTheBudget) {
  // 100 levels with a side folder at each, two handles at most: the levels let go are
  // taken up again on the way back, and every folder is made once.
  TempFolder tmp;
  tmp.Folders({"dest"});
  FolderList list;
  std::uint32_t at = 0, twin = 0;
  for (int i = 0; i < 100; ++i) {
    const std::uint32_t next = list.Child(at, P("d"), false, 1, twin);
    list.Child(at, P("side"), false, 1, twin);
    at = next;
  }
  list.Finish();
  testing::SeamFileSystem fs(NativeFileSystem());
  fs.budget = 2;
  Report report;
  MakeFromList(fs, list, (tmp.path() / "dest").native(), false, report);
  EXPECT_EQ(report.created, 200u);
  EXPECT_FALSE(report.HasProblems());
  stdfs::path p = tmp.path() / "dest";
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(stdfs::is_directory(p / "side")) << i;
    p /= "d";
  }
  EXPECT_TRUE(stdfs::is_directory(p));
}

TEST(MakeFromList, AStopEndsTheWorkAtTheNextFolderAndAMissingDestinationFails) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  struct StopAfterTwo : CreationSink {
    int made = 0;
    void OnCreated(PathView) override { ++made; }
    bool StopRequested() override { return made >= 2; }
  } stop;
  Report report;
  MakeFromList(NativeFileSystem(), Lines("a\nb\nc\n"), (tmp.path() / "dest").native(), false,
               report, &stop);
  EXPECT_TRUE(report.stopped);
  EXPECT_EQ(tmp.Tree(tmp.path() / "dest"), (std::set<std::string>{"a/", "b/"}));

  Report missing;
  RecordingSink sink;
  MakeFromList(NativeFileSystem(), Lines("a\n"), (tmp.path() / "gone").native(), false, missing,
               &sink);
  EXPECT_EQ(sink.Of('!'), (std::vector<std::string>{ToUtf8((tmp.path() / "gone").native())}));
  EXPECT_TRUE(missing.left_out);
  EXPECT_FALSE(stdfs::exists(tmp.path() / "gone"));
}

#ifndef _WIN32
TEST(MakeFromList, TheUsersOwnLinkInTheDestinationIsGoneThrough) {
  TempFolder tmp;
  tmp.Folders({"dest", "elsewhere"});
  stdfs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "dest/link");
  Report report;
  MakeFromList(NativeFileSystem(), Lines("link/in\n"), tmp.str() + "/dest", false, report);
  EXPECT_EQ(report.existed, 1u);
  EXPECT_TRUE(stdfs::is_directory(tmp.path() / "elsewhere/in"));
}
#endif

// Windows-style scenarios in memory: another user's junction, a drive's root.
TEST(MakeFromList, AnotherUsersJunctionIsRefusedWithNothingBelowIt) {
  MemoryFileSystem fs;
  fs.AddDrive('D');
  fs.AddFolder(P("D:\\other"));
  fs.AddLink(P("D:\\j"), P("D:\\other"), true);
  ListReading r = ReadFolderList("j/x\nok/y\n", ListFormat::kLines, PathStyle::Windows);
  ASSERT_TRUE(r.ok());
  Report report;
  RecordingSink sink;
  MakeFromList(fs, r.folders, P("D:\\"), false, report, &sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"!D:\\j", "+D:\\ok", "+D:\\ok\\y"}));
  EXPECT_EQ(sink.failures[0].status, Status::Of(Status::kForeignLink));
  EXPECT_EQ(fs.Resolve(P("D:\\other\\x")), P(""));
}

}  // namespace
}  // namespace delver
