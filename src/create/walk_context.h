// What every walker of one walk shares: the file system, the options, the rules, the
// descriptor budget and the count of folders made. It is kept alive by whoever still
// uses it, so that a walker left behind in a call that never returns (a share that
// hangs) touches nothing that the caller has let go.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "create/copy_tree.h"
#include "create/folder_debt.h"
#include "create/handle_budget.h"
#include "create/walk_rules.h"

namespace delver {

struct WalkContext {
  WalkContext(FileSystem& file_system, const TreeOptions& tree_options,
              std::unique_ptr<FolderHandle> root, long handles)
      : budget(handles),
        fs(file_system),
        options(tree_options),
        root_src(std::move(root)),
        rules(file_system, options, *root_src),
        separator(Separator(file_system.style())) {}

  // First, so that it is gone last: whatever leases its slots goes before it.
  HandleBudget budget;
  FileSystem& fs;
  const TreeOptions options;
  // The source folder of the whole tree, as the rules compare with it.
  const std::unique_ptr<FolderHandle> root_src;
  const FolderRules rules;
  const PathChar separator;
  // Whether a folder whose creation came to `made` owes anything once its subfolders
  // are made, and the one call that settles it (see folder_debt.h).
  bool Owes(const Status& made) const { return OwesAfterSubfolders(options, made); }
  Status SettleFolder(FolderHandle& src_parent, FolderHandle& dst_parent, PathView name,
                      const FolderId* expected) const {
    return delver::SettleFolder(fs, options, src_parent, dst_parent, name, expected);
  }

  // Folders created so far, whatever walker made them: what a progress display shows,
  // ahead of the outcomes told in the walk's order.
  std::atomic<std::uint64_t> made{0};
};

}  // namespace delver
