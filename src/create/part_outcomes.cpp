#include "create/part_outcomes.h"

#include <chrono>
#include <utility>

#include "create/part_pool.h"

namespace delver {

namespace {

// A test build may make it tiny, so that a small tree meets every wait it causes.
#if !defined(DELVER_WALK_CHUNK_BYTES)
#define DELVER_WALK_CHUNK_BYTES 4096
#endif
// A walker publishes its outcomes in chunks of about this size, or, while the teller
// waits for them, at least this often.
constexpr std::size_t kChunkBytes = DELVER_WALK_CHUNK_BYTES;
constexpr auto kAwaitedEvery = std::chrono::milliseconds(10);

}  // namespace

void PartOutcomes::Add(Side side, std::size_t depth, PathView name, const Status& status,
                       bool left_out) {
  Added(
      [&](std::string& to) { outcome_code::PutOutcome(to, side, depth, name, status, left_out); });
}

void PartOutcomes::AddExcluded() {
  Added([](std::string& to) { outcome_code::PutExcluded(to); });
}

void PartOutcomes::AddPart(std::uint64_t number, std::size_t depth) {
  Added([&](std::string& to) { outcome_code::PutPart(to, number, depth); });
}

void PartOutcomes::AddSettled(std::shared_ptr<FolderDebt> debt, std::size_t depth) {
  std::uint64_t number = 0;
  {
    sync::LockGuard lock(pool_.mutex_);
    number = pool_.next_number_++;
    pool_.debts_.emplace(number, std::move(debt));
  }
  Added([&](std::string& to) { outcome_code::PutSettled(to, number, depth); });
}

template <typename Put>
void PartOutcomes::Added(Put put) {
  std::size_t size = 0;
  {
    const std::lock_guard<std::mutex> lock(buffer_mutex_);
    put(buffer_);
    size = buffer_.size();
  }
  if (size >= kChunkBytes ||
      (pool_.Awaited(part_) && sync::Clock::now() - published_ >= kAwaitedEvery)) {
    Publish(false);
  }
}

std::string PartOutcomes::Take() {
  std::string taken;
  const std::lock_guard<std::mutex> lock(buffer_mutex_);
  taken.swap(buffer_);
  return taken;
}

void PartOutcomes::Finish() noexcept {
  if (finished_) return;
  finished_ = true;
  try {
    Publish(true);
  } catch (...) {
    // Out of memory for the last chunk: the part ends all the same (its walker's error,
    // if any, is the one told), so that the teller is never left waiting for it.
    sync::LockGuard lock(pool_.mutex_);
    part_.finished = true;
    part_.live = nullptr;
    if (!pool_.error_) pool_.error_ = std::current_exception();
    pool_.stop_ = true;
    pool_.told_cv_.notify_all();
  }
}

void PartOutcomes::Publish(bool last) {
  pool_.Publish(part_, *this, last);
  published_ = sync::Clock::now();
}

}  // namespace delver
