#include "create/make_chain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paths/memory_file_system.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))

std::vector<PathText> Paths(const ChainResult& r) {
  std::vector<PathText> out;
  for (const auto& l : r.levels) out.push_back(l.path);
  return out;
}

TEST(MakeChain, WindowsStyleLevelsAreAskedForOutermostFirst) {
  struct Row {
    PathText relative, base;
    std::vector<PathText> asked;
  };
  const Row rows[] = {
      {P("Work\\Sales\\Reports"), P("D:\\Backup"),
       {P("D:\\Backup\\Work"), P("D:\\Backup\\Work\\Sales"), P("D:\\Backup\\Work\\Sales\\Reports")}},
      {P(""), P("D:\\Backup"), {}},
      {P("Work\\Sales\\"), P("D:\\Backup"), {P("D:\\Backup\\Work"), P("D:\\Backup\\Work\\Sales")}},
      {P("Work"), P("D:\\Backup"), {P("D:\\Backup\\Work")}},
      {P("Work"), P("E:\\"), {P("E:\\\\Work")}},
      {P("\\Work"), P("D:\\Backup"), {P("D:\\Backup\\\\Work")}},
  };
  for (const auto& r : rows) {
    MemoryFileSystem fs;
    fs.AddDrive('D');
    fs.AddDrive('E');
    fs.AddFolder(P("D:\\Backup"));
    ChainResult got = MakeChain(fs, r.relative, r.base);
    EXPECT_EQ(Paths(got), r.asked) << ToUtf8(r.relative);
    for (const auto& level : got.levels) EXPECT_EQ(level.status.code, Status::kOk);
  }
}

TEST(MakeChain, DriveRootBaseWithDoubledSeparatorCreatesDirectlyBelowTheRoot) {
  MemoryFileSystem fs;
  fs.AddDrive('E');
  MakeChain(fs, P("Work\\Sales"), P("E:\\"));
  EXPECT_EQ(fs.Snapshot(), (std::vector<PathText>{P("E:\\Work\\"), P("E:\\Work\\Sales\\")}));
}

TEST(MakeChain, ABareDriveBaseStandsForTheDrivesRoot) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\Current"));
  fs.SetCurrentFolder(P("C:\\Current"));
  ChainResult got = MakeChain(fs, P("Work"), P("c:"));
  EXPECT_EQ(Paths(got), std::vector<PathText>{P("c:\\Work")});
  EXPECT_EQ(fs.Snapshot(), (std::vector<PathText>{P("C:\\Current\\"), P("C:\\Work\\")}));
}

TEST(MakeChain, EachLevelReportsItsOwnOutcome) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\B\\work"));
  fs.FailCreate(P("C:\\B\\Work\\Sales\\Denied"), "Access is denied.");
  ChainResult got = MakeChain(fs, P("Work\\Sales\\Denied\\Below"), P("C:\\B"));
  ASSERT_EQ(got.levels.size(), 4u);
  EXPECT_EQ(got.levels[0].status.code, Status::kExists);  // letter case ignored
  EXPECT_EQ(got.levels[1].status.code, Status::kOk);
  EXPECT_EQ(got.levels[2].status.code, Status::kFailed);
  EXPECT_EQ(got.levels[2].status.reason, "Access is denied.");
  EXPECT_EQ(got.levels[3].status.code, Status::kFailed);  // asked for all the same
}

TEST(MakeChain, ParentComponentIsRefusedBeforeAnythingIsCreated) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\B"));
  auto before = fs.Snapshot();
  ChainResult got = MakeChain(fs, P("a\\..\\..\\escape"), P("C:\\B"));
  EXPECT_TRUE(got.refused);
  EXPECT_FALSE(got.refusal.empty());
  EXPECT_TRUE(got.levels.empty());
  EXPECT_EQ(fs.Snapshot(), before);
  EXPECT_TRUE(fs.create_calls().empty());
}

#ifndef _WIN32
namespace stdfs = std::filesystem;
using testing::TempFolder;

TEST(MakeChainOnDisk, CreatesMissingLevelsAndPassesOverExistingOnes) {
  TempFolder tmp;
  tmp.Folders({"dest/Work"});
  ChainResult got = MakeChain(NativeFileSystem(), "Work/Sales/Reports/", tmp.str() + "/dest/");
  ASSERT_EQ(got.levels.size(), 3u);
  EXPECT_EQ(got.levels[0].path, tmp.str() + "/dest//Work");
  EXPECT_EQ(got.levels[0].status.code, Status::kExists);
  EXPECT_EQ(got.levels[1].status.code, Status::kOk);
  EXPECT_EQ(got.levels[2].status.code, Status::kOk);
  EXPECT_EQ(tmp.Tree(), (std::set<std::string>{"dest/", "dest/Work/", "dest/Work/Sales/",
                                               "dest/Work/Sales/Reports/"}));
}

TEST(MakeChainOnDisk, MissingBaseAndFileInTheWayFailEveryLevelBelow) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  std::ofstream(tmp.path() / "dest" / "Work") << "x";
  ChainResult blocked = MakeChain(NativeFileSystem(), "Work/Sales", tmp.str() + "/dest");
  ASSERT_EQ(blocked.levels.size(), 2u);
  EXPECT_EQ(blocked.levels[0].status.code, Status::kFailed);
  EXPECT_EQ(blocked.levels[1].status.code, Status::kFailed);
  ChainResult missing = MakeChain(NativeFileSystem(), "a/b", tmp.str() + "/nowhere");
  EXPECT_EQ(missing.levels[0].status.code, Status::kFailed);
  EXPECT_EQ(missing.levels[1].status.code, Status::kFailed);
  EXPECT_EQ(tmp.Tree(), (std::set<std::string>{"dest/", "dest/Work"}));
}

TEST(MakeChainOnDisk, ALinkWhereALevelWouldGoIsNotFollowed) {
  TempFolder tmp;
  tmp.Folders({"dest", "outside"});
  stdfs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "dest" / "Work");
  ChainResult got = MakeChain(NativeFileSystem(), "Work/Sales", tmp.str() + "/dest");
  ASSERT_EQ(got.levels.size(), 2u);
  EXPECT_EQ(got.levels[0].status.code, Status::kFailed);
  EXPECT_EQ(got.levels[1].status.code, Status::kFailed);
  EXPECT_EQ(tmp.Tree(), (std::set<std::string>{"dest/", "outside/",
                                               "dest/Work -> " + tmp.str() + "/outside"}));
}

TEST(MakeChainOnDisk, RefusesParentComponents) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  ChainResult got = MakeChain(NativeFileSystem(), "x/../../escape", tmp.str() + "/dest");
  EXPECT_TRUE(got.refused);
  EXPECT_EQ(tmp.Tree(), (std::set<std::string>{"dest/"}));
}

TEST(MakeChainOnDisk, ALevelWithoutPermissionFailsWithTheSystemsReason) {
  TempFolder tmp;
  tmp.Folders({"dest/locked"});
  stdfs::permissions(tmp.path() / "dest" / "locked",
                     stdfs::perms::owner_read | stdfs::perms::owner_exec |
                         stdfs::perms::group_read | stdfs::perms::group_exec |
                         stdfs::perms::others_read | stdfs::perms::others_exec);
  const std::string base = tmp.str() + "/dest";
  std::string why;
  int rc = testing::RunUnprivileged(
      [&] {
        ChainResult got = MakeChain(NativeFileSystem(), "locked/a/b", base);
        if (got.levels.size() != 3) return 1;
        if (got.levels[0].status.code != Status::kExists) return 2;
        if (got.levels[1].status.code != Status::kFailed) return 3;
        if (got.levels[1].status.reason != "Permission denied") return 4;
        if (got.levels[2].status.code != Status::kFailed) return 5;
        return 0;
      },
      why);
  if (rc == -1) GTEST_SKIP() << why;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(tmp.Tree(), (std::set<std::string>{"dest/", "dest/locked/"}));
}
#endif

}  // namespace
}  // namespace delver
