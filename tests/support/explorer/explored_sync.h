// Test support: the walk's synchronisation names (see create/sync.h) on the explorer's
// scheduler. Each lock, atomic operation, wait and thread start is a point where the
// scheduler may run another thread; the clock is the scheduler's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <utility>

#include "support/explorer/scheduler.h"

namespace delver::sync {

namespace explored = explorer::hooks;

// Each lock, try_lock, atomic operation, wait and thread start begins with Yield or Block, so it
// is a point where the scheduler may run another thread. owner_ is a plain int because the
// scheduler runs only one of its threads at a time.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock() {
    explored::Yield();
    while (owner_ != -1) explored::Block(this);
    owner_ = explored::Current();
  }
  bool try_lock() {
    explored::Yield();
    // A try that fails has still yielded, so it counts as a scheduling point in the explored
    // schedules.
    if (owner_ != -1) return false;
    owner_ = explored::Current();
    return true;
  }
  // Nothing here gives another thread a turn. The waiters made runnable are chosen at the running
  // thread's next point.
  void unlock() {
    owner_ = -1;
    explored::WakeAll(this);
  }

 private:
  // Holds the scheduler's id of the holding thread, or -1 when the lock is free.
  int owner_ = -1;
};

using LockGuard = std::lock_guard<Mutex>;
using UniqueLock = std::unique_lock<Mutex>;

class ConditionVariable {
 public:
  void notify_one() noexcept { explored::WakeOne(this); }
  void notify_all() noexcept { explored::WakeAll(this); }
  // The condition variable's own address is the object that its waiters block on and that notify
  // wakes.
  void wait(UniqueLock& lock) {
    // No point between letting go of the lock and waiting: a notification made in
    // between is not lost.
    lock.unlock();
    explored::Block(this);
    lock.lock();
  }
  template <class Predicate>
  void wait(UniqueLock& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  std::cv_status wait_until(UniqueLock& lock, explored::TimePoint deadline) {
    lock.unlock();
    // False means the scheduler's time reached the deadline. That time moves only when every
    // thread waits, so the timeout comes exactly when nothing else could happen.
    const bool woken = explored::BlockUntil(this, deadline);
    lock.lock();
    return woken ? std::cv_status::no_timeout : std::cv_status::timeout;
  }
  template <class Rep, class Period>
  std::cv_status wait_for(UniqueLock& lock, std::chrono::duration<Rep, Period> wait) {
    // Both the current time and the duration are the scheduler's, not the steady clock's.
    return wait_until(lock, explored::Now() + std::chrono::duration_cast<explored::Duration>(wait));
  }
  template <class Rep, class Period, class Predicate>
  bool wait_for(UniqueLock& lock, std::chrono::duration<Rep, Period> wait, Predicate ready) {
    const auto deadline = explored::Now() + std::chrono::duration_cast<explored::Duration>(wait);
    while (!ready()) {
      // Once the deadline passes, the predicate is checked one last time, so a condition made true
      // at the deadline still counts as met.
      if (wait_until(lock, deadline) == std::cv_status::timeout) return ready();
    }
    return true;
  }
};

// Every operation is sequentially consistent here: the scheduler explores interleavings,
// not the reorderings a weaker order allows (ThreadSanitizer watches those).
template <class T>
class Atomic {
 public:
  Atomic() = default;
  constexpr Atomic(T value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  Atomic(const Atomic&) = delete;
  Atomic& operator=(const Atomic&) = delete;

  T load(std::memory_order = std::memory_order_seq_cst) const {
    explored::Yield();
    return value_.load();
  }
  void store(T value, std::memory_order = std::memory_order_seq_cst) {
    explored::Yield();
    value_.store(value);
  }
  operator T() const { return load(); }  // NOLINT(google-explicit-constructor)
  T operator=(T value) {
    store(value);
    return value;
  }
  T exchange(T value, std::memory_order = std::memory_order_seq_cst) {
    explored::Yield();
    return value_.exchange(value);
  }
  T fetch_add(T delta, std::memory_order = std::memory_order_seq_cst) {
    explored::Yield();
    return value_.fetch_add(delta);
  }
  T fetch_sub(T delta, std::memory_order = std::memory_order_seq_cst) {
    explored::Yield();
    return value_.fetch_sub(delta);
  }
  bool compare_exchange_weak(T& expected, T desired, std::memory_order = std::memory_order_seq_cst,
                             std::memory_order = std::memory_order_seq_cst) {
    explored::Yield();
    // A strong exchange is used, so the weak form never fails spuriously here.
    return value_.compare_exchange_strong(expected, desired);
  }
  bool compare_exchange_strong(T& expected, T desired,
                               std::memory_order = std::memory_order_seq_cst,
                               std::memory_order = std::memory_order_seq_cst) {
    explored::Yield();
    return value_.compare_exchange_strong(expected, desired);
  }

 private:
  std::atomic<T> value_{};
};

// id_ holds the scheduler's number for the thread, or -1 for none.
class Thread {
 public:
  Thread() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Thread>>>
  explicit Thread(F&& body) : id_(explored::Spawn(std::forward<F>(body))) {}
  Thread(Thread&& other) noexcept : id_(std::exchange(other.id_, -1)) {}
  Thread& operator=(Thread&& other) noexcept {
    // Replacing or destroying a thread that is still joinable aborts, as a standard thread
    // terminates.
    if (joinable()) std::abort();
    id_ = std::exchange(other.id_, -1);
    return *this;
  }
  ~Thread() {
    if (joinable()) std::abort();
  }
  bool joinable() const { return id_ != -1; }
  void join() {
    explored::Join(id_);
    id_ = -1;
  }
  // Detach only forgets the id. The run still fails if the thread has not ended when the body's
  // first thread ends.
  void detach() { id_ = -1; }

 private:
  int id_ = -1;
};

// Uses the steady clock's types, so time points mix with the scheduler's Now, but the time itself
// is the scheduler's.
struct Clock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::steady_clock::time_point;
  static constexpr bool is_steady = true;
  static time_point now() { return explored::Now(); }
};

inline void SleepFor(Clock::duration duration) {
  // Nothing in this file wakes this address, so only the deadline ends a sleep.
  static const char sleeping = 0;
  explored::BlockUntil(&sleeping, explored::Now() + duration);
}

}  // namespace delver::sync
