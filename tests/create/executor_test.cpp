// A stop is heard from the first call of a run to the last: with a file system that
// stops answering in the chain, at the destination's or the source's opening, in the
// source's listing or while a list is made, the report comes back within the promised
// second, names what did not answer and tells what was made. The thread inside the call
// is left behind holding the file system itself: the test keeps nothing for it.
#include "create/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "create/make_command.h"
#include "create/make_list.h"
#include "create/structure_list.h"
#include "paths/memory_file_system.h"
#include "support/recording_sink.h"
#include "support/seam_file_system.h"

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))

using Clock = std::chrono::steady_clock;

// The promise is a second; a loaded two-core machine is given some room.
constexpr auto kPromised = std::chrono::milliseconds(2500);

// Holds every call that reaches it until it is opened: a share that stops answering.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool held = false;
  bool open = false;
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex);
    held = true;
    cv.wait(lock, [&] { return open; });
  }
  bool Held() {
    std::lock_guard<std::mutex> lock(mutex);
    return held;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// Records what it is told and asks for a stop once the gate holds a call, noting when.
class StopWhenHeld final : public CreationSink {
 public:
  explicit StopWhenHeld(Gate& gate) : gate_(gate) {}
  void OnCreated(PathView path) override { told.OnCreated(path); }
  void OnExisted(PathView path) override { told.OnExisted(path); }
  void OnFailed(const Failure& failure) override { told.OnFailed(failure); }
  bool StopRequested() override {
    if (!gate_.Held()) return false;
    if (!asked) asked = Clock::now();
    return true;
  }
  testing::RecordingSink told;
  std::optional<Clock::time_point> asked;

 private:
  Gate& gate_;
};

TEST(RunStop, AStopComesBackFromEveryCallThatDoesNotAnswer) {
  enum Work { kChain, kTree, kList };
  struct Row {
    const char* what;
    Work work;
    std::string_view call;  // the call that hangs, and what it is about
    PathText about;
    const char* named;  // the path reported as not answering
    std::uint64_t created;
  };
  const Row rows[] = {
      {"a level of the chain", kChain, "create", P("hang"), "D:\\T\\a\\hang", 1},
      {"the destination's opening", kChain, "open", P("D:\\T"), "D:\\T", 0},
      {"the source's opening", kTree, "open", P("C:\\S"), "C:\\S", 0},
      {"the source's listing", kTree, "list", P(""), "C:\\S", 0},
      {"a folder of the walk", kTree, "create", P("y"), "D:\\T\\x\\y", 1},
      {"a folder of a list", kList, "create", P("hang"), "D:\\T\\a\\hang", 1},
  };
  for (const Row& row : rows) {
    auto inner = std::make_shared<MemoryFileSystem>();
    inner->AddDrive('D');
    inner->AddFolder(P("D:\\T"));
    inner->AddFolder(P("C:\\S\\x\\y"));
    inner->AddFolder(P("C:\\a\\hang\\b"));
    auto fs = std::make_shared<testing::SeamFileSystem>(inner);
    // Owned by the file system's hook: whoever is left inside the call keeps it.
    auto gate = std::make_shared<Gate>();
    fs->before_call = [gate, call = row.call, about = row.about](std::string_view c, PathView w) {
      if (c == call && w == about) gate->Hold();
    };
    StopWhenHeld sink(*gate);
    // Should the run not come back by itself, the share answers after a while, so that
    // the test fails rather than hangs.
    std::atomic<bool> returned{false};
    std::thread watchdog([&returned, gate] {
      for (int i = 0; i < 100 && !returned; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      gate->Open();
    });
    Report report;
    if (row.work == kList) {
      ListReading list = ReadFolderList("a/hang/b\n", ListFormat::kLines, PathStyle::Windows);
      ASSERT_TRUE(list.ok());
      MakeFromList(*fs, list.folders, P("D:\\T"), false, report, &sink);
    } else {
      MakeRequest request;
      request.mode = row.work == kChain ? MakeMode::kChain : MakeMode::kTree;
      request.source_text = row.work == kChain ? P("C:\\a\\hang\\b") : P("C:\\S");
      request.selection = row.work == kChain ? P("a\\hang\\b") : P("");
      request.destination_text = P("D:\\T");
      request.jobs = 1;
      const MakeOutcome outcome = RunMakeCommand(*fs, request, &sink);
      EXPECT_EQ(outcome.kind, MakeOutcome::kDone) << row.what;
      report = outcome.report;
    }
    const auto back = Clock::now();
    // The share still does not answer: the thread left behind holds the file system,
    // which nothing here holds any more.
    std::weak_ptr<testing::SeamFileSystem> kept = fs;
    fs.reset();
    inner.reset();
    EXPECT_FALSE(kept.expired()) << row.what << ": the thread left behind lost its file system";
    // Now it answers: the thread finds nobody to tell and ends.
    returned = true;
    watchdog.join();
    ASSERT_TRUE(sink.asked) << row.what << ": the call was never made";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(back - *sink.asked);
    EXPECT_LT(took, kPromised) << row.what << ": came back " << took.count()
                               << " ms after the stop";
    EXPECT_TRUE(report.stopped) << row.what;
    // What was made before the call that hangs is told, published by its walker or not.
    EXPECT_EQ(report.created, row.created) << row.what;
    ASSERT_FALSE(report.first_failures.empty()) << row.what;
    const Failure& last = report.first_failures.back();
    EXPECT_EQ(last.status.code, Status::kNoAnswer) << row.what;
    EXPECT_EQ(ToUtf8(last.path), row.named) << row.what;
    ASSERT_FALSE(sink.told.failures.empty()) << row.what;
    EXPECT_EQ(ToUtf8(sink.told.failures.back().path), row.named) << row.what;
  }
}

// Work that does not block ends as it would on the caller's thread: its report, and
// what it throws, reach the caller.
TEST(RunStop, WhatTheWorkReportsOrThrowsReachesTheCaller) {
  testing::RecordingSink sink;
  Report report;
  EXPECT_TRUE(RunStoppable(
      [](Report& r, CreationSink* s) {
        Record(r, s, P("D:\\a"), Status::Ok());
        r.excluded = 2;
      },
      report, &sink));
  EXPECT_EQ(report.created, 1u);
  EXPECT_EQ(report.excluded, 2u);
  EXPECT_EQ(sink.events, std::vector<std::string>{"+D:\\a"});
  EXPECT_THROW(
      RunStoppable([](Report&, CreationSink*) { throw std::runtime_error("no"); }, report, &sink),
      std::runtime_error);
}

}  // namespace
}  // namespace delver
