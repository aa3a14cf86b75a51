// The walk's rules and limits on real folders, alone and with walkers: a folder moved
// during the walk, a link of the user's own at any depth with few descriptors, a link to
// an ancestor of the source, walkers kept under a small descriptor limit, threads that
// cannot be started, and how many walkers a walk takes by itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "create/copy_tree.h"
#include "support/deep_chain.h"
#include "support/recording_sink.h"
#include "support/seam_file_system.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::DeepChainLength;
using testing::MakeDeepChain;
using testing::RecordingSink;
using testing::TempFolder;

// Runs a walk with the descriptor limit lowered to `limit` for its time.
void WalkWithLimit(FileSystem& fs, const std::string& dest, const std::string& src,
                   unsigned walkers, rlim_t limit, Report& report, RecordingSink& sink) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit few = saved;
  few.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  TreeOptions options;
  options.jobs = walkers;
  CopyTree(fs, dest, src, options, report, &sink);
  setrlimit(RLIMIT_NOFILE, &saved);
}

std::vector<std::string> Relative(std::vector<std::string> events, const std::string& dest) {
  for (auto& e : events) {
    const auto at = e.find(dest);
    if (at != std::string::npos) e.replace(at, dest.size(), "DEST");
  }
  return events;
}

// A folder moved away while a walker is 50 levels below it: every walker follows it
// and finds its parent again by the way it reached it, so the outcomes are the walk
// alone's and nothing is left out.
TEST(WalkEngineOnDisk, AFolderMovedMidRunGivesTheSameOutcomesWithWalkers) {
  std::vector<std::string> alone;
  for (unsigned walkers : {1u, 4u}) {
    TempFolder tmp;
    tmp.Folders({"src/z/zz", "dest"});
    MakeDeepChain(tmp.str() + "/src", 60, "d");
    std::string level = tmp.str() + "/src";
    for (int i = 0; i < 8; ++i) {
      level += "/d";
      for (const char* s : {"/s/x", "/t/x", "/u/x"}) stdfs::create_directories(level + s);
    }
    const std::string dest = tmp.str() + "/dest";
    testing::SeamFileSystem fs(NativeFileSystem());
    std::atomic<int> chain{0};
    std::atomic<bool> moved{false};
    fs.after_creating = [&](PathView name) {
      if (name == "d" && ++chain == 56) {
        moved = std::rename((dest + "/d/d/d/d/d").c_str(), (tmp.str() + "/moved").c_str()) == 0;
      }
    };
    Report report;
    RecordingSink sink;
    WalkWithLimit(fs, dest, tmp.str() + "/src", walkers, 40, report, sink);
    ASSERT_TRUE(moved) << walkers;
    EXPECT_FALSE(report.HasProblems()) << walkers;
    EXPECT_EQ(DeepChainLength(tmp.str() + "/moved", "d"), 55) << walkers;
    EXPECT_TRUE(stdfs::is_directory(dest + "/d/d/d/d/s/x")) << walkers;
    if (alone.empty()) alone = Relative(sink.events, dest);
    EXPECT_EQ(Relative(sink.events, dest), alone) << walkers;
  }
}

// A destination folder two levels down that is a link of the user's own, with a tree
// below it deeper than the levels kept open: the way back up goes through the folder
// that holds the link, not through the parent of the link's target.
TEST(WalkEngineOnDisk, AnOwnLinkAtAnyDepthWithFewDescriptorsGivesTheWalkAlonesOutcomes) {
  TempFolder tmp;
  std::string deep = tmp.str() + "/src/a/L";
  for (int i = 0; i < 150; ++i) {
    deep += "/d";
    if (i % 10 == 0) stdfs::create_directories(deep + "/side/x");
  }
  stdfs::create_directories(deep);
  for (const char* b : {"b/1/2", "c/1/2", "e/1/2"})
    stdfs::create_directories(tmp.path() / "src" / b);
  std::vector<std::string> alone;
  int k = 0;
  for (rlim_t limit : {16, 24, 64}) {
    for (unsigned walkers : {1u, 4u, 16u}) {
      const std::string dest = tmp.str() + "/dest" + std::to_string(k);
      const std::string there = tmp.str() + "/there" + std::to_string(k++);
      stdfs::create_directories(dest + "/a");
      stdfs::create_directories(there);
      stdfs::create_directory_symlink(there, dest + "/a/L");
      Report report;
      RecordingSink sink;
      WalkWithLimit(NativeFileSystem(), dest, tmp.str() + "/src", walkers, limit, report, sink);
      const std::string what = std::to_string(limit) + " descriptors, " + std::to_string(walkers);
      EXPECT_FALSE(report.HasProblems()) << what;
      EXPECT_EQ(DeepChainLength(there, "d"), 150) << what;
      if (alone.empty()) alone = Relative(sink.events, dest);
      EXPECT_EQ(Relative(sink.events, dest), alone) << what;
    }
  }
}

// A link of the user's own to a folder above the source, then ordinary folders down
// into the source: refused where the walk would enter the source, with nothing made
// there, alone and with walkers.
TEST(WalkEngineOnDisk, NoFolderIsMadeInTheSourceThroughALinkToItsAncestor) {
  for (unsigned walkers : {1u, 4u}) {
    TempFolder tmp;
    tmp.Folders({"top/S/L/S/x/y", "top/S/other/z", "dest"});
    const std::string source = tmp.str() + "/top/S";
    stdfs::create_directory_symlink(tmp.path() / "top", tmp.path() / "dest/L");
    const auto before = tmp.Tree(source);
    Report report;
    RecordingSink sink;
    TreeOptions options;
    options.jobs = walkers;
    CopyTree(NativeFileSystem(), tmp.str() + "/dest", source, options, report, &sink);
    EXPECT_EQ(tmp.Tree(source), before) << walkers;
    ASSERT_EQ(sink.failures.size(), 1u) << walkers;
    EXPECT_EQ(sink.failures[0].status.code, Status::kIntoSource);
    EXPECT_EQ(ToUtf8(sink.failures[0].path), tmp.str() + "/dest/L/S");
    EXPECT_TRUE(stdfs::is_directory(tmp.path() / "dest/other/z"));
  }
}

// Under a small descriptor limit, a walk handed over in many parts keeps its walkers:
// every part gives its slots back when it is done, so parts are still given late in
// the walk (a debug build also checks that the budget is back at its start).
TEST(WalkEngineOnDisk, ManyPartsUnderASmallDescriptorLimitKeepTheirWalkers) {
  // A spine with teeth at every level: work to hand over all the way down.
  TempFolder tmp;
  std::string spine = tmp.str() + "/src";
  for (int level = 0; level < 60; ++level) {
    for (const char* tooth : {"/t1/x", "/t2/x", "/t3/x"}) stdfs::create_directories(spine + tooth);
    spine += "/s";
  }
  stdfs::create_directories(spine);
  const auto source = tmp.Tree(tmp.path() / "src");
  const std::string dest = tmp.str() + "/dest";
  stdfs::create_directories(dest);
  testing::SeamFileSystem fs(NativeFileSystem());
  // Creations slow enough that idle walkers ask for work all through the walk.
  fs.before_each_create = [] { std::this_thread::sleep_for(std::chrono::microseconds(20)); };
  Report report;
  RecordingSink sink;
  WalkWithLimit(fs, dest, tmp.str() + "/src", 4, 64, report, sink);
  EXPECT_FALSE(report.HasProblems());
  EXPECT_EQ(tmp.Tree(dest), source);
  // Each part given duplicates its two folders (and no walker makes a part while the
  // pool has no room for it). With about 50 slots, three for each part (its folder on
  // both sides and its walker's step), a walk whose parts kept their slots for good
  // could give at most about 16; this one gives some 35.
  EXPECT_GE(fs.duplicates / 2, 30u);
}

// The walks below run the process out of descriptors on purpose. The address
// sanitizer's type checks open a pipe of their own to test memory before they trust it,
// and report a sound object as broken when they cannot: these run without it.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_THE_ADDRESS_SANITIZER() \
  GTEST_SKIP() << "the sanitizer's checks need descriptors the walk uses up"
#else
#define SKIP_UNDER_THE_ADDRESS_SANITIZER() (void)0
#endif

// On a share, where every call waits, a walk under a small descriptor limit keeps its
// walkers busy: each needs three handles at the least (the folder it works in, on both
// sides, and the one it steps into), so sixteen fit in 64 descriptors beside what the
// process holds, and a step that meets "too many open files" while the others' steps
// are open waits for one to close rather than fail. Counted as the threads that
// create, and the steps refused.
TEST(WalkEngineOnDisk, AShareUnderASmallDescriptorLimitKeepsMostOfItsWalkers) {
  SKIP_UNDER_THE_ADDRESS_SANITIZER();
  TempFolder tmp;
  for (char a = 'a'; a < 'i'; ++a) {
    for (char b = '1'; b < '9'; ++b) {
      tmp.Folders({(std::string("src/") + a + "/" + b + "/x/y").c_str()});
    }
  }
  const auto source = tmp.Tree(tmp.path() / "src");
  const std::string dest = tmp.str() + "/dest";
  stdfs::create_directories(dest);
  testing::SeamFileSystem fs(NativeFileSystem());
  fs.jobs = 16;
  std::mutex mutex;
  std::set<std::thread::id> creators;
  fs.before_each_create = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      creators.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  };
  // Listings that take a while, as a share's do: every walker holds the folder it lists
  // open for that long.
  fs.before_call = [](std::string_view call, PathView) {
    if (call == "list") std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  Report report;
  RecordingSink sink;
  WalkWithLimit(fs, dest, tmp.str() + "/src", 0, 64, report, sink);
  EXPECT_FALSE(report.HasProblems())
      << (sink.failures.empty() ? std::string() : ToUtf8(sink.failures.front().path));
  EXPECT_EQ(tmp.Tree(dest), source);
  // About 50 slots: a walk that counted four a walker (two levels) took twelve.
  EXPECT_GE(creators.size(), 16u) << "threads that made folders";
  // Each walker keeps the folder it works in and a slot for the one it steps into, its
  // part's own folder let go meanwhile: the steps are counted among the slots, and the
  // system seldom refuses one (a walker that kept its part's folder met that about
  // fifteen times).
  EXPECT_LE(fs.refused.load(), 3u) << "subfolders refused for want of descriptors";
}

// Where a folder let go cannot be found again through its child (the system cannot
// tell, or the child was reached through a link), it is found by its names: a part's own
// folder from the top of the walk. Under a small limit, with walkers, every level is.
TEST(WalkEngineOnDisk, FoldersLetGoAreFoundByTheirNamesWhereTheirChildCannotTell) {
  TempFolder tmp;
  for (char a = 'a'; a < 'e'; ++a) {
    for (char b = '1'; b < '5'; ++b) {
      tmp.Folders({(std::string("src/") + a + "/" + b + "/x/y/z").c_str()});
    }
  }
  const auto source = tmp.Tree(tmp.path() / "src");
  for (rlim_t limit : {24, 40}) {
    const std::string dest = tmp.str() + "/dest" + std::to_string(limit);
    stdfs::create_directories(dest);
    testing::SeamFileSystem fs(NativeFileSystem());
    fs.resume_fails = true;
    fs.before_each_create = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    Report report;
    RecordingSink sink;
    WalkWithLimit(fs, dest, tmp.str() + "/src", 4, limit, report, sink);
    EXPECT_FALSE(report.HasProblems())
        << limit << (sink.failures.empty() ? std::string() : ToUtf8(sink.failures.front().path));
    EXPECT_EQ(tmp.Tree(dest), source) << limit;
    EXPECT_GT(fs.taken_up.load(), 0u) << limit;
  }
}

// A folder let go that is refused "too many open files" as it is taken up again waits
// for room: the room is never made by letting go of that very folder. A plain chain,
// so that one walker goes all the way down whatever the others do (a folder beside
// each level would be handed from walker to walker, none of them going deep).
TEST(WalkEngineOnDisk, AFolderTakenUpAgainIsNotLetGoToMakeRoomForItself) {
  TempFolder tmp;
  std::string deep = tmp.str() + "/src";
  for (int i = 0; i < 40; ++i) deep += "/d";
  stdfs::create_directories(deep + "/x");
  const auto source = tmp.Tree(tmp.path() / "src");
  for (unsigned walkers : {1u, 4u}) {
    const std::string dest = tmp.str() + "/dest" + std::to_string(walkers);
    stdfs::create_directories(dest);
    testing::SeamFileSystem fs(NativeFileSystem());
    fs.parents_refused = 5;
    Report report;
    RecordingSink sink;
    WalkWithLimit(fs, dest, tmp.str() + "/src", walkers, 24, report, sink);
    EXPECT_FALSE(report.HasProblems()) << walkers;
    EXPECT_EQ(tmp.Tree(dest), source) << walkers;
    EXPECT_LT(fs.parents_refused.load(), 0) << walkers;
  }
}

// Descriptors that something else in the process takes while the walk runs do not come
// back: a walker waits for one once, in vain, and from then on every step that meets
// "too many open files" fails at once, so that the walk ends and reports them.
TEST(WalkEngineOnDisk, DescriptorsTakenByOthersForGoodFailTheStepsWithoutLongWaits) {
  SKIP_UNDER_THE_ADDRESS_SANITIZER();
  TempFolder tmp;
  for (int i = 0; i < 40; ++i) tmp.Folders({("src/f" + std::to_string(i) + "/x").c_str()});
  const std::string dest = tmp.str() + "/dest";
  stdfs::create_directories(dest);
  testing::SeamFileSystem fs(NativeFileSystem());
  std::vector<int> taken;
  std::once_flag once;
  fs.before_opening = [&](PathView) {
    std::call_once(once, [&] {
      for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    });
  };
  Report report;
  RecordingSink sink;
  const auto start = std::chrono::steady_clock::now();
  WalkWithLimit(fs, dest, tmp.str() + "/src", 4, 64, report, sink);
  const auto took = std::chrono::steady_clock::now() - start;
  for (int fd : taken) close(fd);
  EXPECT_GT(report.failed, 0u);
  EXPECT_LT(took, std::chrono::seconds(5))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// Where the system gives no thread (a process limit, too little address space for a
// thread's stack), the walk goes on with those it could start, or alone.
TEST(WalkEngineOnDisk, AWalkWhoseThreadsCannotStartGoesOnWithoutThem) {
  TempFolder tmp;
  for (const char* p : {"src/a/b/c", "src/d/e", "src/f/g/h/i", "src/j"}) tmp.Folders({p});
  const auto source = tmp.Tree(tmp.path() / "src");
  stdfs::create_directories(tmp.path() / "dest");
  chmod(tmp.str().c_str(), 0755);
  chmod((tmp.str() + "/dest").c_str(), 0777);
  for (unsigned walkers : {1u, 4u, 64u}) {
    // As nobody with one process at most: the child's report, as `judge` reads it.
    std::string why;
    auto walk = [&](const std::string& dest, bool (*judge)(const Report&)) {
      return testing::RunUnprivileged(
          [&] {
            struct rlimit one = {1, 1};
            if (setrlimit(RLIMIT_NPROC, &one) != 0) return 3;
            TreeOptions options;
            options.jobs = walkers;
            Report report;
            CopyTree(NativeFileSystem(), dest, tmp.str() + "/src", options, report);
            return judge(report) ? 0 : 1;
          },
          why);
    };
    // The destination itself is not there: one failure for it all.
    const int rc = walk(tmp.str() + "/dest/w" + std::to_string(walkers),
                        [](const Report& r) { return r.failed == 1; });
    if (rc == -1) GTEST_SKIP() << why;
    EXPECT_EQ(rc, 0) << walkers;
    const std::string dest = tmp.str() + "/dest/x" + std::to_string(walkers);
    mkdir(dest.c_str(), 0777);
    chmod(dest.c_str(), 0777);
    EXPECT_EQ(walk(dest, [](const Report& r) { return !r.HasProblems(); }), 0) << walkers;
    EXPECT_EQ(tmp.Tree(dest), source) << walkers;
  }
}

// Left to itself, a walk takes a few walkers on a local disk (two writers there gain
// nothing) and many where every call waits on a network: counted as the threads that
// create, with creations slow enough that every walker there is finds work.
TEST(WalkEngineOnDisk, AWalkTakesFourWalkersLocallyAndSixteenOnAShare) {
  TempFolder tmp;
  for (const char* a : {"a", "b", "c", "d", "e", "f"}) {
    for (const char* b : {"1", "2", "3", "4", "5", "6"}) {
      tmp.Folders({(std::string("src/") + a + "/" + b + "/x/y").c_str()});
    }
  }
  FileSystem& native = NativeFileSystem();
  std::unique_ptr<FolderHandle> src;
  ASSERT_TRUE(native.OpenFolderToRead(tmp.str() + "/src", src).ok());
  EXPECT_EQ(native.SuggestedJobs(*src, *src), 1u);
  EXPECT_EQ(native.SuggestedWalkers(*src, *src), 4u);
  for (unsigned share_jobs : {0u, 16u}) {
    testing::SeamFileSystem fs(native);
    fs.jobs = share_jobs;
    std::mutex mutex;
    std::set<std::thread::id> creators;
    fs.before_each_create = [&] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        creators.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    const std::string dest = tmp.str() + "/dest" + std::to_string(share_jobs);
    stdfs::create_directories(dest);
    Report report;
    CopyTree(fs, dest, tmp.str() + "/src", TreeOptions{}, report);
    EXPECT_FALSE(report.HasProblems());
    // Each walker, and the one thread more that serves the part being told.
    if (share_jobs == 0) {
      EXPECT_LE(creators.size(), 5u);
    } else {
      EXPECT_GT(creators.size(), 5u) << "no more walkers on a share than on a local disk";
      EXPECT_LE(creators.size(), 17u);
    }
  }
}

}  // namespace
}  // namespace delver
