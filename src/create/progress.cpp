/*
 * Counts each outcome, passes it first to the inner sink, then lets Tick hand a snapshot to the
 * callback at most once per interval. OnCreatedSoFar changes no count of its own; it only raises
 * the walk's count and ticks with the folder last shown.
 */
#include "create/progress.h"

#include <algorithm>

namespace delver {

ProgressMeter::ProgressMeter(CreationSink* inner, Callback callback,
                             std::chrono::steady_clock::duration interval)
    : inner_(inner),
      callback_(std::move(callback)),
      interval_(interval),
      start_(std::chrono::steady_clock::now()),
      next_(start_ + interval) {}

void ProgressMeter::OnCreated(PathView path) {
  ++progress_.created;
  if (inner_ != nullptr) inner_->OnCreated(path);
  Tick(path);
}

void ProgressMeter::OnExisted(PathView path) {
  ++progress_.existed;
  if (inner_ != nullptr) inner_->OnExisted(path);
  Tick(path);
}

void ProgressMeter::OnFailed(const Failure& failure) {
  ++progress_.failed;
  if (inner_ != nullptr) inner_->OnFailed(failure);
  Tick(failure.path);
}

void ProgressMeter::OnCreatedSoFar(std::uint64_t created) {
  if (inner_ != nullptr) inner_->OnCreatedSoFar(created);
  ahead_ = std::max(ahead_, created);
  Tick(last_);
}

bool ProgressMeter::StopRequested() {
  return stop_.load(std::memory_order_relaxed) || (inner_ != nullptr && inner_->StopRequested());
}

void ProgressMeter::Tick(PathView path) {
  // A clock read costs far less than the folder it follows.
  if (!callback_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + interval_;
  // The path is copied only when it is not already last_'s own text, as when OnCreatedSoFar passes
  // last_ back in.
  if (path.data() != last_.data()) last_.assign(path);
  const std::uint64_t told = progress_.created;
  // The callback sees the larger count (5 told and 9 made shows 9); the told count is put back
  // afterwards, so later increments stay exact.
  progress_.created = std::max(told, ahead_);
  progress_.current = last_;
  progress_.elapsed = now - start_;
  callback_(progress_);
  progress_.current = {};
  progress_.created = told;
}

}  // namespace delver
