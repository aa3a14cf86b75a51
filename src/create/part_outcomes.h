// The outcomes of one part of a shared walk (see part_pool.h), as its walker adds them:
// kept compactly (outcome_log.h) and handed to the teller in chunks, in the order the
// walker met them. A chunk goes when it is big enough, or sooner while the teller waits
// for exactly this part, so that what is told keeps up with the walk; handing a chunk
// over may make the walker wait for the teller (the pool's byte bounds).
//
// What is not handed over yet can still be taken by the teller: once a stop's grace is
// over, a walker inside a call that does not answer still has the folders it made
// told. Its buffer has a lock of its own for that, held only while a few bytes are
// written or the buffer is swapped: a leaf, never held across a wait, so it stays out of
// the pool's synchronisation.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "create/outcome_log.h"
#include "create/sync.h"

namespace delver {

struct Part;
class PartPool;

// The outcomes of one part, kept compactly by its walker and published in chunks.
class PartOutcomes final : public Outcomes {
 public:
  PartOutcomes(PartPool& pool, Part& part) : pool_(pool), part_(part) {}
  void Add(Side side, std::size_t depth, PathView name, const Status& status,
           bool left_out) override;
  void AddExcluded() override;
  void AddPart(std::uint64_t number, std::size_t depth) override;
  void AddSettled(std::shared_ptr<FolderDebt> debt, std::size_t depth) override;
  // Publishes what is left; the part is done. Never throws.
  void Finish() noexcept;
  // What is not published yet, taken away (the pool's mutex held: see PartPool).
  std::string Take();

 private:
  template <typename Put>
  void Added(Put put);
  void Publish(bool last);

  PartPool& pool_;
  Part& part_;
  std::mutex buffer_mutex_;
  std::string buffer_;
  sync::Clock::time_point published_ = sync::Clock::now();
  bool finished_ = false;
};

}  // namespace delver
