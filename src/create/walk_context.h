// What every walker of one walk shares: the file system, the options, the rules, the
// descriptor budget and the count of folders made. It is kept alive by whoever still
// uses it, and keeps the file system and the filter it was given, so that a walker left
// behind in a call that never returns (a share that hangs) touches nothing that the
// caller has let go.
#pragma once

#include <cstdint>
#include <memory>

#include "create/copy_tree.h"
#include "create/sync.h"
#include "create/walk_rules.h"

namespace delver {

// The handles the walkers may hold open together, shared by all of them: a walker
// takes room before it keeps a level open and, when there is none, lets go of the
// least recently used of its own levels first. A walker always has room for the level
// it works in, so the count may go below zero by a few for a moment: the file system's
// budget leaves room for that.
class HandleBudget {
 public:
  explicit HandleBudget(long handles) : free_(handles) {}
  bool TryTake(long n) {
    long f = free_.load(std::memory_order_relaxed);
    while (f >= n) {
      if (free_.compare_exchange_weak(f, f - n, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  void Take(long n) { free_.fetch_sub(n, std::memory_order_relaxed); }
  void Give(long n) { free_.fetch_add(n, std::memory_order_relaxed); }

 private:
  sync::Atomic<long> free_;
};

struct WalkContext {
  WalkContext(FileSystem& file_system, const TreeOptions& tree_options,
              std::unique_ptr<FolderHandle> root, long handles)
      : fs_owner(file_system.weak_from_this().lock()),
        filter_owner(tree_options.filter != nullptr ? tree_options.filter->weak_from_this().lock()
                                                    : nullptr),
        fs(file_system),
        options(tree_options),
        root_src(std::move(root)),
        rules(file_system, options, *root_src),
        budget(handles),
        separator(Separator(file_system.style())) {}

  // What a walker left behind in a call that does not answer goes on using: kept here
  // where their owners share them (see FileSystem and TreeFilter).
  const std::shared_ptr<FileSystem> fs_owner;
  const std::shared_ptr<const TreeFilter> filter_owner;
  FileSystem& fs;
  const TreeOptions options;
  // The source folder of the whole tree, as the rules compare with it.
  const std::unique_ptr<FolderHandle> root_src;
  const FolderRules rules;
  HandleBudget budget;
  const PathChar separator;
  // Folders created so far, whatever walker made them: what a progress display shows,
  // ahead of the outcomes told in the walk's order.
  sync::Atomic<std::uint64_t> made{0};
};

}  // namespace delver
