// The scheduler's model of a thread where the walk relies on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "create/sync.h"
#include "support/explorer/scheduler.h"

namespace delver {
namespace {

// Sets its mark when it goes, through an explored primitive.
struct Holder {
  sync::Atomic<bool>* gone;
  ~Holder() { gone->store(true); }
};

TEST(Explorer, AThreadsCapturesGoBeforeItsJoinReturns) {
  // As with a standard thread: the last owner of a shared object may be a thread's
  // callable, and whatever the object's destructor does is part of the schedule and
  // done before the join returns.
  const explorer::Result r = explorer::Explore(
      [] {
        sync::Atomic<bool> gone{false};
        std::shared_ptr<Holder> holder(new Holder{&gone});
        sync::Thread thread([holder] { (void)holder; });
        holder.reset();
        thread.join();
        return gone.load() ? std::string() : std::string("the callable outlived the join");
      },
      explorer::Limits{2, 0});
  EXPECT_EQ(r.failure, "");
  EXPECT_GT(r.schedules, 1u);
}

}  // namespace
}  // namespace delver
