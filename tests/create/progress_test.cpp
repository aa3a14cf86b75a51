#include "create/progress.h"

#include <gtest/gtest.h>

#include <thread>

#include "create/make_command.h"
#include "messages/messages.h"
#include "paths/memory_file_system.h"
#include "support/recording_sink.h"

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))

// A sink that asks to stop once it has seen a given number of folders.
class StopAfter final : public CreationSink {
 public:
  explicit StopAfter(std::uint64_t n) : n_(n) {}
  void OnCreated(PathView) override { ++seen_; }
  void OnExisted(PathView) override { ++seen_; }
  void OnFailed(const Failure&) override { ++seen_; }
  bool StopRequested() override { return seen_ >= n_; }

 private:
  std::uint64_t n_;
  std::uint64_t seen_ = 0;
};

void AddWideTree(MemoryFileSystem& fs) {
  fs.AddDrive('D');
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      fs.AddFolder(P("C:\\S\\") + PathText(1, PathChar('a' + i)) + P("\\") +
                   PathText(1, PathChar('a' + j)));
    }
  }
  fs.AddFolder(P("D:\\T"));
}

// Nothing is undone: the folders made before the stop stay made, exactly as many as
// were reported, and the report says it was stopped. (The walk runs on a thread of its
// own, ahead of what is told, so it may have made more than the sink had seen.)
TEST(Stop, EndsTheWorkAtTheNextFolderAndKeepsWhatWasMade) {
  for (std::uint64_t n : {0u, 1u, 2u, 3u, 37u}) {
    MemoryFileSystem fs;
    AddWideTree(fs);
    const auto before = fs.Snapshot().size();
    StopAfter stop(n);
    MakeRequest req;
    req.mode = MakeMode::kTree;
    req.source_text = P("C:\\S");
    req.selection = P("New\\Chain");
    req.destination_text = P("D:\\T");
    MakeOutcome out = RunMakeCommand(fs, req, &stop);
    ASSERT_EQ(out.kind, MakeOutcome::kDone);
    EXPECT_TRUE(out.report.stopped) << n;
    EXPECT_GE(out.report.created, n);
    if (n < 3) {
      EXPECT_EQ(out.report.created, n);  // the chain stops on the caller's thread
    }
    EXPECT_EQ(fs.Snapshot().size() - before, out.report.created);
    EXPECT_NE(
        messages::Summary(out.report, false, messages::Language::kEnglish).find("interrupted"),
        std::string::npos);
    EXPECT_NE(messages::ReportMessage(out.report).find("中止しました"), std::string::npos);
  }
}

// The rate is checked at its two ends, so that no verdict hangs on how fast a loaded
// machine runs the test: an interval no test outlasts tells nothing, and an interval
// that has surely passed (the test sleeps longer) tells the next outcome.
TEST(ProgressMeter, PassesEveryOutcomeOnAndTellsTheCountsAtABoundedRate) {
  struct Case {
    std::chrono::steady_clock::duration interval;
    std::chrono::milliseconds sleep;  // before the third outcome
    std::size_t told;
  };
  for (const Case& c :
       {Case{std::chrono::hours(1), std::chrono::milliseconds(0), 0},
        Case{std::chrono::milliseconds(5), std::chrono::milliseconds(30), 1},
        Case{std::chrono::steady_clock::duration::zero(), std::chrono::milliseconds(0), 4}}) {
    testing::RecordingSink inner;
    std::vector<Progress> told;
    std::vector<std::string> current;
    ProgressMeter meter(
        &inner,
        [&](const Progress& p) {
          told.push_back(p);
          current.push_back(ToUtf8(p.current));
        },
        c.interval);
    // A short interval may pass between the first two outcomes on a loaded machine: they
    // are counted on neither way, only the outcome after the sleep is.
    meter.OnCreated(P("a"));
    meter.OnExisted(P("b"));
    const std::size_t before = told.size();
    std::this_thread::sleep_for(c.sleep);
    meter.OnFailed({P("c"), Status::Errno(5), false});
    const std::string what = std::to_string(c.told) + " told";
    EXPECT_EQ(inner.events, (std::vector<std::string>{"+a", "=b", "!c"})) << what;
    if (c.told == 0) {
      EXPECT_TRUE(told.empty()) << what;
    } else {
      ASSERT_EQ(told.size(), before + 1) << what;
      EXPECT_EQ(told.back().created, 1u) << what;
      EXPECT_EQ(told.back().existed, 1u) << what;
      EXPECT_EQ(told.back().failed, 1u) << what;
      EXPECT_EQ(current.back(), "c") << what;
    }
    meter.OnCreated(P("d"));
    if (c.told == 4) {
      EXPECT_EQ(told.size(), 4u) << what;
    }
    EXPECT_EQ(meter.counts().created, 2u) << what;
  }
  ProgressMeter meter(nullptr, nullptr);
  EXPECT_FALSE(meter.StopRequested());
  std::thread([&] { meter.RequestStop(); }).join();
  EXPECT_TRUE(meter.StopRequested());
}

}  // namespace
}  // namespace delver
