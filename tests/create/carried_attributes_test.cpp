// What folders made take from their source folders, as the make command settles it:
// a failure to give a folder its attributes is that folder's failure, told where a
// walk alone tells it whatever the number of walkers; the chain's own folders take
// theirs last; what the system cannot carry is refused before anything is made; and
// a source folder replaced while the walk went on is no template.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "create/make_command.h"
#include "paths/memory_file_system.h"
#include "support/recording_sink.h"
#include "support/seam_file_system.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))
using testing::RecordingSink;

struct Carried {
  Carried() {
    fs.AddDrive('D');
    fs.AddFolder(P("D:\\Out"));
    const char* names[] = {"A", "B", "C", "D"};
    std::uint32_t n = 1;
    // 4 x 4 x 3 folders below the project, each with attributes of its own.
    for (const char* a : names) {
      for (const char* b : names) {
        for (const char* c : {"x", "y", "z"}) {
          fs.AddFolder(P("C:\\Src\\Proj\\") + FromUtf8(a) + P("\\") + FromUtf8(b) + P("\\") +
                       FromUtf8(c));
        }
      }
    }
    for (const PathText& entry : fs.Snapshot()) {
      const PathText folder = entry.substr(0, entry.size() - 1);
      if (folder.rfind(P("C:\\Src"), 0) != 0) continue;
      fs.SetAttributes(folder, n, P("owner") + FromUtf8(std::to_string(n)));
      fs.SetTimes(folder, 1000 + n, 2000 + n);
      ++n;
    }
  }
  MakeOutcome Make(unsigned jobs, CarrySet carry, bool archive = false) {
    MakeRequest r;
    r.mode = MakeMode::kTree;
    r.source_text = P("C:\\Src\\Proj");
    r.selection = P("Src\\Proj");
    r.destination_text = P("D:\\Out");
    r.jobs = jobs;
    r.carry = carry;
    r.archive = archive;
    return RunMakeCommand(fs, r, &sink);
  }
  // Whether the folder `rel` below D:\Out has what its namesake below C:\ has.
  bool Alike(PathView rel) {
    std::uint32_t a = 0, b = 0;
    PathText owner_a, owner_b;
    std::int64_t c1 = 0, m1 = 0, c2 = 0, m2 = 0;
    const PathText src = P("C:\\") + PathText(rel), dst = P("D:\\Out\\") + PathText(rel);
    return fs.Attributes(src, a, owner_a) && fs.Attributes(dst, b, owner_b) &&
           fs.Times(src, c1, m1) && fs.Times(dst, c2, m2) && a == b && owner_a == owner_b &&
           c1 == c2 && m1 == m2;
  }
  MemoryFileSystem fs;
  RecordingSink sink;
};

TEST(CarriedAttributesInMemory, AFailureIsThatFoldersToldAfterItsSubfoldersAlikeForAnyWalkers) {
  std::vector<std::string> first;
  for (unsigned jobs : {1u, 4u, 16u}) {
    SCOPED_TRACE(jobs);
    Carried c;
    c.fs.SetOpenLevelBudget(64);  // room for 16 walkers
    c.fs.FailCarry(P("D:\\Out\\Src\\Proj\\B"));
    c.fs.FailCarry(P("D:\\Out\\Src\\Proj\\C\\A\\y"));
    c.fs.FailCarry(P("D:\\Out\\Src"));  // the chain's own
    const MakeOutcome out = c.Make(jobs, kCarryTimes | kCarryPerms | kCarryOwner);
    ASSERT_EQ(out.kind, MakeOutcome::kDone);
    EXPECT_EQ(out.report.failed, 3u);
    const auto& e = c.sink.events;
    auto at = [&](const std::string& event) {
      return std::find(e.begin(), e.end(), event) - e.begin();
    };
    // After everything below it, and before the next sibling.
    EXPECT_LT(at("+D:\\Out\\Src\\Proj\\B\\D\\z"), at("!D:\\Out\\Src\\Proj\\B"));
    EXPECT_LT(at("!D:\\Out\\Src\\Proj\\B"), at("+D:\\Out\\Src\\Proj\\C"));
    EXPECT_EQ(e.back(), "!D:\\Out\\Src");
    if (jobs == 1) {
      first = e;
    } else {
      EXPECT_EQ(e, first);
    }
    // Everything else has its source's, the chain's Proj too.
    EXPECT_TRUE(c.Alike(DV_PATH("Src\\Proj")));
    EXPECT_TRUE(c.Alike(DV_PATH("Src\\Proj\\D\\C\\x")));
    EXPECT_TRUE(c.Alike(DV_PATH("Src\\Proj\\B\\A")));
    EXPECT_FALSE(c.Alike(DV_PATH("Src\\Proj\\B")));
  }
}

TEST(CarriedAttributesInMemory, WhatTheSystemCannotCarryIsRefusedBeforeAnythingIsMade) {
  Carried c;
  const auto before = c.fs.Snapshot();
  const MakeOutcome out = c.Make(1, kCarryXattrs);
  ASSERT_EQ(out.kind, MakeOutcome::kRefused);
  EXPECT_EQ(out.refusal.kind, Refusal::kNoXattrs);
  EXPECT_EQ(c.fs.Snapshot(), before);
  // An archive takes what the system carries.
  const MakeOutcome archive = c.Make(1, 0, true);
  ASSERT_EQ(archive.kind, MakeOutcome::kDone);
  EXPECT_EQ(archive.report.failed, 0u);
  EXPECT_TRUE(c.Alike(DV_PATH("Src\\Proj\\A\\B\\z")));
}

#ifndef _WIN32
// The source folder A is replaced by another of the same name while the walk is inside
// it: the new A is not what the made A takes its mode from.
TEST(CarriedAttributesOnDisk, ASourceFolderReplacedWhileTheWalkIsInsideIsNoTemplate) {
  testing::TempFolder tmp;
  tmp.Folders({"src/A/x", "src/B", "dst"});
  chmod((tmp.str() + "/src/A").c_str(), 0750);
  testing::SeamFileSystem fs(NativeFileSystem());
  fs.after_creating = [&](PathView name) {
    if (name != PathView("x")) return;
    std::filesystem::rename(tmp.path() / "src/A", tmp.path() / "src/old");
    std::filesystem::create_directory(tmp.path() / "src/A");
    chmod((tmp.str() + "/src/A").c_str(), 0700);
  };
  MakeRequest r;
  r.mode = MakeMode::kTree;
  r.source_text = tmp.str() + "/src";
  r.destination_text = tmp.str() + "/dst";
  r.jobs = 1;
  r.carry = kCarryPerms;
  RecordingSink sink;
  const MakeOutcome out = RunMakeCommand(fs, r, &sink);
  ASSERT_EQ(out.kind, MakeOutcome::kDone);
  ASSERT_EQ(sink.failures.size(), 1u);
  EXPECT_EQ(sink.failures[0].path, tmp.str() + "/dst/A");
  EXPECT_EQ(sink.failures[0].status, Status::Of(Status::kMoved));
  struct stat st {};
  ASSERT_EQ(stat((tmp.str() + "/dst/A").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 07777, 0700u);
}
#endif

}  // namespace
}  // namespace delver
