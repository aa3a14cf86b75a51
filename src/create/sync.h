// The synchronisation the walk's threads use to meet: locks, condition variables
// (timed waits included), atomics that decide who does what, thread start, and the
// clock of the stop's grace and the polls. Every such call of the walk goes through
// these names.
//
// In the program they are the standard library's own, at no cost. A test build that
// defines DELVER_SYNC_EXPLORED gets instead the primitives of a deterministic scheduler
// (tests/support/explorer/), which runs one thread at a time, switches only at these
// calls and keeps time itself, so that a test can run the walk under every interleaving
// it chooses and find a schedule that deadlocks or loses a part.
#pragma once

#if defined(DELVER_SYNC_EXPLORED)

#include "support/explorer/explored_sync.h"

#else

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace delver::sync {

using Mutex = std::mutex;
using LockGuard = std::lock_guard<Mutex>;
using UniqueLock = std::unique_lock<Mutex>;
using ConditionVariable = std::condition_variable;
template <class T>
using Atomic = std::atomic<T>;
using Thread = std::thread;
using Clock = std::chrono::steady_clock;

inline void SleepFor(Clock::duration duration) { std::this_thread::sleep_for(duration); }

}  // namespace delver::sync

#endif
