// The handles the walkers of one walk may hold open together, and the leases through
// which they hold them.
//
// Whatever keeps folders open (a level of a walker, a part waiting for a walker, the
// parent of a folder whose debt is shared) holds a lease on its slots, and the lease
// gives them back when it goes: no count is kept by hand. The budget knows its start,
// and a debug build checks that every slot is back when the walk is over.
#pragma once

#include <algorithm>
#include <cassert>
#include <utility>

#include "create/sync.h"

namespace delver {

class HandleBudget;

// The slot a walker keeps for the subfolder it steps into, open beside its levels for
// as long as the step takes. Every part comes with it, so that a part is handed over
// only where its walker will have room to step.
constexpr long kStepHandles = 1;

// Slots of the budget held by one owner. Moved, never copied.
class HandleLease {
 public:
  HandleLease() = default;
  HandleLease(HandleLease&& other) noexcept
      : budget_(other.budget_), count_(std::exchange(other.count_, 0)) {}
  HandleLease& operator=(HandleLease&& other) noexcept {
    if (this != &other) {
      Reset();
      budget_ = other.budget_;
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;
  ~HandleLease() { Reset(); }

  long count() const { return count_; }
  // `n` more slots when the budget has them; false (and nothing taken) when not.
  bool TryGrow(long n);
  // `n` more slots whether or not the budget has them: a walker always has room for the
  // level it works in, so the budget may go below zero by a few for a moment (the file
  // system's level budget leaves room for that).
  void Grow(long n);
  // Gives `n` slots back (a handle let go for now).
  void Shrink(long n);
  // Gives every slot back.
  void Reset() { Shrink(count_); }
  // Hands `n` of its slots (fewer where it holds fewer) to `other`, a lease on the same
  // budget, which then gives them back.
  void MoveTo(HandleLease& other, long n);

 private:
  friend class HandleBudget;
  explicit HandleLease(HandleBudget* budget) : budget_(budget) {}
  HandleBudget* budget_ = nullptr;
  long count_ = 0;
};

class HandleBudget {
 public:
  explicit HandleBudget(long handles) : start_(handles), free_(handles) {}
  ~HandleBudget() { assert(AtStart() && "a lease outlived its walk, or slots were lost"); }
  HandleBudget(const HandleBudget&) = delete;
  HandleBudget& operator=(const HandleBudget&) = delete;

  // An empty lease on this budget, to grow.
  HandleLease Lease() { return HandleLease(this); }
  // Whether every slot is back.
  bool AtStart() const { return free_.load(std::memory_order_relaxed) == start_; }
  // The slots no lease holds now (below zero for a moment when walkers took more).
  long Free() const { return free_.load(std::memory_order_relaxed); }

 private:
  friend class HandleLease;
  bool TryTake(long n) {
    long f = free_.load(std::memory_order_relaxed);
    while (f >= n) {
      if (free_.compare_exchange_weak(f, f - n, std::memory_order_relaxed)) return true;
    }
    return false;
  }

  const long start_;
  sync::Atomic<long> free_;
};

inline bool HandleLease::TryGrow(long n) {
  if (n <= 0) return true;
  if (budget_ == nullptr || !budget_->TryTake(n)) return false;
  count_ += n;
  return true;
}

inline void HandleLease::Grow(long n) {
  if (n <= 0 || budget_ == nullptr) return;
  budget_->free_.fetch_sub(n, std::memory_order_relaxed);
  count_ += n;
}

inline void HandleLease::MoveTo(HandleLease& other, long n) {
  n = std::min(n, count_);
  if (n <= 0) return;
  assert(other.budget_ == budget_);
  count_ -= n;
  other.count_ += n;
}

inline void HandleLease::Shrink(long n) {
  if (n <= 0 || budget_ == nullptr) return;
  assert(n <= count_);
  budget_->free_.fetch_add(n, std::memory_order_relaxed);
  count_ -= n;
}

}  // namespace delver
