// What a folder made by this run is still owed once all its subfolders are made, and
// the one place that settles it.
//
// Some things can only be set on a folder after everything inside it is made: making
// a subfolder changes its parent's modification time, so the source's times are set
// last. Whichever walker finishes the last of a folder settles what it owes; the
// outcome is told where the walk alone tells it, after everything below the folder.
#pragma once

#include <memory>
#include "create/sync.h"

#include "create/copy_tree.h"
#include "create/handle_budget.h"
#include "paths/file_system.h"

namespace delver {

// Whether a folder whose creation came to `made` owes anything once its subfolders are
// made, under these options.
bool OwesAfterSubfolders(const TreeOptions& options, const Status& made);

// Settles the folder `name` of `dst_parent` from its namesake in `src_parent`:
// everything the options ask to be set after a folder's subfolders (its times, its
// permissions, its attributes and its owner, the owner last). The first failure is
// what is told for the folder. With `expected`, the source folder must still be that
// folder: one replaced while the walk went on is no template (kMoved).
Status SettleFolder(FileSystem& fs, const TreeOptions& options, FolderHandle& src_parent,
                    FolderHandle& dst_parent, PathView name, const FolderId* expected);

// A folder's debt once parts of its subfolders were given to other walkers: owed
// jointly by the walker that gave them and every part, and settled by the one that
// drops the last share, through handles of the folder's parent kept for it.
class FolderDebt {
 public:
  // `lease`: the slots of the parent's two handles. `path`: the folder below the top of
  // the walk, for a failure told where paths are shown for failures only.
  FolderDebt(std::unique_ptr<FolderHandle> src_parent, std::unique_ptr<FolderHandle> dst_parent,
             HandleLease lease, PathView name, PathView path)
      : src_parent_(std::move(src_parent)),
        dst_parent_(std::move(dst_parent)),
        lease_(std::move(lease)),
        name_(name),
        path_(path) {}

  // The source folder it was made from, checked when it is settled.
  void Expect(const FolderId& source) {
    expected_ = source;
    has_expected_ = true;
  }
  // One more owner: a part given from the folder.
  void AddShare() { shares_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one share; `complete` is false from an owner that did not finish its share of
  // the folder (a stop, a folder that could not be found again), and then nothing is
  // settled. The last share settles the debt (see `settled`).
  void DropShare(FileSystem& fs, const TreeOptions& options, bool complete);

  PathView name() const { return name_; }
  PathView path() const { return path_; }
  // What settling came to; Ok when it was not settled. Read once every share is dropped.
  const Status& settled() const { return settled_; }

 private:
  sync::Atomic<int> shares_{1};
  sync::Atomic<bool> incomplete_{false};
  std::unique_ptr<FolderHandle> src_parent_;
  std::unique_ptr<FolderHandle> dst_parent_;
  HandleLease lease_;
  const PathText name_;
  const PathText path_;
  FolderId expected_;
  bool has_expected_ = false;
  Status settled_;
};

}  // namespace delver
