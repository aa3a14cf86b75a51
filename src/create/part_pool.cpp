#include "create/part_pool.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "create/executor.h"
#include "create/part_outcomes.h"

namespace delver {

namespace {

// A test build may make both tiny, so that a small tree meets every wait they cause.
#if !defined(DELVER_WALK_WAITING_BYTES)
#define DELVER_WALK_WAITING_BYTES (std::size_t{1} << 20)
#endif
#if !defined(DELVER_WALK_TOLD_PART_BYTES)
#define DELVER_WALK_TOLD_PART_BYTES (std::size_t{256} * 1024)
#endif
// Outcomes waiting to be told, all parts together, before a walker waits; the walker of
// the part being told waits only for its own, when they pass the second bound (the
// teller is taking exactly those), so that a reader slower than the walk costs at
// most about both together.
constexpr std::size_t kWaitingBytes = DELVER_WALK_WAITING_BYTES;
constexpr std::size_t kToldPartBytes = DELVER_WALK_TOLD_PART_BYTES;
// Whether the walkers keep no more than the folder they work in (a small descriptor
// limit): a walker gives only from there, so its parts are smaller, and more of them
// are needed for the same tree.
bool ShortOfLevels(const WalkContext& context) {
  return context.level_share <= WalkContext::kLeastLevelShare;
}

// The parts alive at once. Once this many are, nothing more is handed over (but see
// UpdateWanted), and the walker of the part being told finishes it alone.
std::size_t MaxParts(const WalkContext& context, std::size_t walkers) {
  return (ShortOfLevels(context) ? 8 : 4) * walkers + 16;
}

// How often the teller asks the sink for a stop (and shows the count) while it waits.
constexpr auto kPoll = std::chrono::milliseconds(50);

}  // namespace

PartPool::PartPool(std::shared_ptr<WalkContext> context, unsigned walkers, Run run)
    : context_(std::move(context)),
      run_(std::move(run)),
      walkers_(std::max(walkers, 1u)),
      max_parts_(MaxParts(*context_, walkers_)) {}

std::shared_ptr<PartPool> PartPool::Start(std::shared_ptr<WalkContext> context, unsigned walkers,
                                          Run run) {
  std::shared_ptr<PartPool> pool(new PartPool(std::move(context), walkers, std::move(run)));
  // One thread more than the walkers serves the part being told when they are all busy
  // with later ones; a walk alone gives nothing away and needs none.
  const std::size_t count = pool->walkers_ > 1 ? pool->walkers_ + 1 : 1;
  pool->threads_.reserve(count);
  sync::LockGuard lock(pool->mutex_);
  for (std::size_t i = 0; i < count; ++i) {
    // A thread is a resource like any other: the walk goes on with those there are.
    if (!pool->StartThread()) break;
  }
  return pool;
}

bool PartPool::StartThread() {
  const std::size_t index = threads_.size();
  try {
    places_.push_back(std::make_unique<WalkerPlace>());
    threads_.reserve(index + 1);
    threads_.emplace_back([self = shared_from_this(), index] { self->Serve(index); });
  } catch (...) {
    places_.resize(index);
    return false;
  }
  ++running_;
  return true;
}

PartPool::~PartPool() {
  // Threads still here were left behind in a call that did not return.
  for (auto& t : threads_) {
    if (t.joinable()) t.detach();
  }
}

void PartPool::UpdateWanted() {
  // Not while as many parts are alive as may be: a walker asked would make a part (its
  // handles, its names, the way down to it) only to have it refused, at every folder.
  const std::size_t free_walkers = walkers_ - std::min(busy_, walkers_);
  const bool idle = std::min(idle_, free_walkers) > queue_.size();
  wanted_.store(owned_.size() < max_parts_ && idle, std::memory_order_relaxed);
  // Past the bound, where parts are small and many, the part being told may still be
  // shared out, by one part a walker at most: the parts alive wait for that one alone,
  // and the idle walkers would otherwise watch its walker finish it by itself.
  const bool help = idle && ShortOfLevels(*context_) && owned_.size() < max_parts_ + walkers_ &&
                    current_ != nullptr && current_->started && !current_->finished;
  helped_.store(help ? current_ : nullptr, std::memory_order_relaxed);
}

Part* PartPool::TakeFor(std::size_t index) {
  (void)index;
  if (queue_.empty() || stop_) return nullptr;
  auto pick = queue_.end();
  if (current_ != nullptr && !current_->started) {
    // The part being told, by any thread that is free.
    pick = std::find(queue_.begin(), queue_.end(), current_);
  }
  if (pick == queue_.end() && busy_ < walkers_) {
    // The first in the walk's order: what is told soonest.
    pick = std::min_element(queue_.begin(), queue_.end(),
                            [](const Part* a, const Part* b) { return a->position < b->position; });
  }
  if (pick == queue_.end()) return nullptr;
  Part* part = *pick;
  queue_.erase(pick);
  return part;
}

void PartPool::Serve(std::size_t index) {
  sync::UniqueLock lock(mutex_);
  WalkerPlace& place = *places_[index];
  for (;;) {
    ++idle_;
    UpdateWanted();
    Part* part = nullptr;
    work_cv_.wait(lock, [&] { return quit_ || (part = TakeFor(index)) != nullptr; });
    --idle_;
    if (part == nullptr) break;
    ++busy_;
    part->started = true;
    UpdateWanted();
    told_cv_.notify_all();
    {
      PartOutcomes outcomes(*this, *part);
      part->live = &outcomes;
      place.part = part;
      lock.unlock();
      try {
        run_(*this, *part, outcomes, place);
      } catch (...) {
        // Kept before the part is marked finished, so that the teller, done with it,
        // finds the exception; the rest is stopped.
        sync::LockGuard guard(mutex_);
        if (!error_) error_ = std::current_exception();
        stop_ = true;
        room_cv_.notify_all();
      }
      outcomes.Finish();
    }
    lock.lock();
    place.part = nullptr;
    --busy_;
  }
  --running_;
  told_cv_.notify_all();
}

bool PartPool::Give(std::unique_ptr<Part>& part, std::uint64_t& number, const WalkerPlace* from) {
  {
    sync::LockGuard lock(mutex_);
    const bool helping = from != nullptr && from->part != nullptr && from->part == current_ &&
                         ShortOfLevels(*context_);
    if (stop_ || owned_.size() >= max_parts_ + (helping ? walkers_ : 0)) return false;
    queue_.reserve(queue_.size() + 1);
    Part* p = part.get();
    p->number = next_number_;
    owned_.emplace(p->number, std::move(part));
    ++next_number_;
    queue_.push_back(p);
    number = p->number;
    UpdateWanted();
  }
  work_cv_.notify_one();
  return true;
}

void PartPool::Publish(Part& part, PartOutcomes& from, bool last) {
  sync::UniqueLock lock(mutex_);
  std::string chunk = from.Take();
  if (last) part.live = nullptr;
  if (!chunk.empty()) {
    part.told.push_back(std::move(chunk));
    waiting_bytes_ += part.told.back().size();
    part.told_bytes += part.told.back().size();
  }
  if (last) part.finished = true;
  if (&part == current_ || last) told_cv_.notify_all();
  // A last chunk waits too, so that a walker does not go on to more work while what it
  // did waits. The part being told waits only for its own outcomes, which the teller is
  // taking, so the walk cannot wait on itself.
  room_cv_.wait(lock, [&] {
    if (stop_ || unbounded_) return true;
    return &part == current_ ? part.told_bytes <= kToldPartBytes : waiting_bytes_ <= kWaitingBytes;
  });
}

void PartPool::StopAll() {
  sync::LockGuard lock(mutex_);
  stop_ = true;
  room_cv_.notify_all();
  work_cv_.notify_all();
}

bool PartPool::StopAndWait(sync::Clock::duration grace) {
  sync::UniqueLock lock(mutex_);
  stop_ = true;
  quit_ = true;
  room_cv_.notify_all();
  work_cv_.notify_all();
  const bool gone = told_cv_.wait_for(lock, grace, [&] { return running_ == 0; });
  lock.unlock();
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    // A thread inside a call that never returns is left behind: it holds the pool and
    // the walk's context, and touches nothing of the caller's when it comes back.
    if (gone) {
      t.join();
    } else {
      t.detach();
    }
  }
  return gone;
}

void PartPool::ReportNoAnswer(Report& report, CreationSink* sink, PathView top) {
  std::vector<PathText> stuck;
  {
    sync::LockGuard lock(mutex_);
    for (auto& place : places_) {
      sync::LockGuard guard(place->mutex);
      if (!place->active || place->relative == nullptr) continue;
      PathText path(top);
      for (PathView piece : {PathView(*place->relative), place->name}) {
        if (piece.empty()) continue;
        if (!path.empty()) path += context_->separator;
        path += piece;
      }
      stuck.push_back(std::move(path));
    }
  }
  for (const PathText& path : stuck) {
    RecordFailure(report, sink, path, Status::Of(Status::kNoAnswer), true);
  }
}

void PartPool::Tell(std::unique_ptr<Part> root, TextCursor top, Report& report,
                    CreationSink* sink) {
  // One text serves every part: a part is told from where its folder's outcome left
  // the text, and the part it was given from needs nothing deeper than that folder once
  // it is told. Each part's depths count from its folder's, `base` on the way down.
  struct Cursor {
    Part* part;
    std::size_t base;
    std::string chunk;
    std::size_t pos = 0;
    bool drained = false;  // what its walker had not published is taken
  };
  const bool dry_run = context_->options.dry_run;
  const PathText top_dst(top.DestinationAt(0));
  std::optional<sync::Clock::time_point> deadline;
  bool draining = false;
  auto now = [] { return sync::Clock::now(); };
  auto next_count = now();
  auto poll = [&] {
    if (!stop_ && ShouldStop(report, sink)) StopAll();
    if (stop_ && !deadline) deadline = now() + kStopGrace;
    if (sink != nullptr && now() >= next_count) {
      sink->OnCreatedSoFar(context_->made.load(std::memory_order_relaxed));
      next_count = now() + kPoll;
    }
  };

  try {
    std::vector<Cursor> cursors;
    {
      sync::LockGuard lock(mutex_);
      Part* p = root.get();
      p->number = next_number_++;
      owned_.emplace(p->number, std::move(root));
      queue_.push_back(p);
      current_ = p;
      cursors.push_back(Cursor{p, 0, {}, 0});
    }
    work_cv_.notify_all();
    outcome_code::Entry entry;
    PathText name;
    std::size_t count = 0;
    while (!cursors.empty()) {
      Cursor& c = cursors.back();
      if (c.pos == c.chunk.size()) {
        sync::UniqueLock lock(mutex_);
        if (current_ != c.part) {
          current_ = c.part;
          UpdateWanted();
          room_cv_.notify_all();
          work_cv_.notify_all();
        }
        bool done = false;
        bool left_behind = false;
        for (;;) {
          if (!c.part->told.empty()) {
            c.chunk = std::move(c.part->told.front());
            c.part->told.pop_front();
            c.pos = 0;
            waiting_bytes_ -= c.chunk.size();
            c.part->told_bytes -= c.chunk.size();
            room_cv_.notify_all();
            break;
          }
          if (c.part->finished) {
            done = true;
            break;
          }
          if (!c.part->started && stop_) {
            // Stopped before any walker took it: nothing of it was made.
            c.part->started = true;
            queue_.erase(std::find(queue_.begin(), queue_.end(), c.part));
            done = true;
            break;
          }
          if (!c.part->started && !stop_ && busy_ >= running_ && !unbounded_) {
            // Every thread is in a part, and those of parts told before may wait for the
            // teller: one more thread serves this one (their number stays bounded by the
            // parts on the way being told). Where the system gives none, nobody waits
            // any more, so that a thread comes free for it.
            if (!StartThread()) {
              unbounded_ = true;
              room_cv_.notify_all();
            }
          }
          if (!draining && deadline && now() >= *deadline) draining = true;
          if (draining) {
            // A walker has not come back from the file system since the stop: what it
            // made and did not publish yet is told all the same, and so is every part
            // after it, each as far as it got; nothing is waited for any more.
            if (!c.drained) {
              c.drained = true;
              if (c.part->live != nullptr) {
                c.chunk = c.part->live->Take();
                c.pos = 0;
                break;
              }
            }
            // A part its walker still holds stays the pool's until that walker is back.
            left_behind = c.part->started;
            done = true;
            break;
          }
          awaited_ = c.part;
          told_cv_.wait_for(lock, kPoll);
          awaited_ = nullptr;
          lock.unlock();
          poll();
          lock.lock();
        }
        if (done) {
          if (current_ == c.part) current_ = nullptr;
          if (!left_behind) owned_.erase(c.part->number);
          UpdateWanted();
          cursors.pop_back();
        }
        continue;
      }

      outcome_code::TakeEntry(c.chunk, c.pos, entry, name);
      if ((++count & 15u) == 0) poll();
      if (entry.kind == outcome_code::kGiven) {
        Part* given = nullptr;
        {
          sync::LockGuard lock(mutex_);
          given = owned_.at(entry.number).get();
        }
        cursors.push_back(Cursor{given, c.base + entry.depth, {}, 0});
        continue;
      }
      if (entry.kind == outcome_code::kExcluded) {
        // A dry run tells nothing past its stop, and counts nothing past it either:
        // what walkers ahead of the teller met is not the walk's.
        if (!stop_ && ShouldStop(report, sink)) StopAll();
        if (!(dry_run && report.stopped)) ++report.excluded;
        continue;
      }
      if (entry.kind == outcome_code::kSettled) {
        // Every share was dropped before this was told: the parts of the folder were
        // told before it, and the walker that owes it dropped its own first.
        std::shared_ptr<FolderDebt> debt;
        {
          sync::LockGuard lock(mutex_);
          auto it = debts_.find(entry.number);
          debt = std::move(it->second);
          debts_.erase(it);
        }
        if (debt->settled().ok()) continue;
        entry.kind = outcome_code::kNamed;
        entry.side = Side::kDestination;
        entry.left_out = false;
        entry.status = debt->settled();
        name.assign(top.every_path() ? debt->name() : debt->path());
      }
      entry.depth += c.base;
      const PathText& path = top.Move(entry, name);
      if (!stop_ && ShouldStop(report, sink)) StopAll();
      if (dry_run && report.stopped) continue;
      TellOutcome(report, sink, entry, path);
    }
  } catch (...) {
    // Whatever the teller met (the sink threw, memory ran out): every walker stops
    // before it is thrown on, and none is waited for past the grace.
    StopAndWait(kStopGrace);
    throw;
  }
  if (draining) {
    // The walkers still inside a call are named, and left behind.
    ReportNoAnswer(report, sink, top_dst);
  } else if (sink != nullptr) {
    sink->OnCreatedSoFar(context_->made.load(std::memory_order_relaxed));
  }
  StopAndWait(draining ? sync::Clock::duration::zero() : kStopGrace);
  sync::LockGuard lock(mutex_);
  current_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

}  // namespace delver
