// The part pool on its own, with walkers that tell outcomes without a file system:
// what waits to be told stays bounded whatever the reader, and the thread that tells
// only tells.
#include "create/part_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "create/walk_context.h"
#include "paths/memory_file_system.h"

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))

// A reader that stops reading for a while (a pipe read late) holds up the walk once
// about a megabyte of outcomes waits, the part being told included: what waits to be
// told does not grow with the tree. The pool's walkers here tell long names without a
// file system; one of them gives parts away first.
TEST(ParallelWalk, AStalledReaderKeepsWhatWaitsToBeToldBounded) {
  const PathText long_name(240, PathChar('n'));
  const std::size_t per_part = 10000;
  // Each outcome waits as its name and a few bytes.
  const std::size_t outcome_bytes = long_name.size() * sizeof(PathChar) + 8;
  for (unsigned walkers : {1u, 4u}) {
    MemoryFileSystem fs;
    std::unique_ptr<FolderHandle> root;
    ASSERT_TRUE(fs.OpenFolder(P("C:\\"), root).ok());
    auto context = std::make_shared<WalkContext>(fs, TreeOptions{}, std::move(root), 64);
    const std::size_t parts = walkers == 1 ? 1 : 4;
    std::atomic<std::size_t> told_by_walkers{0};
    auto run = [&, parts](PartPool& pool, Part& part, Outcomes& outcomes, WalkerPlace&) {
      std::vector<std::uint64_t> given;
      for (std::size_t k = 1; part.depth == 0 && k < parts; ++k) {
        auto more = std::make_unique<Part>();
        more->depth = 1;
        more->position = {k};
        std::uint64_t number = 0;
        if (pool.Give(more, number)) given.push_back(number);
      }
      for (std::size_t i = 0; i < per_part && !pool.Stopped(); ++i) {
        outcomes.Add(Side::kDestination, 1, long_name, Status::Ok(), false);
        ++told_by_walkers;
      }
      for (std::size_t k = given.size(); k-- > 0;) outcomes.AddPart(given[k], 0);
    };
    // Stops reading at the first folder until the walkers stop telling.
    class Stalled final : public CreationSink {
     public:
      explicit Stalled(const std::atomic<std::size_t>& told) : told_(told) {}
      void OnCreated(PathView) override {
        ++count;
        if (count > 1) return;
        std::size_t seen = told_.load();
        for (int still = 0, i = 0; still < 6 && i < 400; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          const std::size_t now = told_.load();
          still = now == seen ? still + 1 : 0;
          seen = now;
        }
        told_while_stalled = seen;
      }
      std::size_t count = 0;
      std::size_t told_while_stalled = 0;

     private:
      const std::atomic<std::size_t>& told_;
    } sink(told_by_walkers);
    auto pool = PartPool::Start(context, walkers, run);
    ASSERT_GT(pool->threads(), 0u);
    auto top = std::make_unique<Part>();
    Report report;
    pool->Tell(std::move(top), TextCursor(P("C:\\S"), P("D:\\T"), PathChar('\\'), false), report,
               &sink);
    EXPECT_EQ(sink.count, parts * per_part) << walkers;
    EXPECT_LE(sink.told_while_stalled * outcome_bytes, std::size_t{2} << 20)
        << sink.told_while_stalled << " outcomes told by walkers while the reader stalled, "
        << walkers;
  }
}

// Every thread is in a part when the teller reaches one that nobody has taken: a
// walker in a part told later, and the walkers of the two parts told before it, busy
// in their own. That part is walked by a thread of the pool, never by the thread that
// tells.
TEST(ParallelWalk, TheThreadThatTellsNeverWalks) {
  MemoryFileSystem fs;
  std::unique_ptr<FolderHandle> root;
  ASSERT_TRUE(fs.OpenFolder(P("C:\\"), root).ok());
  auto context = std::make_shared<WalkContext>(fs, TreeOptions{}, std::move(root), 64);
  std::atomic<bool> first_started{false};
  std::atomic<bool> last_started{false};
  std::thread::id last_thread;
  auto until = [](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  auto give = [](PartPool& pool, std::size_t depth, std::vector<std::uint64_t> position) {
    auto more = std::make_unique<Part>();
    more->depth = depth;
    more->position = std::move(position);
    std::uint64_t number = 0;
    EXPECT_TRUE(pool.Give(more, number));
    return number;
  };
  // Busy in its own part, telling as it goes, until the last part is taken.
  auto busy = [&](Outcomes& outcomes) {
    until([&] {
      outcomes.Add(Side::kDestination, 1, P("y"), Status::Ok(), false);
      return last_started.load();
    });
  };
  auto run = [&](PartPool& pool, Part& part, Outcomes& outcomes, WalkerPlace&) {
    if (part.depth == 0) {
      const std::uint64_t first = give(pool, 1, {1});
      const std::uint64_t second = give(pool, 1, {2});
      until([&] { return first_started.load(); });
      outcomes.AddPart(second, 0);
      busy(outcomes);
      outcomes.AddPart(first, 0);
    } else if (part.position == std::vector<std::uint64_t>{1}) {
      first_started = true;
      until([&] { return last_started.load(); });
    } else if (part.position == std::vector<std::uint64_t>{2}) {
      outcomes.AddPart(give(pool, 2, {2, 1}), 0);
      busy(outcomes);
    } else {
      last_thread = std::this_thread::get_id();
      last_started = true;
    }
  };
  auto pool = PartPool::Start(context, 2, run);
  ASSERT_EQ(pool->threads(), 3u);
  Report report;
  pool->Tell(std::make_unique<Part>(), TextCursor(P("C:\\S"), P("D:\\T"), PathChar('\\'), false),
             report, nullptr);
  ASSERT_TRUE(last_started);
  EXPECT_NE(last_thread, std::this_thread::get_id());
}

// As many parts are alive as may be, all but the part being told done and waiting for
// it: its walker may still hand work to the idle walkers (a few parts past the bound),
// rather than finish the rest of the walk alone while they watch.
TEST(ParallelWalk, ThePartBeingToldIsSharedOutPastTheBoundOnPartsAlive) {
  MemoryFileSystem fs;
  std::unique_ptr<FolderHandle> root;
  ASSERT_TRUE(fs.OpenFolder(P("C:\\"), root).ok());
  auto context = std::make_shared<WalkContext>(fs, TreeOptions{}, std::move(root), 64);
  std::size_t within_bound = 0;
  std::size_t past_bound = 0;
  auto run = [&](PartPool& pool, Part& part, Outcomes& outcomes, WalkerPlace& place) {
    outcomes.Add(Side::kDestination, 1, P("x"), Status::Ok(), false);
    if (part.depth != 0) return;
    std::vector<std::uint64_t> given;
    auto give = [&](const WalkerPlace* from) {
      auto more = std::make_unique<Part>();
      more->depth = 1;
      more->position = {given.size() + 1};
      std::uint64_t number = 0;
      if (!pool.Give(more, number, from)) return false;
      given.push_back(number);
      return true;
    };
    while (give(nullptr)) ++within_bound;
    // The parts given finish at once; their walkers are idle then.
    for (int i = 0; i < 10; ++i) {
      for (int wait = 0; wait < 500 && !pool.Wanted(place); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (!pool.Wanted(place) || !give(&place)) break;
      ++past_bound;
    }
    for (std::size_t k = given.size(); k-- > 0;) outcomes.AddPart(given[k], 0);
  };
  auto pool = PartPool::Start(context, 2, run);
  ASSERT_EQ(pool->threads(), 3u);
  Report report;
  pool->Tell(std::make_unique<Part>(), TextCursor(P("C:\\S"), P("D:\\T"), PathChar('\\'), false),
             report, nullptr);
  EXPECT_GT(within_bound, 0u);
  // One part a walker past the bound, no more.
  EXPECT_EQ(past_bound, 2u) << within_bound << " parts given within the bound";
  EXPECT_EQ(report.created, 1 + within_bound + past_bound);
}

}  // namespace
}  // namespace delver
