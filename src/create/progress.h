// How far a long make command has come, told at a bounded rate, and a way to stop it:
// a sink that counts every outcome, passes it on, and hands the counts with the
// current folder to a callback at most once per interval. The count of folders created
// follows the walk's own count where that is ahead of what is told, so that it moves
// with the disk. The stop flag may be set
// from any thread; the work ends at its next folder.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "create/report.h"

namespace delver {

struct Progress {
  std::uint64_t created = 0;
  std::uint64_t existed = 0;
  std::uint64_t failed = 0;
  PathView current;  // the folder last done; valid during the callback only
  std::chrono::steady_clock::duration elapsed{};
};

class ProgressMeter final : public CreationSink {
 public:
  using Callback = std::function<void(const Progress&)>;
  // `inner` (may be null) receives every outcome as it happens.
  ProgressMeter(CreationSink* inner, Callback callback,
                std::chrono::steady_clock::duration interval = std::chrono::milliseconds(100));

  void RequestStop() { stop_.store(true, std::memory_order_relaxed); }

  void OnCreated(PathView path) override;
  void OnExisted(PathView path) override;
  void OnFailed(const Failure& failure) override;
  void OnCreatedSoFar(std::uint64_t created) override;
  bool StopRequested() override;
  bool WantsPaths() override {
    return callback_ != nullptr || (inner_ != nullptr && inner_->WantsPaths());
  }

  // The counts so far (the thread that runs the work only).
  const Progress& counts() const { return progress_; }

 private:
  void Tick(PathView path);

  CreationSink* inner_;
  Callback callback_;
  std::chrono::steady_clock::duration interval_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_;
  Progress progress_;
  // The walk's own count of folders made, ahead of those told; what is shown is the
  // larger of the two.
  std::uint64_t ahead_ = 0;
  // The folder last shown, for a count that moves while nothing is told.
  PathText last_;
  std::atomic<bool> stop_{false};
};

}  // namespace delver
