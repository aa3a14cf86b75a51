// What every walker of one walk shares: the file system, the options, the rules, the
// descriptor budget and the count of folders made. It is kept alive by whoever still
// uses it, and keeps the file system and the filter it was given, so that a walker left
// behind in a call that never returns (a share that hangs) touches nothing that the
// caller has let go.
#pragma once

#include <cstdint>
#include <memory>

#include "create/copy_tree.h"
#include "create/folder_debt.h"
#include "create/handle_budget.h"
#include "create/sync.h"
#include "create/walk_rules.h"

namespace delver {

struct WalkContext {
  WalkContext(FileSystem& file_system, const TreeOptions& tree_options,
              std::unique_ptr<FolderHandle> root, long handles)
      : budget(handles),
        fs_owner(file_system.weak_from_this().lock()),
        filter_owner(tree_options.filter != nullptr ? tree_options.filter->weak_from_this().lock()
                                                    : nullptr),
        fs(file_system),
        options(tree_options),
        root_src(std::move(root)),
        rules(file_system, options, *root_src),
        separator(Separator(file_system.style())) {}

  // First, so that it is gone last: whatever leases its slots goes before it.
  HandleBudget budget;
  // What a walker left behind in a call that does not answer goes on using: kept here
  // where their owners share them (see FileSystem and TreeFilter).
  const std::shared_ptr<FileSystem> fs_owner;
  const std::shared_ptr<const TreeFilter> filter_owner;
  FileSystem& fs;
  const TreeOptions options;
  // The source folder of the whole tree, as the rules compare with it.
  const std::unique_ptr<FolderHandle> root_src;
  const FolderRules rules;
  // The destination folder of the whole tree (absent where it is not there yet): with
  // `root_src`, where a walker finds its part's own folder again by names, once that
  // was let go and its child no longer leads back to it. Set before any walker starts.
  std::unique_ptr<FolderHandle> root_dst;
  const PathChar separator;
  // Nobody looks at the texts of folders made: a failure is told by its whole path
  // below the top, which the walker has (see TextCursor::FailuresOnly). Set before any
  // walker starts.
  bool failure_paths_only = false;
  // Whether a folder whose creation came to `made` owes anything once its subfolders
  // are made, and the one call that settles it (see folder_debt.h).
  bool Owes(const Status& made) const { return OwesAfterSubfolders(options, made); }
  Status SettleFolder(FolderHandle& src_parent, FolderHandle& dst_parent, PathView name,
                      const FolderId* expected) const {
    return delver::SettleFolder(fs, options, src_parent, dst_parent, name, expected);
  }

  // The levels one walker keeps open at most (its part's folder and the one it steps
  // into included): its share of the budget, so that each of the walkers keeps room for
  // its own way down and for the parts it is given, however deep another one goes. Set
  // before any walker starts.
  std::size_t level_share = 0;
  // The least share: the folder a walker works in and the one it steps into.
  static constexpr std::size_t kLeastLevelShare = 2;

  // Set once a walker has waited for a handle in vain: something else holds the
  // descriptors, and later steps that meet "too many open files" fail at once.
  sync::Atomic<bool> no_room{false};

  // Folders created so far, whatever walker made them: what a progress display shows,
  // ahead of the outcomes told in the walk's order.
  sync::Atomic<std::uint64_t> made{0};
};

}  // namespace delver
