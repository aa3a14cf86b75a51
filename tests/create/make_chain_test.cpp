/*
 * Tests MakeChain, which creates each missing level of a relative path below a base folder and
 * reports each level it reaches through a callback as (path, status, whether levels remain below).
 * RunChain records those reports in order into a Chain beside the returned ChainResult, and the
 * tests compare the recorded paths and statuses. The first group runs on MemoryFileSystem with
 * Windows-style paths, drives, links and injected failures; the second, off Windows, runs on
 * NativeFileSystem in a TempFolder. Dry runs are checked to report what a real run would while
 * calling create never and leaving the tree unchanged.
 */
#include "create/make_chain.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "paths/memory_file_system.h"
#include "support/deep_chain.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))

// One callback report; more_below is true when the chain stopped at this level with names still
// left under it.
struct Level {
  PathText path;
  Status status;
  bool more_below;
};

// Levels are kept in the order MakeChain reported them, which is outermost first.
struct Chain {
  ChainResult result;
  std::vector<Level> levels;
};

// Each reported path is copied into a PathText so the record holds after the call; dry_run and
// source default to a real run with no source to guard.
Chain RunChain(FileSystem& fs, PathView relative, PathView base, bool dry_run = false,
               FolderHandle* source = nullptr) {
  Chain c;
  c.result = MakeChain(
      fs, relative, base, dry_run,
      [&](PathView path, const Status& status, bool more) {
        c.levels.push_back({PathText(path), status, more});
      },
      source);
  return c;
}

std::vector<PathText> Paths(const Chain& c) {
  std::vector<PathText> out;
  for (const auto& l : c.levels) out.push_back(l.path);
  return out;
}

// Covers the joining rules: an empty relative reports nothing, a trailing or leading separator
// adds no level, a drive root base gets no doubled separator, and trailing dots and spaces are
// dropped from typed names.
TEST(MakeChain, WindowsStyleLevelsAreAskedForOutermostFirst) {
  struct Row {
    PathText relative, base;
    std::vector<PathText> asked;
  };
  const Row rows[] = {
      {P("Work\\Sales\\Reports"),
       P("D:\\Backup"),
       {P("D:\\Backup\\Work"), P("D:\\Backup\\Work\\Sales"),
        P("D:\\Backup\\Work\\Sales\\Reports")}},
      {P(""), P("D:\\Backup"), {}},
      {P("Work\\Sales\\"), P("D:\\Backup"), {P("D:\\Backup\\Work"), P("D:\\Backup\\Work\\Sales")}},
      {P("Work"), P("D:\\Backup"), {P("D:\\Backup\\Work")}},
      {P("Work"), P("E:\\"), {P("E:\\Work")}},
      {P("\\Work"), P("D:\\Backup"), {P("D:\\Backup\\Work")}},
      // Typed names are made as the system's plain calls make them.
      {P("Sales.\\Q1 "), P("D:\\Backup"), {P("D:\\Backup\\Sales"), P("D:\\Backup\\Sales\\Q1")}},
  };
  // A fresh file system per row, so folders made by an earlier row cannot turn a later row's kOk
  // into kExists.
  for (const auto& r : rows) {
    MemoryFileSystem fs;
    fs.AddDrive('D');
    fs.AddDrive('E');
    fs.AddFolder(P("D:\\Backup"));
    Chain got = RunChain(fs, r.relative, r.base);
    EXPECT_EQ(Paths(got), r.asked) << ToUtf8(r.relative);
    for (const auto& level : got.levels) EXPECT_EQ(level.status.code, Status::kOk);
    EXPECT_EQ(got.result.end != nullptr, true);
  }
}

TEST(MakeChain, DriveRootBaseWithDoubledSeparatorCreatesDirectlyBelowTheRoot) {
  MemoryFileSystem fs;
  fs.AddDrive('E');
  RunChain(fs, P("Work\\Sales"), P("E:\\"));
  EXPECT_EQ(fs.Snapshot(), (std::vector<PathText>{P("E:\\Work\\"), P("E:\\Work\\Sales\\")}));
}

TEST(MakeChain, ABareDriveBaseStandsForTheDrivesRoot) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\Current"));
  fs.SetCurrentFolder(P("C:\\Current"));
  // The bare "c:" means the drive's root, not the current folder C:\Current, though the reported
  // text keeps the letter as typed.
  Chain got = RunChain(fs, P("Work"), P("c:"));
  EXPECT_EQ(Paths(got), std::vector<PathText>{P("c:\\Work")});
  EXPECT_EQ(fs.Snapshot(), (std::vector<PathText>{P("C:\\Current\\"), P("C:\\Work\\")}));
}

// Five levels are asked for: Work exists as "work", Sales is made, Denied fails with Win32 error
// 5, so three are reported and Below and More are never tried.
TEST(MakeChain, TheFirstFailingLevelIsReportedOnceAndNothingBelowIsTried) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\B\\work"));
  fs.FailCreate(P("C:\\B\\Work\\Sales\\Denied"));
  Chain got = RunChain(fs, P("Work\\Sales\\Denied\\Below\\More"), P("C:\\B"));
  ASSERT_EQ(got.levels.size(), 3u);
  EXPECT_EQ(got.levels[0].status.code, Status::kExists);  // letter case ignored
  EXPECT_EQ(got.levels[1].status.code, Status::kOk);
  EXPECT_EQ(got.levels[2].status, Status::Win32(5));
  EXPECT_TRUE(got.levels[2].more_below);
  EXPECT_TRUE(got.result.left_out);
  EXPECT_EQ(got.result.end, nullptr);
  // Three create calls: even the existing Work is asked for, and it answers kExists.
  EXPECT_EQ(fs.create_calls().size(), 3u);
}

TEST(MakeChain, DeviceNamesFailTheirLevel) {
  // Device names fail with or without an extension, in any case and with a trailing space; only
  // Work is made and x is never reached.
  for (const PathText& name : {P("CON"), P("nul.txt"), P("Com1"), P("LPT9 ")}) {
    MemoryFileSystem fs;
    fs.AddFolder(P("C:\\B"));
    Chain got = RunChain(fs, P("Work\\") + name + P("\\x"), P("C:\\B"));
    ASSERT_EQ(got.levels.size(), 2u) << ToUtf8(name);
    EXPECT_EQ(got.levels[1].status.code, Status::kReservedName) << ToUtf8(name);
    EXPECT_EQ(fs.Snapshot(), (std::vector<PathText>{P("C:\\B\\"), P("C:\\B\\Work\\")}));
  }
}

// Mine leads to E:\Big and is gone through; Theirs is flagged foreign and refused even in a dry
// run; Back leads into the opened source and is refused.
TEST(MakeChain, JunctionsInTheDestinationAreGoneThroughOnlyWhenTheUsersOwn) {
  MemoryFileSystem fs;
  fs.AddDrive('E');
  fs.AddFolder(P("E:\\Big"));
  fs.AddFolder(P("C:\\Src\\In"));
  fs.AddLink(P("C:\\B\\Mine"), P("E:\\Big"));
  fs.AddLink(P("C:\\B\\Theirs"), P("E:\\Big"), /*foreign=*/true);
  fs.AddLink(P("C:\\B\\Back"), P("C:\\Src\\In"));
  std::unique_ptr<FolderHandle> source;
  ASSERT_TRUE(fs.OpenFolder(P("C:\\Src"), source).ok());
  EXPECT_EQ(RunChain(fs, P("Mine\\2024"), P("C:\\B"), false, source.get()).levels[1].status.code,
            Status::kOk);
  EXPECT_EQ(fs.Resolve(P("E:\\Big\\2024")), P("E:\\Big\\2024"));
  Chain theirs = RunChain(fs, P("Theirs\\2024"), P("C:\\B"));
  ASSERT_EQ(theirs.levels.size(), 1u);
  EXPECT_EQ(theirs.levels[0].status.code, Status::kForeignLink);
  EXPECT_EQ(RunChain(fs, P("Theirs"), P("C:\\B"), true).levels[0].status.code,
            Status::kForeignLink);
  Chain back = RunChain(fs, P("Back\\x"), P("C:\\B"), false, source.get());
  EXPECT_EQ(back.levels[0].status.code, Status::kIntoSource);
  // Resolve gives an empty text here because nothing was created inside the source through Back.
  EXPECT_EQ(fs.Resolve(P("C:\\Src\\In\\x")), P(""));
}

// All rows run dry on one file system; the existing folder, a file in the way and a missing base
// each end with the status a real run would meet.
TEST(MakeChain, ADryRunMeetsWhatTheRealRunMeets) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\B\\There"));
  fs.AddFile(P("C:\\B\\There\\File"));
  const auto before = fs.Snapshot();
  struct Row {
    PathText relative, base;
    std::vector<Status::Code> codes;
  };
  const Row rows[] = {
      {P("There\\New\\Below"), P("C:\\B"), {Status::kExists, Status::kOk, Status::kOk}},
      {P("There\\File\\x"), P("C:\\B"), {Status::kExists, Status::kFileInTheWay}},
      {P("a\\b\\c"), P("C:\\Missing"), {Status::kSystem}},
  };
  for (const auto& r : rows) {
    Chain dry = RunChain(fs, r.relative, r.base, true);
    std::vector<Status::Code> codes;
    for (const auto& l : dry.levels) codes.push_back(l.status.code);
    EXPECT_EQ(codes, r.codes) << ToUtf8(r.relative);
  }
  EXPECT_EQ(fs.Snapshot(), before);
  EXPECT_TRUE(fs.create_calls().empty());
}

// The ".." makes the whole chain refused up front: no level is reported and no create call is
// made.
TEST(MakeChain, ParentComponentIsRefusedBeforeAnythingIsCreated) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\B"));
  auto before = fs.Snapshot();
  Chain got = RunChain(fs, P("a\\..\\..\\escape"), P("C:\\B"));
  EXPECT_TRUE(got.result.refused);
  EXPECT_TRUE(got.levels.empty());
  EXPECT_EQ(fs.Snapshot(), before);
  EXPECT_TRUE(fs.create_calls().empty());
}

#ifndef _WIN32
namespace stdfs = std::filesystem;
using namespace std::string_literals;
using testing::RemoveDeepChain;
using testing::TempFolder;

// Trailing "/" on both the relative path and the base add no empty level, and end_text carries no
// trailing "/".
TEST(MakeChainOnDisk, CreatesMissingLevelsAndPassesOverExistingOnes) {
  TempFolder tmp;
  tmp.Folders({"dest/Work"});
  Chain got = RunChain(NativeFileSystem(), "Work/Sales/Reports/", tmp.str() + "/dest/");
  ASSERT_EQ(got.levels.size(), 3u);
  EXPECT_EQ(got.levels[0].path, tmp.str() + "/dest/Work");
  EXPECT_EQ(got.levels[0].status.code, Status::kExists);
  EXPECT_EQ(got.levels[1].status.code, Status::kOk);
  EXPECT_EQ(got.levels[2].status.code, Status::kOk);
  EXPECT_EQ(got.result.end_text, tmp.str() + "/dest/Work/Sales/Reports");
  EXPECT_EQ(tmp.Tree(), (std::set<std::string>{"dest/", "dest/Work/", "dest/Work/Sales/",
                                               "dest/Work/Sales/Reports/"}));
}

TEST(MakeChainOnDisk, AMissingBaseOrAFileInTheWayIsReportedOnceAndEndsTheChain) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  std::ofstream(tmp.path() / "dest" / "Work") << "x";
  // Both modes must give one report: a file named Work blocks with more_below set, and a missing
  // base is reported at the base itself with ENOENT.
  for (bool dry_run : {false, true}) {
    Chain blocked = RunChain(NativeFileSystem(), "Work/Sales", tmp.str() + "/dest", dry_run);
    ASSERT_EQ(blocked.levels.size(), 1u);
    EXPECT_EQ(blocked.levels[0].status.code, Status::kFileInTheWay);
    EXPECT_TRUE(blocked.levels[0].more_below);
    Chain missing = RunChain(NativeFileSystem(), "a/b", tmp.str() + "/nowhere", dry_run);
    ASSERT_EQ(missing.levels.size(), 1u);
    EXPECT_EQ(missing.levels[0].path, tmp.str() + "/nowhere");
    EXPECT_EQ(missing.levels[0].status, Status::Errno(ENOENT));
  }
  EXPECT_EQ(tmp.Tree(), (std::set<std::string>{"dest/", "dest/Work"}));
}

// The destination's links, judged by who made them: the user's own arrangement is
// gone through, another user's is not (it must not steer where a run, perhaps as
// root, creates folders), and none is gone through into the source.
TEST(MakeChainOnDisk, ALinkWhereALevelWouldGoIsGoneThroughOnlyWhenItIsTheUsersOwn) {
  TempFolder tmp;
  tmp.Folders({"dest", "big", "other", "src/in"});
  stdfs::create_directory_symlink(tmp.path() / "big", tmp.path() / "dest" / "Mine");
  stdfs::create_directory_symlink(tmp.path() / "other", tmp.path() / "dest" / "Theirs");
  stdfs::create_directory_symlink(tmp.path() / "src/in", tmp.path() / "dest" / "Back");
  stdfs::create_symlink(tmp.path() / "nowhere", tmp.path() / "dest" / "Dangling");
  // Any uid other than the running one will do; lchown succeeds only with the right privilege, and
  // without it the foreign rows are skipped.
  const uid_t other = geteuid() == 0 ? 65534 : 0;
  const bool foreign = lchown((tmp.str() + "/dest/Theirs").c_str(), other, other) == 0;
  std::unique_ptr<FolderHandle> source;
  ASSERT_TRUE(NativeFileSystem().OpenFolder(tmp.str() + "/src", source).ok());
  struct Row {
    const char* relative;
    Status::Code first;
    std::size_t levels;
  };
  const Row rows[] = {
      {"Mine/2024/Jan", Status::kExists, 3},
      {"Dangling/x", Status::kLinkInTheWay, 1},
      {"Back/x", Status::kIntoSource, 1},
      {"Theirs/x", Status::kForeignLink, 1},
  };
  // Dry runs go first, so they meet the tree before the real runs create anything in it.
  for (bool dry_run : {true, false}) {
    for (const auto& r : rows) {
      if (!foreign && r.first == Status::kForeignLink) continue;
      Chain got =
          RunChain(NativeFileSystem(), r.relative, tmp.str() + "/dest", dry_run, source.get());
      ASSERT_EQ(got.levels.size(), r.levels) << r.relative;
      EXPECT_EQ(got.levels[0].status.code, r.first) << r.relative;
    }
  }
  // Only the real pass made 2024/Jan, through Mine; Theirs and Back left their targets untouched.
  EXPECT_EQ(tmp.Tree(tmp.path() / "big"), (std::set<std::string>{"2024/", "2024/Jan/"}));
  EXPECT_EQ(tmp.Tree(tmp.path() / "other"), std::set<std::string>{});
  EXPECT_EQ(tmp.Tree(tmp.path() / "src"), std::set<std::string>{"in/"});
  // Skipped only after the checks, so the rows that could run still count.
  if (!foreign) GTEST_SKIP() << "a link of another user's cannot be made here";
}

// Below a level that is not there yet, a dry run asks the nearest existing folder's
// file system about each name, so that it ends where the real run ends.
std::vector<Status> Codes(const Chain& c) {
  // Whole statuses are compared, so the system's error number must match too, not only the code.
  std::vector<Status> out;
  for (const auto& l : c.levels) out.push_back(l.status);
  return out;
}

TEST(MakeChain, BelowAMissingLevelADryRunRefusesTheNamesTheRealRunIsRefused) {
  const PathText too_long(256, PathChar('n'));
  for (const PathText& relative : {P("New\\a|b"), P("New\\Mid\\") + too_long, P("New\\ok")}) {
    MemoryFileSystem fs;
    // Names longer than 255 are refused, so the 256-character name fails on the real run just as
    // the dry run predicts.
    fs.CheckNames(255);
    fs.AddFolder(P("C:\\B"));
    const Chain dry = RunChain(fs, relative, P("C:\\B"), true);
    EXPECT_TRUE(fs.create_calls().empty());
    const Chain real = RunChain(fs, relative, P("C:\\B"), false);
    EXPECT_EQ(Codes(dry), Codes(real)) << ToUtf8(relative);
  }
}

TEST(MakeChainOnDisk, BelowAMissingLevelADryRunRefusesANameTooLongAsTheRealRunDoes) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  const std::string dest = tmp.str() + "/dest";
  const std::string too_long(NAME_MAX + 1, 'n');
  for (const std::string& relative : {"new/" + too_long, "new/mid/" + too_long, "new/ok"s}) {
    const Chain dry = RunChain(NativeFileSystem(), relative, dest, true);
    EXPECT_EQ(tmp.Tree(tmp.path() / "dest"), std::set<std::string>{});
    const Chain real = RunChain(NativeFileSystem(), relative, dest, false);
    EXPECT_EQ(Codes(dry), Codes(real)) << relative;
    // Removing "new" makes the next relative start again from a missing first level.
    stdfs::remove_all(dest + "/new");
  }
}

TEST(MakeChainOnDisk, RefusesParentComponents) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  Chain got = RunChain(NativeFileSystem(), "x/../../escape", tmp.str() + "/dest");
  EXPECT_TRUE(got.result.refused);
  EXPECT_EQ(tmp.Tree(), (std::set<std::string>{"dest/"}));
}

TEST(MakeChainOnDisk, ALevelWithoutPermissionFailsWithTheSystemsReason) {
  TempFolder tmp;
  tmp.Folders({"dest/locked"});
  // Read and exec but no write: locked can be entered and listed but nothing made in it.
  stdfs::permissions(tmp.path() / "dest" / "locked",
                     stdfs::perms::owner_read | stdfs::perms::owner_exec |
                         stdfs::perms::group_read | stdfs::perms::group_exec |
                         stdfs::perms::others_read | stdfs::perms::others_exec);
  const std::string base = tmp.str() + "/dest";
  std::string why;
  // The lambda's 1, 2 and 3 name which check failed; -1 means no unprivileged run was possible and
  // why tells the reason.
  int rc = testing::RunUnprivileged(
      [&] {
        for (bool dry_run : {true, false}) {
          Chain got = RunChain(NativeFileSystem(), "locked/a/b", base, dry_run);
          if (got.levels.size() != 2) return 1;
          if (got.levels[0].status.code != Status::kExists) return 2;
          if (got.levels[1].status != Status::Errno(EACCES)) return 3;
        }
        return 0;
      },
      why);
  if (rc == -1) GTEST_SKIP() << why;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(tmp.Tree(), (std::set<std::string>{"dest/", "dest/locked/"}));
}

// Each level is reported with its whole text, but the text is built once and grows by
// one name per level: a chain far deeper than any real one costs little.
TEST(MakeChainOnDisk, AVeryDeepChainIsMadeLevelByLevelBeyondThePathLimit) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  // 3000 levels of "level/" make an 18000-character relative path.
  constexpr int kLevels = 3000;
  PathText relative;
  for (int i = 0; i < kLevels; ++i) relative += "level/";
  std::size_t reported = 0, longest = 0;
  ChainResult got = MakeChain(NativeFileSystem(), relative, tmp.str() + "/dest", false,
                              [&](PathView path, const Status& status, bool) {
                                if (status.code == Status::kOk) ++reported;
                                // The last report is the deepest level, so longest ends as its
                                // full length, which must pass PATH_MAX.
                                longest = path.size();
                              });
  EXPECT_EQ(reported, static_cast<std::size_t>(kLevels));
  EXPECT_GT(longest, static_cast<std::size_t>(PATH_MAX));
  EXPECT_NE(got.end, nullptr);
  RemoveDeepChain(tmp.str() + "/dest", "level");
}
#endif

}  // namespace
}  // namespace delver
