// Whatever the number of workers, a walk makes the same folders and tells the same
// outcomes in the same order as a walk alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "create/copy_tree.h"
#include "create/make_command.h"
#include "paths/memory_file_system.h"
#include "support/recording_sink.h"
#include "support/seam_file_system.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))

// Walkers each making a part of the tree.
// Walkers each making a part of the tree; with `paths` off the sink asks for no text of
// the folders made, and the walk keeps the texts of failures only.
struct Mode {
  unsigned jobs;
  bool paths = true;
  std::string Name() const {
    return std::to_string(jobs) + " walkers" + (paths ? "" : ", failures' paths only");
  }
};
const Mode kModes[] = {{2}, {3}, {8}, {16}, {1, false}, {3, false}, {16, false}};

struct Outcome {
  std::vector<std::string> events;
  std::vector<std::pair<std::string, Status>> failures;
  Report report;
};

// The outcomes as a sink that asks for no paths of folders made sees them.
std::vector<std::string> WithoutPathsOfMade(std::vector<std::string> events) {
  for (auto& e : events) {
    if (e[0] == '+' || e[0] == '=') e.resize(1);
  }
  return events;
}

void ExpectSame(const Outcome& alone, const Outcome& together, const std::string& what,
                bool paths = true) {
  EXPECT_EQ(together.events, paths ? alone.events : WithoutPathsOfMade(alone.events)) << what;
  EXPECT_EQ(together.report.created, alone.report.created) << what;
  EXPECT_EQ(together.report.existed, alone.report.existed) << what;
  EXPECT_EQ(together.report.failed, alone.report.failed) << what;
  EXPECT_EQ(together.report.left_out, alone.report.left_out) << what;
  EXPECT_EQ(together.report.tree_refused, alone.report.tree_refused) << what;
  ASSERT_EQ(together.failures.size(), alone.failures.size()) << what;
  for (std::size_t i = 0; i < alone.failures.size(); ++i) {
    EXPECT_EQ(together.failures[i].first, alone.failures[i].first) << what;
    EXPECT_EQ(together.failures[i].second, alone.failures[i].second) << what;
  }
}

Outcome Walk(FileSystem& fs, PathView destination, PathView source, bool dry_run, unsigned jobs,
             std::uint32_t max_depth = 0, bool paths = true) {
  TreeOptions options;
  options.dry_run = dry_run;
  options.jobs = jobs;
  options.max_depth = max_depth;
  Outcome out;
  testing::RecordingSink sink;
  sink.paths = paths;
  CopyTree(fs, destination, source, options, out.report, &sink);
  out.events = sink.events;
  for (const Failure& f : sink.failures) out.failures.emplace_back(ToUtf8(f.path), f.status);
  return out;
}

// Trees in memory, each built afresh for every run: wide, deep, with junctions in
// both trees, and with failures injected where the walk meets them.
struct MemoryCase {
  const char* name;
  std::function<void(MemoryFileSystem&)> build;
};

void Fan(MemoryFileSystem& fs, const PathText& root, int fan, int depth) {
  if (depth == 0) {
    fs.AddFolder(root);
    return;
  }
  for (int i = 0; i < fan; ++i)
    Fan(fs, root + P("\\") + PathText(1, PathChar('a' + i)), fan, depth - 1);
}

TEST(ParallelWalk, InMemoryTheOutcomesAreThoseOfTheWalkAlone) {
  const MemoryCase cases[] = {
      {"fan-out 5, depth 4", [](MemoryFileSystem& fs) { Fan(fs, P("C:\\S"), 5, 4); }},
      {"deep chain",
       [](MemoryFileSystem& fs) {
         PathText p = P("C:\\S");
         for (int i = 0; i < 80; ++i) p += P("\\d");
         fs.AddFolder(p);
         fs.SetOpenLevelBudget(3);
       }},
      {"wide", [](MemoryFileSystem& fs) { Fan(fs, P("C:\\S"), 26, 1); }},
      {"links and failures",
       [](MemoryFileSystem& fs) {
         Fan(fs, P("C:\\S"), 4, 3);
         fs.AddLink(P("C:\\S\\b\\j"), P("C:\\S"));
         fs.AddFolder(P("D:\\T\\a"));
         fs.AddFile(P("D:\\T\\b"));
         fs.AddLink(P("D:\\T\\c"), P("D:\\Elsewhere"));
         fs.AddFolder(P("D:\\Elsewhere"));
         fs.AddLink(P("D:\\T\\d"), P("D:\\Other"), /*foreign=*/true);
         fs.AddFolder(P("D:\\Other"));
         fs.FailList(P("C:\\S\\a\\b"));
         fs.FailCreate(P("D:\\T\\a\\c"), Status::Win32(19));
         fs.FailCreate(P("D:\\T\\c\\a\\a"));
       }},
  };
  for (const auto& c : cases) {
    for (bool dry_run : {false, true}) {
      auto run = [&](const Mode& mode, std::vector<PathText>& after) {
        MemoryFileSystem fs;
        fs.AddDrive('D');
        fs.AddFolder(P("D:\\T"));
        c.build(fs);
        Outcome out = Walk(fs, P("D:\\T"), P("C:\\S"), dry_run, mode.jobs, 0, mode.paths);
        after = fs.Snapshot();
        return out;
      };
      std::vector<PathText> alone_tree;
      const Outcome alone = run({1}, alone_tree);
      for (const Mode& mode : kModes) {
        std::vector<PathText> tree;
        const Outcome together = run(mode, tree);
        const std::string what =
            std::string(c.name) + (dry_run ? ", dry run" : "") + ", " + mode.Name();
        ExpectSame(alone, together, what, mode.paths);
        EXPECT_EQ(tree, alone_tree) << what;
      }
    }
  }
}

// Names long enough that the outcomes of a few thousand folders are more than may wait
// to be told at once: walkers ahead of the teller wait for it, and nothing is lost or
// reordered.
TEST(ParallelWalk, WalkersAheadOfWhatIsToldWaitAndTheOutcomesStayInOrder) {
  const PathText long_name(200, PathChar('n'));
  auto build = [&](MemoryFileSystem& fs) {
    fs.AddDrive('D');
    fs.AddFolder(P("D:\\T"));
    for (int i = 0; i < 12; ++i) {
      for (int j = 0; j < 12; ++j) {
        for (int k = 0; k < 40; ++k) {
          fs.AddFolder(P("C:\\S\\") + long_name + PathText(1, PathChar('a' + i)) + P("\\") +
                       long_name + PathText(1, PathChar('a' + j)) + P("\\") + long_name +
                       PathText(1, PathChar('0' + k)));
        }
      }
    }
  };
  MemoryFileSystem alone_fs;
  build(alone_fs);
  const Outcome alone = Walk(alone_fs, P("D:\\T"), P("C:\\S"), false, 1);
  ASSERT_EQ(alone.report.created, 12u + 144u + 144u * 40u);
  for (unsigned walkers : {2u, 8u}) {
    MemoryFileSystem fs;
    build(fs);
    const Outcome together = Walk(fs, P("D:\\T"), P("C:\\S"), false, walkers, 0);
    ExpectSame(alone, together, std::to_string(walkers) + " walkers");
    EXPECT_EQ(fs.Snapshot(), alone_fs.Snapshot());
  }
}

// The walkers really make folders side by side: creations come from several threads.
TEST(ParallelWalk, WalkersShareTheTree) {
  MemoryFileSystem inner;
  inner.AddDrive('D');
  inner.AddFolder(P("D:\\T"));
  Fan(inner, P("C:\\S"), 6, 3);
  testing::SeamFileSystem fs(inner);
  std::mutex mutex;
  std::set<std::thread::id> creators;
  fs.before_each_create = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      creators.insert(std::this_thread::get_id());
    }
    // Slow enough that idle walkers are asked to help before the tree is done (a
    // millisecond: Windows sleeps no shorter).
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const Outcome out = Walk(fs, P("D:\\T"), P("C:\\S"), false, 4, 0);
  EXPECT_EQ(out.report.created, 6u + 36u + 216u);
  EXPECT_GE(creators.size(), 2u);
}

// A stop asked for from another thread (a window's button) ends every walker's part at
// its next folder; what they made is still told, so the report counts exactly the
// folders that were made.
TEST(ParallelWalk, AStopEndsEveryPartAndAllThatWasMadeIsTold) {
  class StopFlag final : public CreationSink {
   public:
    explicit StopFlag(const std::atomic<bool>& flag) : flag_(flag) {}
    bool StopRequested() override { return flag_.load(); }

   private:
    const std::atomic<bool>& flag_;
  };
  const std::uint64_t all = 5u + 25u + 125u + 625u;
  for (std::uint64_t n : {1u, 50u, 200u}) {
    MemoryFileSystem inner;
    inner.AddDrive('D');
    inner.AddFolder(P("D:\\T"));
    Fan(inner, P("C:\\S"), 5, 4);
    testing::SeamFileSystem fs(inner);
    std::atomic<std::uint64_t> made{0};
    std::atomic<bool> stop{false};
    fs.after_creating = [&](PathView) {
      if (++made >= n) stop = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const auto before = inner.Snapshot().size();
    StopFlag sink(stop);
    TreeOptions options;
    options.jobs = 4;
    Report report;
    CopyTree(fs, P("D:\\T"), P("C:\\S"), options, report, &sink);
    EXPECT_TRUE(report.stopped) << n;
    EXPECT_GE(report.created, n);
    EXPECT_LT(report.created, all) << n;
    EXPECT_EQ(inner.Snapshot().size() - before, report.created) << n;
  }
}

// Something thrown by a file-system call on a worker's thread (the disk gone, memory
// out) reaches the caller as it does from a walk alone, and no thread is left behind.
TEST(ParallelWalk, WhatAWorkerThrowsReachesTheCaller) {
  for (const Mode& mode : kModes) {
    MemoryFileSystem inner;
    inner.AddDrive('D');
    inner.AddFolder(P("D:\\T"));
    Fan(inner, P("C:\\S"), 5, 3);
    testing::SeamFileSystem fs(inner);
    std::atomic<int> made{0};
    fs.before_each_create = [&] {
      if (++made == 40) throw std::runtime_error("the disk went away");
    };
    TreeOptions options;
    options.jobs = mode.jobs;
    Report report;
    EXPECT_THROW(CopyTree(fs, P("D:\\T"), P("C:\\S"), options, report), std::runtime_error)
        << mode.Name();
  }
}

#ifndef _WIN32
namespace stdfs = std::filesystem;
using testing::TempFolder;

TEST(ParallelWalk, OnDiskTheOutcomesAndTheFoldersAreThoseOfTheWalkAlone) {
  // Built once; each run goes into a fresh destination with the same things in the way.
  TempFolder tmp;
  for (const char* a : {"a", "b", "c", ".h"}) {
    for (const char* b : {"x", "y", "z"}) {
      tmp.Folders({("src/" + std::string(a) + "/" + b + "/1").c_str(),
                   ("src/" + std::string(a) + "/" + b + "/2").c_str()});
    }
  }
  stdfs::create_directory_symlink(tmp.path() / "src", tmp.path() / "src/a/up");
  std::ofstream(tmp.path() / "src/b/file") << "x";
  const std::string src = tmp.str() + "/src";
  auto prepare = [&](const std::string& dest) {
    stdfs::create_directories(dest + "/a/x");
    std::ofstream(dest + "/b") << "in the way";
    stdfs::create_directories(tmp.path() / "big");
    stdfs::create_directory_symlink(tmp.path() / "big", dest + "/c");
    stdfs::create_directory_symlink(tmp.path() / "nowhere", dest + "/.h");
  };
  for (bool dry_run : {false, true}) {
    for (std::uint32_t depth : {0u, 1u}) {
      const std::string alone_dest = tmp.str() + "/alone";
      stdfs::remove_all(alone_dest);
      stdfs::remove_all(tmp.path() / "big");
      prepare(alone_dest);
      const Outcome alone = Walk(NativeFileSystem(), alone_dest, src, dry_run, 1, depth);
      const auto alone_tree = tmp.Tree(alone_dest);
      const auto alone_big = tmp.Tree(tmp.path() / "big");
      for (const Mode& mode : kModes) {
        const std::string dest = tmp.str() + "/j" + std::to_string(mode.jobs);
        stdfs::remove_all(dest);
        stdfs::remove_all(tmp.path() / "big");
        prepare(dest);
        Outcome together =
            Walk(NativeFileSystem(), dest, src, dry_run, mode.jobs, depth, mode.paths);
        // The same outcomes, told with this run's destination.
        for (auto& e : together.events) {
          const auto at = e.find(dest);
          if (at != std::string::npos) e.replace(at, dest.size(), alone_dest);
        }
        for (auto& f : together.failures) {
          const auto at = f.first.find(dest);
          if (at != std::string::npos) f.first.replace(at, dest.size(), alone_dest);
        }
        const std::string what = std::string(dry_run ? "dry run, " : "") + "depth " +
                                 std::to_string(depth) + ", " + mode.Name();
        ExpectSame(alone, together, what, mode.paths);
        EXPECT_EQ(tmp.Tree(dest), alone_tree) << what;
        EXPECT_EQ(tmp.Tree(tmp.path() / "big"), alone_big) << what;
      }
    }
  }
}

// Many workers and a deep tree with few descriptors: the handles done ahead share the
// budget with the open levels, so nothing runs out.
TEST(ParallelWalk, ManyJobsWithFewDescriptorsStillCompleteAndAreTheSame) {
  TempFolder tmp;
  std::string deep = "src";
  for (int i = 0; i < 40; ++i) {
    deep += "/d";
    tmp.Folders({(deep + "/s1").c_str(), (deep + "/s2/t").c_str()});
  }
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit few = saved;
  few.rlim_cur = 24;
  const Mode modes[] = {{1}, {4}, {16}};
  for (int k = 0; k < 3; ++k) {
    const std::string dest = tmp.str() + "/dest" + std::to_string(k);
    stdfs::create_directories(dest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    const Outcome result =
        Walk(NativeFileSystem(), dest, tmp.str() + "/src", false, modes[k].jobs, 0);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(result.report.HasProblems()) << modes[k].Name();
    EXPECT_EQ(result.report.created, 40u * 4) << modes[k].Name();
    EXPECT_EQ(tmp.Tree(dest), tmp.Tree(tmp.path() / "dest0")) << modes[k].Name();
  }
}
#endif

}  // namespace
}  // namespace delver
