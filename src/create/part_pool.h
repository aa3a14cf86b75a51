// A walk shared by walker threads, each making a part of the tree, with the outcomes
// told in exactly the order of a walk alone by the thread that called the walk.
//
// A part is "the rest of one folder's subfolders". A walker that sees another idle
// hands it the later half of the subfolders it has not started yet, at the shallowest
// level that has any worth handing over, and notes in its own outcomes where the part
// belongs (when it leaves that folder, after the subfolders it kept). The teller follows
// each part's outcomes as they come and, at such a note, tells the given part's before
// the giver's next ones. Idle walkers take the waiting part that comes first in the
// walk's order, so they stay near what is being told.
//
// Everything is bounded: outcomes waiting to be told take at most a fixed number of
// bytes (a walker past that waits; the walker of the part being told waits for its own
// outcomes only, which the teller is taking), the parts alive at once are limited, and
// a part holds only its folder's handles, the names it is to do and a node of the
// shared way down. One thread more than the walkers serves only the part being told,
// when every walker is busy with later ones, and where that one is busy too (in a part
// told before, waiting for the teller) another is started: the teller only tells, and
// the walk cannot wait on itself. No walker touches the report or the sink: a stop gives control
// back within a second even when a walker is inside a call that never returns, and
// such a walker is left behind (with the state it shares kept alive) rather than
// waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "create/outcome_log.h"
#include "create/sync.h"
#include "create/walk_context.h"

namespace delver {

class PartOutcomes;

// The rest of one folder, handed from one walker to another.
struct Part {
  std::unique_ptr<FolderHandle> src;
  std::unique_ptr<FolderHandle> dst;  // absent only in a dry run below a folder not there yet
  // Without `dst`: the nearest folder on its way that exists (new names meet its rules).
  std::unique_ptr<FolderHandle> nearest;
  SubfolderList names;                 // the subfolders to do, in the listing's order
  std::size_t depth = 0;               // of the folder (the source itself is at 0)
  std::shared_ptr<const WayNode> way;  // the folder's node on the way down
  // Its place in the walk's order: the giver's place, then where in the giver it goes.
  std::vector<std::uint64_t> position;
  HandleLease lease;                 // the slots of its handles
  std::shared_ptr<FolderDebt> debt;  // its folder's, when it owes something

  // Guarded by the pool's mutex.
  std::uint64_t number = 0;
  std::deque<std::string> told;  // outcomes published and not yet told
  std::size_t told_bytes = 0;    // their size
  bool started = false;
  bool finished = false;
  // What its walker has not published yet, while it walks (see PartOutcomes).
  PartOutcomes* live = nullptr;
};

class PartPool;

// What a walker tells the pool while it walks: where it is, for a report that names
// the folder that did not answer.
struct WalkerPlace {
  sync::Mutex mutex;
  const PathText* relative = nullptr;  // the walker's folder, relative to the top
  PathView name;                       // the subfolder whose steps are under way
  bool active = false;
  // The part its walker walks: set and read on the walker's own thread only.
  const Part* part = nullptr;
};

class PartPool : public std::enable_shared_from_this<PartPool> {
 public:
  // Does a part on the calling thread, its outcomes into `outcomes`, its place into
  // `place`.
  using Run =
      std::function<void(PartPool& pool, Part& part, Outcomes& outcomes, WalkerPlace& place)>;

  // Starts `walkers` threads (and one more for the part being told); fewer where the
  // system gives fewer (see `threads`).
  static std::shared_ptr<PartPool> Start(std::shared_ptr<WalkContext> context, unsigned walkers,
                                         Run run);
  ~PartPool();
  PartPool(const PartPool&) = delete;
  PartPool& operator=(const PartPool&) = delete;

  // How many threads could be started.
  std::size_t threads() const { return threads_.size(); }

  // For walkers, cheap enough to ask before every folder: whether a walker waits for
  // work that no waiting part will give it (asked by the walker at `place`), and
  // whether the work is to end.
  bool Wanted(const WalkerPlace& place) const {
    return wanted_.load(std::memory_order_relaxed) ||
           (place.part != nullptr && helped_.load(std::memory_order_relaxed) == place.part);
  }
  bool Stopped() const { return stop_.load(std::memory_order_relaxed); }
  // Takes a part for the next idle walker; false (and the part is kept by the caller)
  // when as many parts are alive as may be. On success `number` is what the giver's
  // outcomes call it. `from`: the giver's place, where a walker gives it.
  bool Give(std::unique_ptr<Part>& part, std::uint64_t& number, const WalkerPlace* from = nullptr);

  // Does the whole walk from `root` and tells every outcome, in the walk's order, into
  // the report and the sink, from `top` (the texts of the root's folder). Polls the sink
  // for a stop: the walkers end their parts at their next folder; what they made is
  // still told (with `dry_run`, where nothing was made, nothing more is), unless a
  // walker does not come back within a second: then that walker's folder is reported
  // as not answering and the walk ends without it. What any thread throws is thrown
  // here, once every walker has stopped.
  void Tell(std::unique_ptr<Part> root, TextCursor top, Report& report, CreationSink* sink);

 private:
  friend class PartOutcomes;
  PartPool(std::shared_ptr<WalkContext> context, unsigned walkers, Run run);
  // Starts one more thread (the mutex held); false where the system gives none.
  bool StartThread();
  void Serve(std::size_t index);
  Part* TakeFor(std::size_t index);  // the mutex held
  void UpdateWanted();               // the mutex held
  // Moves what `from` holds to the part's published chunks, under the pool's mutex, so
  // that the teller taking what is not published yet never misses a chunk in between.
  void Publish(Part& part, PartOutcomes& from, bool last);
  bool Awaited(const Part& part) const { return awaited_.load(std::memory_order_relaxed) == &part; }
  void StopAll();
  // Stops every walker and waits for them at most `grace`; true when all are gone.
  bool StopAndWait(sync::Clock::duration grace);
  void ReportNoAnswer(Report& report, CreationSink* sink, PathView top);

  std::shared_ptr<WalkContext> context_;
  Run run_;
  const std::size_t walkers_;
  std::size_t max_parts_;
  mutable sync::Mutex mutex_;
  sync::ConditionVariable work_cv_;  // walkers: a part to do, or the end
  sync::ConditionVariable told_cv_;  // the teller: a chunk, a part finished, a walker gone
  sync::ConditionVariable room_cv_;  // walkers: the teller caught up
  std::vector<Part*> queue_;         // given and not started
  std::unordered_map<std::uint64_t, std::unique_ptr<Part>> owned_;  // by number
  // Debts of folders whose parts were given away, until their outcome is told.
  std::unordered_map<std::uint64_t, std::shared_ptr<FolderDebt>> debts_;
  std::uint64_t next_number_ = 0;
  sync::Atomic<bool> wanted_{false};
  // The part being told while walkers are idle and only the bound on parts alive keeps
  // them from its work (see UpdateWanted); null otherwise.
  sync::Atomic<const Part*> helped_{nullptr};
  sync::Atomic<bool> stop_{false};
  sync::Atomic<const Part*> awaited_{nullptr};
  std::exception_ptr error_;  // the first exception of a walker
  std::size_t idle_ = 0;      // walkers waiting for a part
  std::size_t busy_ = 0;      // walkers doing a part
  std::size_t running_ = 0;   // threads not yet gone
  std::size_t waiting_bytes_ = 0;
  Part* current_ = nullptr;  // the part being told
  bool quit_ = false;
  // No walker waits for the teller any more: no thread could be started for the part
  // being told.
  bool unbounded_ = false;
  std::vector<sync::Thread> threads_;
  std::vector<std::unique_ptr<WalkerPlace>> places_;
};

}  // namespace delver
