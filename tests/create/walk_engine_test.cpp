// The walk shared by walkers keeps the walk alone's promises: the same outcomes for any
// number of walkers on random trees with failures and delays, whatever a thread throws
// reaching the caller, a stop that comes back from a file system that stops answering,
// a count that moves with the disk, and threads that cannot be started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "create/copy_tree.h"
#include "create/make_command.h"
#include "create/progress.h"
#include "paths/memory_file_system.h"
#include "support/recording_sink.h"
#include "support/seam_file_system.h"

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))

struct Outcome {
  std::vector<std::string> events;
  std::vector<Status> statuses;
  Report report;
  std::vector<PathText> tree;
  // The folders below the destination that carry their source folder's times.
  std::vector<PathText> carried;
};

// A random tree in memory, made again the same from its seed for every run: folders
// and junctions in the source, folders, files and links of either owner in the way in
// the destination, refusals where the walk meets them, a small descriptor budget, and
// creations that take a while; with times kept, some refused.
class RandomCase {
 public:
  explicit RandomCase(std::uint32_t seed) : seed_(seed) {}

  Outcome Run(unsigned walkers) const {
    std::mt19937 rng(seed_);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    MemoryFileSystem fs;
    fs.AddDrive('D');
    fs.AddFolder(P("D:\\T"));
    fs.AddFolder(P("C:\\S"));
    std::vector<PathText> folders{P("")};
    const int count = 1 + pick(120);
    for (int i = 0; i < count; ++i) {
      const PathText parent =
          folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))];
      // Few names, so that the destination's things meet the source's.
      PathText rel = parent + P("\\") + PathText(1, PathChar('a' + pick(6)));
      switch (pick(20)) {
        case 0:
          fs.AddLink(P("C:\\S") + rel, P("C:\\S"));
          break;
        case 1:
          fs.AddFile(P("D:\\T") + rel);
          break;
        case 2:
          fs.AddFolder(P("D:\\Other") + rel);
          fs.AddLink(P("D:\\T") + rel, P("D:\\Other") + rel, pick(2) == 0);
          break;
        case 3:
          fs.AddFolder(P("D:\\T") + rel);
          [[fallthrough]];
        default:
          fs.AddFolder(P("C:\\S") + rel);
          folders.push_back(rel);
          break;
        case 4:
          fs.FailCreate(P("D:\\T") + rel, Status::Win32(pick(2) == 0 ? 5 : 112));
          break;
        case 5:
          fs.FailList(P("C:\\S") + rel);
          break;
        case 6:
          fs.FailCarry(P("D:\\T") + rel, Status::Win32(pick(2) == 0 ? 5 : 32));
          fs.AddFolder(P("C:\\S") + rel);
          folders.push_back(rel);
          break;
      }
    }
    fs.SetOpenLevelBudget(static_cast<std::size_t>(2 + pick(12)));
    TreeOptions options;
    options.dry_run = pick(4) == 0;
    options.max_depth = pick(6) == 0 ? 2 : 0;
    options.jobs = walkers;
    options.carry = pick(2) == 0 ? kCarryTimes : 0;
    const bool slow = pick(3) == 0;
    testing::SeamFileSystem seam(fs);
    std::atomic<unsigned> made{0};
    seam.before_each_create = [&] {
      if (slow && made++ % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    Outcome out;
    testing::RecordingSink sink;
    CopyTree(seam, P("D:\\T"), P("C:\\S"), options, out.report, &sink);
    out.events = sink.events;
    for (const Failure& f : sink.failures) out.statuses.push_back(f.status);
    out.tree = fs.Snapshot();
    const PathText top = P("D:\\T");
    for (const PathText& entry : out.tree) {
      if (entry.size() <= top.size() + 1 || entry.compare(0, top.size() + 1, top + P("\\")) != 0 ||
          entry.back() != PathChar('\\')) {
        continue;
      }
      const PathText rel = entry.substr(top.size(), entry.size() - top.size() - 1);
      std::int64_t created[2] = {0, 0};
      std::int64_t modified[2] = {0, 0};
      if (fs.Times(top + rel, created[0], modified[0]) &&
          fs.Times(P("C:\\S") + rel, created[1], modified[1]) && created[0] == created[1] &&
          modified[0] == modified[1]) {
        out.carried.push_back(rel);
      }
    }
    return out;
  }

 private:
  std::uint32_t seed_;
};

// As many random trees as fit in a few seconds (DELVER_PROPERTY_SECONDS to change it).
TEST(WalkEngine, AnyNumberOfWalkersGivesTheWalkAlonesOutcomesOnRandomTrees) {
  const char* env = std::getenv("DELVER_PROPERTY_SECONDS");
  const auto budget = std::chrono::seconds(env != nullptr ? std::atoi(env) : 3);
  const auto end = std::chrono::steady_clock::now() + budget;
  const std::uint32_t first = std::random_device()();
  std::uint32_t tried = 0;
  for (std::uint32_t seed = first; std::chrono::steady_clock::now() < end; ++seed, ++tried) {
    const RandomCase c(seed);
    const Outcome alone = c.Run(1);
    for (unsigned walkers : {2u, 3u, 8u, 16u}) {
      const Outcome together = c.Run(walkers);
      const std::string what = "seed " + std::to_string(seed) + ", " + std::to_string(walkers);
      ASSERT_EQ(together.events, alone.events) << what;
      ASSERT_EQ(together.statuses, alone.statuses) << what;
      ASSERT_EQ(together.report.created, alone.report.created) << what;
      ASSERT_EQ(together.report.failed, alone.report.failed) << what;
      ASSERT_EQ(together.report.left_out, alone.report.left_out) << what;
      ASSERT_EQ(together.tree, alone.tree) << what;
      ASSERT_EQ(together.carried, alone.carried) << what;
    }
  }
  EXPECT_GT(tried, 0u);
  RecordProperty("trees", static_cast<int>(tried));
}

void Fan(MemoryFileSystem& fs, const PathText& root, int fan, int depth) {
  if (depth == 0) return fs.AddFolder(root);
  for (int i = 0; i < fan; ++i)
    Fan(fs, root + P("\\") + PathText(1, PathChar('a' + i)), fan, depth - 1);
}

// The sink throws while walkers still work on the handles and names of the folders it
// was told about: every walker stops before the exception reaches the caller.
TEST(WalkEngine, WhatTheSinkThrowsReachesTheCallerAfterEveryWalkerHasStopped) {
  class Throwing final : public CreationSink {
   public:
    void OnCreated(PathView) override { throw std::runtime_error("the printer failed"); }
  };
  for (unsigned walkers : {1u, 4u, 8u}) {
    MemoryFileSystem inner;
    inner.AddDrive('D');
    inner.AddFolder(P("D:\\T"));
    Fan(inner, P("C:\\S"), 4, 4);
    testing::SeamFileSystem fs(inner);
    fs.before_each_create = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    TreeOptions options;
    options.jobs = walkers;
    Report report;
    Throwing sink;
    EXPECT_THROW(CopyTree(fs, P("D:\\T"), P("C:\\S"), options, report, &sink), std::runtime_error)
        << walkers;
  }
}

// A file system that stops answering on one name (a share whose server hangs): a stop
// gives control back although that call never returns, and the report names the folder
// that did not answer. The walker inside the call is left behind, so the file system
// outlives the test.
TEST(WalkEngine, AStopComesBackFromAFileSystemThatStopsAnswering) {
  for (unsigned walkers : {1u, 4u}) {
    // Kept for the walker that is left behind, which goes on once the gate opens: never
    // destroyed, since nothing waits for that walker to end.
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    auto inner_owner = std::make_shared<MemoryFileSystem>();
    kept->push_back(inner_owner);
    MemoryFileSystem* inner = inner_owner.get();
    inner->AddDrive('D');
    inner->AddFolder(P("D:\\T"));
    Fan(*inner, P("C:\\S"), 3, 3);
    inner->AddFolder(P("C:\\S\\b\\hang\\x"));
    auto fs_owner = std::make_shared<testing::SeamFileSystem>(*inner);
    kept->push_back(fs_owner);
    testing::SeamFileSystem* fs = fs_owner.get();
    struct Gate {
      std::mutex mutex;
      std::condition_variable cv;
      bool blocked = false;
      bool open = false;
    };
    auto gate_owner = std::make_shared<Gate>();
    kept->push_back(gate_owner);
    Gate* gate = gate_owner.get();
    fs->before_opening = [gate](PathView name) {
      if (name != DV_PATH("hang")) return;
      std::unique_lock<std::mutex> lock(gate->mutex);
      gate->blocked = true;
      gate->cv.notify_all();
      gate->cv.wait(lock, [&] { return gate->open; });
    };
    class StopWhenBlocked final : public CreationSink {
     public:
      explicit StopWhenBlocked(Gate& gate) : gate_(gate) {}
      bool StopRequested() override {
        std::lock_guard<std::mutex> lock(gate_.mutex);
        return gate_.blocked;
      }

     private:
      Gate& gate_;
    } sink(*gate);
    testing::RecordingSink failures;
    // A watchdog opens the gate if the walk does not come back by itself.
    std::atomic<bool> returned{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 300 && !returned; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      std::lock_guard<std::mutex> lock(gate->mutex);
      gate->open = true;
      gate->cv.notify_all();
    });
    TreeOptions options;
    options.jobs = walkers;
    Report report;
    class Both final : public CreationSink {
     public:
      Both(CreationSink& a, CreationSink& b) : a_(a), b_(b) {}
      void OnCreated(PathView p) override { a_.OnCreated(p); }
      void OnFailed(const Failure& f) override { a_.OnFailed(f); }
      bool StopRequested() override { return b_.StopRequested(); }

     private:
      CreationSink& a_;
      CreationSink& b_;
    } both(failures, sink);
    CopyTree(*fs, P("D:\\T"), P("C:\\S"), options, report, &both);
    bool came_back_by_itself = false;
    {
      std::lock_guard<std::mutex> lock(gate->mutex);
      came_back_by_itself = !gate->open;
    }
    returned = true;
    watchdog.join();
    EXPECT_TRUE(came_back_by_itself) << walkers;
    EXPECT_TRUE(report.stopped);
    ASSERT_FALSE(failures.failures.empty()) << walkers;
    EXPECT_EQ(failures.failures.back().status.code, Status::kNoAnswer);
    EXPECT_EQ(ToUtf8(failures.failures.back().path), "D:\\T\\b\\hang") << walkers;
  }
}

// The count a progress display shows is the folders made, whoever made them, not only
// those told so far: it runs ahead of a sink that is slow to tell.
TEST(WalkEngine, TheCountMovesWithTheFoldersMadeNotWithWhatIsTold) {
  MemoryFileSystem fs;
  fs.AddDrive('D');
  fs.AddFolder(P("D:\\T"));
  Fan(fs, P("C:\\S"), 6, 3);
  class Slow final : public CreationSink {
   public:
    void OnCreated(PathView) override {
      ++told;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // Windows sleeps no shorter
    }
    void OnCreatedSoFar(std::uint64_t created) override {
      if (created > told) ahead = true;
    }
    std::uint64_t told = 0;
    bool ahead = false;
  } slow;
  TreeOptions options;
  options.jobs = 4;
  Report report;
  CopyTree(fs, P("D:\\T"), P("C:\\S"), options, report, &slow);
  EXPECT_EQ(report.created, 6u + 36u + 216u);
  EXPECT_TRUE(slow.ahead);
}

}  // namespace
}  // namespace delver

namespace delver {
namespace {

// Below chain levels that a dry run plans, the tree's names still meet the rules of the
// nearest folder that exists, so the dry run ends as the real run does.
TEST(WalkEngine, ADryRunBelowPlannedLevelsRefusesWhatTheRealRunIsRefused) {
  std::vector<std::string> runs[2];
  Report reports[2];
  for (bool dry_run : {true, false}) {
    MemoryFileSystem fs;
    fs.AddDrive('D');
    fs.AddFolder(P("D:\\T"));
    fs.AddFolder(P("C:\\S\\short\\x"));
    fs.AddFolder(P("C:\\S\\far-too-long\\y"));
    fs.CheckNames(9);
    MakeRequest request;
    request.mode = MakeMode::kTree;
    request.source_text = P("C:\\S");
    request.selection = P("New\\Chain");
    request.destination_text = P("D:\\T");
    request.dry_run = dry_run;
    for (unsigned walkers : {1u, 4u}) {
      request.jobs = walkers;
      testing::RecordingSink sink;
      const MakeOutcome out = RunMakeCommand(fs, request, &sink);
      ASSERT_EQ(out.kind, MakeOutcome::kDone);
      if (walkers == 1) {
        runs[dry_run ? 0 : 1] = sink.Of('!');
        reports[dry_run ? 0 : 1] = out.report;
      } else {
        EXPECT_EQ(sink.Of('!'), runs[dry_run ? 0 : 1]);
      }
      if (!dry_run) break;  // made once; a second real run would find it all there
    }
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], std::vector<std::string>{"D:\\T\\New\\Chain\\far-too-long"});
  EXPECT_EQ(reports[0].failed, reports[1].failed);
  EXPECT_EQ(reports[0].created, reports[1].created);
}

}  // namespace
}  // namespace delver
