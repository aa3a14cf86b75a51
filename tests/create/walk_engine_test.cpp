// The walk shared by walkers keeps the walk alone's promises: the same outcomes for any
// number of walkers on random trees (and lists of their folders) with failures, delays,
// times kept, a filter and a stop, whatever a thread throws
// reaching the caller, a stop that comes back from a file system that stops answering,
// a count that moves with the disk, and threads that cannot be started.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "create/make_list.h"
#include "create/progress.h"
#include "create/walk_rules.h"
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
  // The folders made whose times are their source's, with times kept.
  std::vector<std::string> timed;
  std::size_t stop_after = 0;  // outcomes, when the case stops
  bool dry_run = false;
};

// What setting a folder's times meets where the test makes it fail.
const Status kTimesFailed = Status::Win32(1117);

// Leaves out the folders of one name below the top level.
class NameFilter final : public TreeFilter {
 public:
  explicit NameFilter(PathChar name) : name_(name) {}
  // 0: the top; 1: any folder below it.
  State Top() const override { return 0; }
  State Enter(State parent, PathView name) const override {
    return parent != 0 && name == PathView(&name_, 1) ? kLeftOut : 1;
  }

 private:
  PathChar name_;
};

// Stops the walk once it has been told a number of outcomes.
class StoppingSink final : public CreationSink {
 public:
  explicit StoppingSink(std::size_t after) : after_(after) {}
  void OnCreated(PathView path) override { inner.OnCreated(path); }
  void OnExisted(PathView path) override { inner.OnExisted(path); }
  void OnFailed(const Failure& failure) override { inner.OnFailed(failure); }
  bool StopRequested() override { return inner.events.size() >= after_; }
  bool WantsPaths() override { return inner.WantsPaths(); }
  testing::RecordingSink inner;

 private:
  std::size_t after_;
};

// A random tree in memory, made again the same from its seed for every run: folders
// and junctions in the source, folders, files and links of either owner in the way in
// the destination, refusals where the walk meets them, a small descriptor budget,
// creations that take a while, times kept (some failing), a name left out, and a stop
// after some outcomes. As a list (`as_list`), the source's folders are made from a
// list of them, into the same destination.
class RandomCase {
 public:
  RandomCase(std::uint32_t seed, bool as_list) : seed_(seed), as_list_(as_list) {}

  // `stops`: false leaves out the case's stop (the rest of the case is the same).
  // `paths`: whether the sink asks for the paths of the folders made.
  Outcome Run(unsigned walkers, bool stops = true, bool paths = true) const {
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
      }
    }
    fs.SetOpenLevelBudget(static_cast<std::size_t>(2 + pick(12)));
    TreeOptions options;
    options.dry_run = pick(4) == 0;
    options.max_depth = pick(6) == 0 ? 2 : 0;
    options.jobs = walkers;
    // Times kept (some failing to be set), a name left out, a stop after some outcomes.
    options.carry = pick(3) == 0 ? kCarryTimes : 0;
    if (options.carry != 0) {
      for (const PathText& rel : folders) {
        if (!rel.empty() && pick(8) == 0) fs.FailCarry(P("D:\\T") + rel, kTimesFailed);
      }
    }
    const NameFilter filter(PathChar('a' + pick(6)));
    if (pick(4) == 0) options.filter = &filter;
    std::size_t stop_after =
        pick(4) == 0 ? static_cast<std::size_t>(pick(count + 1)) : std::size_t(-1);
    if (!stops) stop_after = std::size_t(-1);
    const bool slow = pick(3) == 0;
    testing::SeamFileSystem seam(fs);
    std::atomic<unsigned> made{0};
    seam.before_each_create = [&] {
      if (slow && made++ % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    Outcome out;
    StoppingSink sink(stop_after);
    sink.inner.paths = paths;
    if (as_list_) {
      // Neither a depth, nor a filter, nor times apply to a list.
      options.carry = 0;
      std::string text;
      for (const PathText& rel : folders) {
        if (!rel.empty()) text += ToUtf8(rel.substr(1)) + "\n";
      }
      ListReading list = ReadFolderList(text, ListFormat::kLines, PathStyle::Windows);
      EXPECT_TRUE(list.ok());
      MakeFromList(seam, list.folders, P("D:\\T"), options.dry_run, out.report, &sink, false,
                   walkers);
    } else {
      CopyTree(seam, P("D:\\T"), P("C:\\S"), options, out.report, &sink);
    }
    // A folder's times that could not be set are told after its subfolders, in the walk
    // alone's place whichever walker set them.
    out.events = sink.inner.events;
    for (const Failure& f : sink.inner.failures) out.statuses.push_back(f.status);
    out.tree = fs.Snapshot();
    out.stop_after = stop_after;
    out.dry_run = options.dry_run;
    if (options.carry != 0 && !options.dry_run && paths) {
      for (const std::string& e : out.events) {
        if (e[0] != '+') continue;
        const PathText dst = FromUtf8(e.substr(1));
        const PathText src = P("C:\\S") + dst.substr(4);
        std::int64_t sc = 0, sm = 0, dc = 0, dm = 0;
        if (fs.Times(dst, dc, dm) && fs.Times(src, sc, sm) && sc == dc && sm == dm) {
          out.timed.push_back(e);
        }
      }
    }
    return out;
  }

 private:
  std::uint32_t seed_;
  bool as_list_;
};

// As many random trees as fit in a few seconds (DELVER_PROPERTY_SECONDS to change it).
TEST(WalkEngine, AnyNumberOfWalkersGivesTheWalkAlonesOutcomesOnRandomTrees) {
  const char* env = std::getenv("DELVER_PROPERTY_SECONDS");
  const auto budget = std::chrono::seconds(env != nullptr ? std::atoi(env) : 3);
  const auto end = std::chrono::steady_clock::now() + budget;
  // DELVER_PROPERTY_SEED runs the one seed a failure named.
  const char* seed_text = std::getenv("DELVER_PROPERTY_SEED");
  const std::uint32_t first = seed_text != nullptr
                                  ? static_cast<std::uint32_t>(std::strtoul(seed_text, nullptr, 10))
                                  : std::random_device()();
  std::uint32_t tried = 0;
  for (std::uint32_t seed = first;
       seed_text != nullptr ? tried == 0 : std::chrono::steady_clock::now() < end;
       ++seed, ++tried) {
    // A third of the cases make the tree from a list of its folders.
    const bool as_list = seed % 3 == 0;
    const RandomCase c(seed, as_list);
    const Outcome alone = c.Run(1);
    for (unsigned walkers : {2u, 3u, 8u, 16u}) {
      const Outcome together = c.Run(walkers);
      const std::string what = "seed " + std::to_string(seed) + (as_list ? " (a list), " : ", ") +
                               std::to_string(walkers) + " walkers, stop " +
                               std::to_string(alone.stop_after) +
                               (alone.report.stopped ? " (stopped)" : "") +
                               (together.report.stopped ? " (stopped together)" : "");
      if (alone.stop_after != std::size_t(-1) && !alone.dry_run) {
        // Every walker, even one alone, may be ahead of what is told when the stop
        // comes: what was told up to the stop is the walk's, the rest is what was made,
        // in the walk's order, and nothing made goes untold.
        const Outcome whole = c.Run(1, false);
        for (const Outcome* got : {&alone, &together}) {
          const std::size_t k = std::min(alone.stop_after, whole.events.size());
          ASSERT_GE(got->events.size(), k) << what;
          ASSERT_TRUE(std::equal(whole.events.begin(), whole.events.begin() + static_cast<long>(k),
                                 got->events.begin()))
              << what;
          auto it = whole.events.begin();
          for (const std::string& e : got->events) {
            it = std::find(it, whole.events.end(), e);
            ASSERT_NE(it, whole.events.end()) << what << ": " << e << " out of the walk's order";
            ++it;
          }
          // As many folders made as told made (the tree before the walk is the whole
          // walk's less what it made; a folder made through a link shows at its target).
          const std::size_t before = whole.tree.size() - whole.report.created;
          ASSERT_EQ(got->report.created, got->tree.size() - before) << what;
        }
        continue;
      }
      ASSERT_EQ(together.events, alone.events) << what;
      ASSERT_EQ(together.timed, alone.timed) << what;
      if (walkers == 3) {
        // A sink that asks for no paths of folders made gets every failure's all the
        // same, and the walk keeps the texts of failures only.
        Outcome quiet = c.Run(walkers, true, false);
        std::vector<std::string> expected = alone.events;
        for (auto& e : expected) {
          if (e[0] == '+' || e[0] == '=') e.resize(1);
        }
        ASSERT_EQ(quiet.events, expected) << what << ", failures' paths only";
        ASSERT_EQ(quiet.statuses, alone.statuses) << what << ", failures' paths only";
        ASSERT_EQ(quiet.tree, alone.tree) << what << ", failures' paths only";
      }
      ASSERT_EQ(together.report.excluded, alone.report.excluded) << what;
      ASSERT_EQ(together.statuses, alone.statuses) << what;
      ASSERT_EQ(together.report.created, alone.report.created) << what;
      ASSERT_EQ(together.report.failed, alone.report.failed) << what;
      ASSERT_EQ(together.report.left_out, alone.report.left_out) << what;
      ASSERT_EQ(together.tree, alone.tree) << what;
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
// was told about: every walker stops before the exception reaches the caller, and none
// is inside the file system then or calls it afterwards.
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
    // Calls under way, and calls begun once the exception has reached the caller.
    std::atomic<int> inside{0};
    std::atomic<int> late{0};
    std::atomic<bool> returned{false};
    fs.before_each_create = [&] {
      ++inside;
      if (returned) ++late;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    fs.after_creating = [&](PathView) { --inside; };
    fs.before_opening = [&](PathView) {
      if (returned) ++late;
    };
    TreeOptions options;
    options.jobs = walkers;
    Report report;
    Throwing sink;
    EXPECT_THROW(CopyTree(fs, P("D:\\T"), P("C:\\S"), options, report, &sink), std::runtime_error)
        << walkers;
    returned = true;
    EXPECT_EQ(inside, 0) << walkers << ": a walker is still inside the file system";
    // Time for a walker left running to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(late, 0) << walkers << ": a walker went on after the caller had the exception";
  }
}

// A file system that stops answering on one name (a share whose server hangs): a stop
// gives control back although that call never returns, and the report names the folder
// that did not answer. The walker inside the call is left behind and keeps the file
// system (and what its hook holds) itself: the test lets go of it at its end.
TEST(WalkEngine, AStopComesBackFromAFileSystemThatStopsAnswering) {
  for (unsigned walkers : {1u, 4u}) {
    auto inner = std::make_shared<MemoryFileSystem>();
    inner->AddDrive('D');
    inner->AddFolder(P("D:\\T"));
    Fan(*inner, P("C:\\S"), 3, 3);
    inner->AddFolder(P("C:\\S\\b\\hang\\x"));
    auto fs_owner = std::make_shared<testing::SeamFileSystem>(inner);
    testing::SeamFileSystem* fs = fs_owner.get();
    struct Gate {
      std::mutex mutex;
      std::condition_variable cv;
      bool blocked = false;
      bool open = false;
    };
    auto gate_owner = std::make_shared<Gate>();
    Gate* gate = gate_owner.get();
    fs->before_opening = [gate = gate_owner](PathView name) {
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

// The way down a part holds is let go with the part, however deep it is: a way of a
// million levels (a comb given at every level) ends on a walker's stack of a few
// megabytes, and on Windows one of a single megabyte.
TEST(WalkEngine, AWayDownOfAMillionLevelsIsLetGoOnAnyThreadsStack) {
  std::shared_ptr<const WayNode> way;
  for (int level = 0; level < 1000000; ++level) {
    auto node = std::make_shared<WayNode>();
    node->up = std::move(way);
    node->name = PathText(1, PathChar('a'));
    way = std::move(node);
  }
  // On a thread of its own, as in a walker.
  std::thread dropping([w = std::move(way)]() mutable { w.reset(); });
  dropping.join();
  SUCCEED();
}

}  // namespace
}  // namespace delver
