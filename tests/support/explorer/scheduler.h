// Test support: a deterministic scheduler that runs a piece of threaded code under every
// interleaving of its synchronisation points within a bound.
//
// The code's threads are real threads, but only one of them runs at a time: a thread
// runs until it reaches a synchronisation point (a lock, an atomic operation, a wait, a
// thread start, its end), and there the scheduler decides who runs next. By default the
// running thread goes on while it can, and when it cannot, the next runnable thread in
// round-robin order runs; each thread passed over in that order is a delay, so a
// preemption (another thread runs while the running one could have gone on) costs at
// least one. The scheduler runs the code again and again, each time with another
// sequence of decisions, depth first, until every sequence with at most the bound's
// delays has run: delay-bounded scheduling (Emmi, Qadeer and Rakamaric), the
// deterministic cousin of CHESS's and loom's preemption bounds, whose free switches at
// blocking points would multiply the schedules past what a suite can run. Time is the
// scheduler's own: it moves only when every thread waits, to the earliest deadline of a
// timed wait, so a timed wait expires exactly when nothing else can happen.
//
// A schedule fails when every thread waits with no deadline (a deadlock), when the code
// has not ended after an hour of its time or a bound on its steps (it waits on itself
// with timed waits), when a thread is still there after the code's first thread has
// ended, or when the code's own check says so. A failure names the schedule: the steps
// at which a thread other than the default one was chosen.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace delver::explorer {

struct Limits {
  // Delays per schedule.
  int delays = 2;
  // Schedules at most (0: no bound); the exploration is then left incomplete.
  std::size_t max_schedules = 0;
  // Decisions at most in one schedule before it counts as one that does not end.
  std::size_t max_steps = 200000;
};

struct Result {
  std::size_t schedules = 0;
  // Every schedule within the bound ran.
  bool complete = true;
  // Empty when every schedule passed; else what went wrong, and in which schedule.
  std::string failure;
};

// Runs `body` on a thread of the scheduler once per schedule; what it returns is its
// verdict on that run (empty: passed). Threads the body starts through the explored
// primitives are scheduled with it. Stops at the first failure. A failed schedule's
// threads are left parked for good: the process is expected to report and end.
Result Explore(const std::function<std::string()>& body, const Limits& limits);

// The primitives' side: only meaningful on a thread of the scheduler.
namespace hooks {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

// A point where another thread may be chosen to run.
void Yield();
// The calling thread waits until `object` is woken (see Wake), or, with a deadline,
// until the scheduler's time reaches it; false when the deadline passed.
void Block(const void* object);
bool BlockUntil(const void* object, TimePoint deadline);
// Makes every thread (or the one that waited longest) waiting on `object` runnable.
void WakeAll(const void* object);
void WakeOne(const void* object);
// Starts a thread of the scheduler; the number names it.
int Spawn(std::function<void()> body);
// Waits until the thread has ended.
void Join(int thread);
TimePoint Now();
int Current();

}  // namespace hooks

}  // namespace delver::explorer
