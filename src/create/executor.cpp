#include "create/executor.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace delver {

namespace {

// How often the waiting thread asks for a stop.
constexpr auto kPoll = std::chrono::milliseconds(20);

}  // namespace

// What the waiting thread and the run's thread share; kept alive by both, so that a
// run left behind touches only this.
struct RunState {
  // The sink the work tells its outcomes to: the caller's, one call at a time, while
  // the caller waits; nothing once the caller has gone.
  class Relay final : public CreationSink {
   public:
    explicit Relay(RunState& run) : run_(run) {}
    void OnCreated(PathView path) override {
      std::lock_guard<std::mutex> lock(run_.mutex);
      if (!run_.attached) return;
      ++run_.told.created;
      if (run_.sink != nullptr) run_.sink->OnCreated(path);
    }
    void OnExisted(PathView path) override {
      std::lock_guard<std::mutex> lock(run_.mutex);
      if (!run_.attached) return;
      ++run_.told.existed;
      if (run_.sink != nullptr) run_.sink->OnExisted(path);
    }
    void OnFailed(const Failure& failure) override {
      std::lock_guard<std::mutex> lock(run_.mutex);
      if (!run_.attached) return;
      // Counted as the report counts it, for a report made without the work.
      Report& told = run_.told;
      ++told.failed;
      if (failure.left_out_below) told.left_out = true;
      if (told.first_failures.size() < Report::kKeptFailures)
        told.first_failures.push_back(failure);
      if (run_.sink != nullptr) run_.sink->OnFailed(failure);
    }
    bool WantsPaths() override {
      std::lock_guard<std::mutex> lock(run_.mutex);
      return run_.attached && run_.sink != nullptr && run_.sink->WantsPaths();
    }
    void OnCreatedSoFar(std::uint64_t created) override {
      std::lock_guard<std::mutex> lock(run_.mutex);
      if (run_.attached && run_.sink != nullptr) run_.sink->OnCreatedSoFar(created);
    }
    bool StopRequested() override {
      std::lock_guard<std::mutex> lock(run_.mutex);
      if (!run_.attached) return true;
      return run_.sink != nullptr && run_.sink->StopRequested();
    }

   private:
    RunState& run_;
  };

  RunState(std::function<void(Report&, CreationSink*)> w, CreationSink* s)
      : work(std::move(w)), sink(s) {}

  std::function<void(Report&, CreationSink*)> work;
  Report own;  // the work's report, the work's thread only until `done`
  Relay relay{*this};

  // Guards what follows, and every call into `sink`.
  std::mutex mutex;
  std::condition_variable changed;
  CreationSink* sink;
  bool attached = true;
  bool done = false;
  std::exception_ptr error;
  Report told;  // what the work told so far
  PathText subject;
  bool has_subject = false;
  bool subject_below = true;
};

namespace {

thread_local RunState* current_run = nullptr;

void Work(const std::shared_ptr<RunState>& run) {
  current_run = run.get();
  std::exception_ptr error;
  try {
    run->work(run->own, &run->relay);
  } catch (...) {
    error = std::current_exception();
  }
  current_run = nullptr;
  std::lock_guard<std::mutex> lock(run->mutex);
  run->error = error;
  run->done = true;
  run->changed.notify_all();
}

}  // namespace

CallSubject::CallSubject(PathView what, bool below) : run_(current_run) {
  if (run_ == nullptr) return;
  PathText text(what);
  std::lock_guard<std::mutex> lock(run_->mutex);
  had_ = run_->has_subject;
  previous_below_ = std::exchange(run_->subject_below, below);
  previous_ = std::exchange(run_->subject, std::move(text));
  run_->has_subject = true;
}

CallSubject::~CallSubject() {
  if (run_ == nullptr) return;
  std::lock_guard<std::mutex> lock(run_->mutex);
  run_->subject = std::move(previous_);
  run_->subject_below = previous_below_;
  run_->has_subject = had_;
}

bool RunStoppable(std::function<void(Report& report, CreationSink* sink)> work, Report& report,
                  CreationSink* sink, std::chrono::steady_clock::duration grace) {
  auto run = std::make_shared<RunState>(std::move(work), sink);
  std::thread thread;
  try {
    thread = std::thread([run] { Work(run); });
  } catch (...) {
    // No thread to be had: the work is done here, and hears the stop by itself.
    run->work(report, sink);
    return true;
  }

  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  std::unique_lock<std::mutex> lock(run->mutex, std::defer_lock);
  for (;;) {
    // The work may be inside the sink (a terminal that does not take its output): the
    // stop is asked again at the next turn.
    if (!lock.try_lock()) {
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    run->changed.wait_for(lock, kPoll, [&] { return run->done; });
    if (run->done) break;
    if (!deadline && sink != nullptr && sink->StopRequested()) deadline = Clock::now() + grace;
    if (deadline && Clock::now() >= *deadline) {
      // Inside a named call, the work has had its grace; between calls it is a walk,
      // which ends by its own grace, and has a second one.
      if (run->has_subject || Clock::now() >= *deadline + grace) break;
    }
    lock.unlock();
  }
  if (run->done) {
    lock.unlock();
    thread.join();
    report = std::move(run->own);
    if (run->error) std::rethrow_exception(run->error);
    return true;
  }

  // Left behind: from here on the work tells nobody anything, and the caller's report
  // is what it told, with the call that did not answer.
  run->attached = false;
  report = std::move(run->told);
  const bool named = run->has_subject;
  const bool below = run->subject_below;
  const PathText subject = run->subject;
  lock.unlock();
  thread.detach();
  if (named) RecordFailure(report, sink, subject, Status::Of(Status::kNoAnswer), below);
  report.stopped = true;
  return false;
}

}  // namespace delver
