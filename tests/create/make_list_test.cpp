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

TEST(MakeFromList, AStopEndsTheWorkAndAMissingDestinationFails) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  struct StopAfterTwo : CreationSink {
    testing::RecordingSink told;
    void OnCreated(PathView path) override { told.OnCreated(path); }
    bool StopRequested() override { return told.events.size() >= 2; }
  } stop;
  Report report;
  MakeFromList(NativeFileSystem(), Lines("a\nb\nc/d/e\n"), (tmp.path() / "dest").native(), false,
               report, &stop, false, 1);
  EXPECT_TRUE(report.stopped);
  // As a walk stops: its walker may be a folder or two ahead of what is told when the
  // stop is heard, and whatever it made is told all the same.
  const std::set<std::string> made = tmp.Tree(tmp.path() / "dest");
  EXPECT_TRUE(made.count("a/") == 1 && made.count("b/") == 1);
  EXPECT_EQ(made.size(), stop.told.events.size());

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

// Few handles, so that the levels above are let go while the run is deep in the list,
// and a change made there at the deepest folder: the run finds a level again by the
// way it reached it, reports by its own name one that is not the folder it left, and
// makes the rest of the list either way.
TEST(MakeFromList, ALevelChangedWhileTheRunIsBelowItIsFoundAgainOrReportedAndTheRestIsMade) {
  struct Row {
    const char* what;
    void (*change)(const stdfs::path& root);
    std::vector<std::string> failed;  // relative to the destination
    std::set<std::string> tree;
  };
  const Row rows[] = {
      {"a level's child moved out",
       [](const stdfs::path& root) { stdfs::rename(root / "dest/a/b", root / "dest/b2"); },
       {},
       {"a/", "a/y/", "b2/", "b2/c/", "b2/c/d/", "z/"}},
      {"a level replaced by a new folder",
       [](const stdfs::path& root) {
         stdfs::rename(root / "dest/a/b", root / "dest/b2");
         stdfs::rename(root / "dest/a", root / "dest/old");
         stdfs::create_directory(root / "dest/a");
       },
       {"/a"},
       {"a/", "b2/", "b2/c/", "b2/c/d/", "old/", "z/"}},
      {"a level replaced by the user's own link to where it went",
       [](const stdfs::path& root) {
         stdfs::rename(root / "dest/a/b", root / "dest/b2");
         stdfs::rename(root / "dest/a", root / "dest/old");
         stdfs::create_directory_symlink("old", root / "dest/a");
       },
       {},
       {"a -> old", "b2/", "b2/c/", "b2/c/d/", "old/", "old/y/", "z/"}},
  };
  for (const Row& row : rows) {
    TempFolder tmp;
    tmp.Folders({"dest"});
    testing::SeamFileSystem fs(NativeFileSystem());
    fs.budget = 2;
    fs.after_creating = [&](PathView name) {
      if (name == DV_PATH("d")) row.change(tmp.path());
    };
    Report report;
    RecordingSink sink;
    const std::string dest = tmp.str() + "/dest";
    MakeFromList(fs, Lines("a/b/c/d\na/y\nz\n"), dest, false, report, &sink, false, 1);
    std::vector<std::string> failed;
    for (const Failure& f : sink.failures) {
      failed.push_back(ToUtf8(f.path).substr(dest.size()));
      EXPECT_EQ(f.status, Status::Of(Status::kMoved)) << row.what;
      EXPECT_TRUE(f.left_out_below) << row.what;
    }
    EXPECT_EQ(failed, row.failed) << row.what;
    EXPECT_EQ(tmp.Tree(tmp.path() / "dest"), row.tree) << row.what;
  }
}
#endif

// A folder let go that cannot be taken up again through its child (the child was moved
// away) is found again by the way the run reached it: nothing of the list is lost.
TEST(MakeFromList, AFolderNotFoundAgainThroughItsChildIsFoundByItsWay) {
  MemoryFileSystem memory;
  memory.AddDrive('D');
  memory.AddFolder(P("D:\\T"));
  testing::SeamFileSystem fs(memory);
  fs.budget = 2;
  fs.resume_fails = true;
  ListReading r = ReadFolderList("a/b/c/d\na/y\nz\n", ListFormat::kLines, PathStyle::Windows);
  ASSERT_TRUE(r.ok());
  Report report;
  MakeFromList(fs, r.folders, P("D:\\T"), false, report, nullptr, false, 1);
  EXPECT_FALSE(report.HasProblems());
  EXPECT_GT(fs.taken_up.load(), 0u);
  EXPECT_EQ(memory.Snapshot(),
            (std::vector<PathText>{P("D:\\T\\"), P("D:\\T\\a\\"), P("D:\\T\\a\\b\\"),
                                   P("D:\\T\\a\\b\\c\\"), P("D:\\T\\a\\b\\c\\d\\"),
                                   P("D:\\T\\a\\y\\"), P("D:\\T\\z\\")}));
}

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
