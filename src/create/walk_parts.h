// A tree walk shared by several walkers, each making a part of the tree on its own,
// with the outcomes told in exactly the order of a walk alone.
//
// A walker that sees another one idle hands it the rest of one of its folders: the
// subfolders it has not started yet, at the shallowest level that has any, so that a
// part is large and handing one over is rare. The giver notes in its own outcomes
// where the given part belongs (when it leaves that folder, after the subfolders it
// kept), and one thread, the one that called the walk, tells the outcomes: it follows
// each part's outcomes as they come and, at such a note, the given part's before the
// giver's next ones. Outcomes wait for their turn in a compact form (a name and a
// depth each), and all of them together in at most a fixed number of bytes: a walker
// that would go past that waits until the teller has caught up, unless its part is the
// one being told. So memory stays bounded however large the tree is.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "create/report.h"
#include "paths/file_system.h"

namespace delver {

// The rest of one folder, handed from one walker to another.
struct Part {
  std::unique_ptr<FolderHandle> src;
  std::unique_ptr<FolderHandle> dst;  // absent only in a dry run below a folder not there yet
  SubfolderList names;                // the subfolders to do, in the listing's order
  std::size_t depth = 0;              // of the folder (the source itself is at 0)
  PathText src_text;                  // the folder's texts, as reported
  PathText dst_text;
  // The identities of the folders on the way down to it, its own included.
  std::vector<FolderId> way;

  // Guarded by the parts' mutex.
  std::uint64_t number = 0;      // what the giver's outcomes call it
  std::deque<std::string> told;  // outcomes published and not yet told
  bool started = false;
  bool finished = false;
};

// Which text an outcome's path continues: the destination's or the source's.
enum class Side : std::uint8_t { kDestination, kSource };

class Parts;

// The outcomes of one part, kept compactly by the walker that does it and published
// to the teller in chunks.
class PartOutcomes {
 public:
  PartOutcomes(Parts& parts, Part& part) : parts_(parts), part_(part) {}
  ~PartOutcomes() { Finish(); }
  PartOutcomes(const PartOutcomes&) = delete;
  PartOutcomes& operator=(const PartOutcomes&) = delete;

  // An outcome for the folder `name` at `depth` below the part's folder (1 for its
  // subfolders), or with an empty name for the folder already at `depth` on the way
  // down.
  void Add(Side side, std::size_t depth, PathView name, const Status& status, bool left_out);
  // Where the outcomes of a part given away go.
  void AddPart(Part* given);
  // Publishes what is left; the part is done.
  void Finish();

 private:
  void Publish(bool last);

  Parts& parts_;
  Part& part_;
  std::string buffer_;
  std::chrono::steady_clock::time_point published_ = std::chrono::steady_clock::now();
  bool finished_ = false;
};

class Parts {
 public:
  // `run` does a part on the calling thread: with `outcomes` (a walker's thread) it
  // keeps them for the teller; without (the teller's own thread, for a part no walker
  // has started) it tells them itself and gives nothing away.
  using Run = std::function<void(Part& part, PartOutcomes* outcomes)>;
  Parts(unsigned walkers, Run run);
  ~Parts();
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  // Whether a walker waits for work that no part offered yet will give it: checked
  // before each folder, so it must be cheap.
  bool Wanted() const {
    return idle_.load(std::memory_order_relaxed) > queued_.load(std::memory_order_relaxed);
  }
  bool Stopped() const { return stop_.load(std::memory_order_relaxed); }
  // Ends every part at its walker's next folder (a stop seen by the teller's own walk).
  void StopAll();
  // Whether the teller waits for this part's next outcomes: then they are published
  // soon rather than by the chunk, so that what is told (and a progress display) keeps
  // up with the walker.
  bool Awaited(const Part& part) const { return awaited_.load(std::memory_order_relaxed) == &part; }
  // A part for the next idle walker; the giver notes it with AddPart.
  Part* Give(std::unique_ptr<Part> part);
  // Does the whole walk from `root` and tells every outcome, in the walk's order,
  // into the report and the sink (the caller's thread). Polls the sink for a stop:
  // then the walkers end their parts at their next folder, and what they made is
  // still told; with `dry_run`, where nothing was made, nothing more is told. An
  // exception in a walker ends the walk and is thrown here.
  void Tell(std::unique_ptr<Part> root, Report& report, CreationSink* sink, PathChar separator,
            bool dry_run);

 private:
  friend class PartOutcomes;
  void Serve();
  // Hands a walker's chunk to the teller; waits while the chunks waiting are too
  // many, unless the part is the one being told.
  void Publish(Part& part, std::string chunk, bool last);

  Run run_;
  mutable std::mutex mutex_;
  std::condition_variable work_cv_;  // walkers: a part to do, or the end
  std::condition_variable told_cv_;  // the teller: a chunk or a part finished
  std::condition_variable room_cv_;  // walkers: the teller caught up
  std::deque<Part*> queue_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Part>> owned_;  // by number
  std::uint64_t next_number_ = 0;
  // Changed under the mutex, read without it.
  std::atomic<std::size_t> idle_{0};    // walkers waiting for a part
  std::atomic<std::size_t> queued_{0};  // parts given and not started
  std::atomic<bool> stop_{false};
  std::atomic<const Part*> awaited_{nullptr};
  std::exception_ptr error_;  // the first exception of a walker
  std::size_t busy_ = 0;      // walkers doing a part
  std::size_t waiting_bytes_ = 0;
  Part* current_ = nullptr;  // the part being told
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace delver
