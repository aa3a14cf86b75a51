#include "create/folder_debt.h"

namespace delver {

bool OwesAfterSubfolders(const TreeOptions& options, const Status& made) {
  return options.carry != 0 && !options.dry_run && !options.list_only && made.code == Status::kOk;
}

Status SettleFolder(FileSystem& fs, const TreeOptions& options, FolderHandle& src_parent,
                    FolderHandle& dst_parent, PathView name, const FolderId* expected) {
  // Times, permissions, attributes, and the owner last, as the file system sets them.
  return fs.CarryChild(src_parent, dst_parent, name, options.carry, expected);
}

void FolderDebt::DropShare(FileSystem& fs, const TreeOptions& options, bool complete) {
  if (!complete) incomplete_.store(true, std::memory_order_relaxed);
  // The release and acquire of the count carry every owner's `incomplete_` to the last.
  if (shares_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (!incomplete_.load(std::memory_order_relaxed)) {
    settled_ = SettleFolder(fs, options, *src_parent_, *dst_parent_, name_,
                            has_expected_ ? &expected_ : nullptr);
  }
  src_parent_.reset();
  dst_parent_.reset();
  lease_.Reset();
}

}  // namespace delver
