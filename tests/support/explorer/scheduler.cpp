#include "support/explorer/scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace delver::explorer {

namespace {

using hooks::TimePoint;

// A schedule that runs longer than this in its own time waits on itself.
constexpr auto kHang = std::chrono::hours(1);

struct Decision {
  std::size_t options = 0;
  std::size_t chosen = 0;
};

// One run of the body under one schedule.
class Run {
 public:
  Run(std::vector<std::size_t> prefix, const Limits& limits)
      : prefix_(std::move(prefix)), limits_(limits) {}

  struct Thread {
    int id = 0;
    enum State { kRunnable, kBlocked, kFinished } state = kRunnable;
    std::condition_variable turn;
    const void* waiting_on = nullptr;
    std::uint64_t since = 0;  // order of waiting, for WakeOne
    bool timed = false;
    TimePoint deadline{};
    bool timed_out = false;
  };

  // The driver's side.
  void Start(const std::function<std::string()>& body) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int id = AddThread();
    current_ = id;
    std::thread([this, id, &body] {
      Enter(id);
      std::string verdict = body();
      Finish(id, std::move(verdict));
    }).detach();
    ended_.wait(lock, [&] { return done_; });
  }
  const std::vector<Decision>& trail() const { return trail_; }
  const std::string& failure() const { return failure_; }

  // The threads' side; each is called by the running thread.
  void Yield() {
    std::unique_lock<std::mutex> lock(mutex_);
    Switch(lock, Self());
  }
  bool Block(const void* object, const TimePoint* deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    Thread& me = Self();
    me.state = Thread::kBlocked;
    me.waiting_on = object;
    me.since = ++waits_;
    me.timed = deadline != nullptr;
    if (deadline != nullptr) me.deadline = *deadline;
    me.timed_out = false;
    Switch(lock, me);
    return !me.timed_out;
  }
  void Wake(const void* object, bool all) {
    std::unique_lock<std::mutex> lock(mutex_);
    Thread* first = nullptr;
    for (auto& t : threads_) {
      if (t->state != Thread::kBlocked || t->waiting_on != object) continue;
      if (all) {
        Unblock(*t);
      } else if (first == nullptr || t->since < first->since) {
        first = t.get();
      }
    }
    if (first != nullptr) Unblock(*first);
  }
  int Spawn(std::function<void()> body) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int id = AddThread();
    std::thread([this, id, body = std::move(body)]() mutable {
      Enter(id);
      // What the body holds goes while the thread still runs, as a standard thread's
      // callable goes before a join returns: a capture's destructor may meet explored
      // primitives (the last owner of a shared object), and once the thread has ended
      // in the scheduler's eyes it would run beside the others, out of any schedule.
      {
        const std::function<void()> run = std::move(body);
        run();
      }
      Finish(id, {});
    }).detach();
    lock.unlock();
    // The new thread may run first.
    Yield();
    return id;
  }
  void Join(int id) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (threads_.at(static_cast<std::size_t>(id))->state == Thread::kFinished) return;
      Thread& me = Self();
      me.state = Thread::kBlocked;
      me.waiting_on = threads_.at(static_cast<std::size_t>(id)).get();
      me.since = ++waits_;
      me.timed = false;
      Switch(lock, me);
    }
  }
  TimePoint Now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  int Current() const { return self_; }
  // Whether the calling thread is one of this run's and has not ended.
  bool Mine() const { return own_ == this && self_ >= 0; }

 private:
  static thread_local int self_;  // -1 once the thread has ended
  static thread_local const Run* own_;

  int AddThread() {
    threads_.push_back(std::make_unique<Thread>());
    threads_.back()->id = static_cast<int>(threads_.size()) - 1;
    return threads_.back()->id;
  }
  Thread& Self() { return *threads_.at(static_cast<std::size_t>(self_)); }

  void Enter(int id) {
    self_ = id;
    own_ = this;
    std::unique_lock<std::mutex> lock(mutex_);
    Thread& me = *threads_[static_cast<std::size_t>(id)];
    me.turn.wait(lock, [&] { return current_ == id; });
  }

  void Finish(int id, std::string verdict) {
    self_ = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    Thread& me = *threads_[static_cast<std::size_t>(id)];
    me.state = Thread::kFinished;
    Wake(lock, &me);
    if (id == 0) {
      // The body is over: every thread it started must be over too.
      std::string left;
      for (auto& t : threads_) {
        if (t->state != Thread::kFinished) left += " " + std::to_string(t->id);
      }
      if (!left.empty()) {
        Fail(lock, "threads still there after the body ended:" + left);
        return;
      }
      if (!verdict.empty()) failure_ = std::move(verdict);
      done_ = true;
      ended_.notify_all();
      return;
    }
    Switch(lock, me);
  }

  void Wake(std::unique_lock<std::mutex>&, const void* object) {
    for (auto& t : threads_) {
      if (t->state == Thread::kBlocked && t->waiting_on == object) Unblock(*t);
    }
  }
  void Unblock(Thread& t) {
    t.state = Thread::kRunnable;
    t.waiting_on = nullptr;
    t.timed = false;
  }

  // Ends the run as failed; the calling thread waits for good.
  [[noreturn]] void Fail(std::unique_lock<std::mutex>& lock, std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
    done_ = true;
    ended_.notify_all();
    std::condition_variable never;
    for (;;) never.wait(lock);
  }

  // Decides who runs after a point of `me` (runnable, blocked or finished), and waits
  // for `me`'s turn again unless it has ended.
  void Switch(std::unique_lock<std::mutex>& lock, Thread& me) {
    std::vector<int> options;
    for (;;) {
      // The running thread first, then the others in turn after it: the default order
      // is round robin, and each thread passed over in it is a delay.
      options.clear();
      if (me.state == Thread::kRunnable) options.push_back(me.id);
      const std::size_t n = threads_.size();
      for (std::size_t k = 1; k < n; ++k) {
        const Thread& t = *threads_[(static_cast<std::size_t>(me.id) + k) % n];
        if (t.state == Thread::kRunnable) options.push_back(t.id);
      }
      if (!options.empty()) break;
      // Everyone waits: time moves to the earliest deadline, or nothing can happen.
      const Thread* first = nullptr;
      for (auto& t : threads_) {
        if (t->state == Thread::kBlocked && t->timed &&
            (first == nullptr || t->deadline < first->deadline)) {
          first = t.get();
        }
      }
      if (first == nullptr) Fail(lock, "deadlock: every thread waits" + Waits());
      now_ = std::max(now_, first->deadline);
      if (now_ - start_ > kHang) Fail(lock, "no end: an hour of waiting" + Waits());
      for (auto& t : threads_) {
        if (t->state == Thread::kBlocked && t->timed && t->deadline <= now_) {
          Unblock(*t);
          t->timed_out = true;
        }
      }
    }
    std::size_t chosen = 0;
    if (options.size() > 1) {
      const std::size_t step = trail_.size();
      if (step >= limits_.max_steps) Fail(lock, "no end: too many steps");
      if (step < prefix_.size()) chosen = prefix_[step];
      if (chosen >= options.size()) Fail(lock, "the body is not deterministic");
      trail_.push_back(Decision{options.size(), chosen});
    }
    const int next = options[chosen];
    if (next == me.id) return;
    current_ = next;
    threads_[static_cast<std::size_t>(next)]->turn.notify_one();
    if (me.state == Thread::kFinished) return;
    me.turn.wait(lock, [&] { return current_ == me.id; });
  }

  std::string Waits() const {
    std::string out;
    for (const auto& t : threads_) {
      if (t->state != Thread::kBlocked) continue;
      out += "; thread " + std::to_string(t->id) + (t->timed ? " (timed)" : "");
    }
    return out;
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::vector<std::unique_ptr<Thread>> threads_;
  int current_ = 0;
  std::uint64_t waits_ = 0;
  const TimePoint start_{std::chrono::hours(24)};
  TimePoint now_ = start_;
  std::vector<std::size_t> prefix_;
  Limits limits_;
  std::vector<Decision> trail_;
  std::string failure_;
};

thread_local int Run::self_ = -1;
thread_local const Run* Run::own_ = nullptr;

Run* g_run = nullptr;

Run& Active() {
  // A primitive used outside the threads of the run being explored, or by one of them
  // after it ended, would run beside the schedule and make every verdict meaningless.
  if (g_run == nullptr || !g_run->Mine()) {
    std::fputs("explorer: a primitive used outside a scheduled thread\n", stderr);
    std::abort();
  }
  return *g_run;
}

std::string Describe(const std::vector<Decision>& trail) {
  std::string out = "schedule (step:choice where not the default):";
  for (std::size_t i = 0; i < trail.size(); ++i) {
    if (trail[i].chosen != 0)
      out += " " + std::to_string(i) + ":" + std::to_string(trail[i].chosen);
  }
  return out + " of " + std::to_string(trail.size()) + " steps";
}

}  // namespace

Result Explore(const std::function<std::string()>& body, const Limits& limits) {
  Result result;
  std::vector<std::size_t> prefix;
  for (;;) {
    // A failed run's threads stay parked on it: it is never freed.
    auto run = std::make_unique<Run>(prefix, limits);
    g_run = run.get();
    run->Start(body);
    ++result.schedules;
    const std::vector<Decision>& trail = run->trail();
    if (!run->failure().empty()) {
      result.failure = run->failure() + "\n" + Describe(trail);
      (void)run.release();
      g_run = nullptr;
      return result;
    }
    g_run = nullptr;
    // The next schedule: the deepest decision with a choice left within the bound.
    std::vector<std::size_t> delays(trail.size() + 1, 0);
    for (std::size_t i = 0; i < trail.size(); ++i) delays[i + 1] = delays[i] + trail[i].chosen;
    bool found = false;
    for (std::size_t i = trail.size(); i-- > 0;) {
      const Decision& d = trail[i];
      if (d.chosen + 1 >= d.options) continue;
      if (delays[i] + d.chosen + 1 > static_cast<std::size_t>(limits.delays)) continue;
      prefix.resize(i + 1);
      for (std::size_t k = 0; k < i; ++k) prefix[k] = trail[k].chosen;
      prefix[i] = d.chosen + 1;
      found = true;
      break;
    }
    if (!found) return result;
    if (limits.max_schedules != 0 && result.schedules >= limits.max_schedules) {
      result.complete = false;
      return result;
    }
  }
}

namespace hooks {

void Yield() { Active().Yield(); }
void Block(const void* object) { Active().Block(object, nullptr); }
bool BlockUntil(const void* object, TimePoint deadline) {
  return Active().Block(object, &deadline);
}
void WakeAll(const void* object) { Active().Wake(object, true); }
void WakeOne(const void* object) { Active().Wake(object, false); }
int Spawn(std::function<void()> body) { return Active().Spawn(std::move(body)); }
void Join(int thread) { Active().Join(thread); }
TimePoint Now() { return Active().Now(); }
int Current() { return Active().Current(); }

}  // namespace hooks

}  // namespace delver::explorer
