#include "create/folder_debt.h"

namespace delver {

bool OwesAfterSubfolders(const TreeOptions& options, const Status& made) {
  return options.keep_times && !options.dry_run && !options.list_only && made.code == Status::kOk;
}

Status SettleFolder(FileSystem& fs, const TreeOptions& options, FolderHandle& src_parent,
                    FolderHandle& dst_parent, PathView name) {
  if (options.keep_times) {
    const Status st = fs.CopyChildTimes(src_parent, dst_parent, name);
    if (!st.ok()) return st;
  }
  return Status::Ok();
}

void FolderDebt::DropShare(FileSystem& fs, const TreeOptions& options, bool complete) {
  if (!complete) incomplete_.store(true, std::memory_order_relaxed);
  // The release and acquire of the count carry every owner's `incomplete_` to the last.
  if (shares_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (!incomplete_.load(std::memory_order_relaxed)) {
    settled_ = SettleFolder(fs, options, *src_parent_, *dst_parent_, name_);
  }
  src_parent_.reset();
  dst_parent_.reset();
  lease_.Reset();
}

}  // namespace delver
