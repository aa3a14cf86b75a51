// The levels a walker lets go of and takes up again: the descriptor budget keeps only
// the most recent levels open (and, once the budget runs short, not even the part's own
// folder). A level let go keeps its identities only; it is found again through its
// child's parent, else by the way the walk reached it, and is abandoned, reported by
// its own name, when neither leads to the very folder it was.
#include <utility>

#include "create/walker.h"

namespace delver {

bool Walker::SuspendOldest() {
  // Never the level being taken up again: its handles are being put in place.
  if (resuming_ != 0 && LetGoOfRoot()) return true;
  // Found again through its child's parent: only a level whose child is open.
  if (oldest_open_ >= top_ || oldest_open_ == resuming_) return false;
  // A level let go keeps nothing of its folders but their identities (in `way_`).
  Level& old = levels_[oldest_open_];
  Handles& held = open_.front();
  if (held.src && !old.abandoned) {
    held.src.reset();
    old.src_suspended = true;
    --old.leased;
    lease_.Shrink(1);
  }
  // A destination folder is found again through its child's; in a dry run that child
  // may not exist, and then the folder stays open (one level at most): the levels below
  // take it as their nearest.
  if (held.dst && !old.abandoned && DstOf(oldest_open_ + 1) != nullptr) {
    held.dst.reset();
    old.dst_suspended = true;
    --old.leased;
    lease_.Shrink(1);
  }
  if (held.dst) kept_dst_ = std::move(held.dst);
  open_.pop_front();
  ++oldest_open_;
  return true;
}

bool Walker::LetGoOfRoot() {
  // The part's own folder is the oldest level of all, and once the walker is below it,
  // it is needed again only on the way back (found again through its child, or from the
  // top of the walk by its names) or to give a part from it.
  Level& root = levels_.front();
  if (top_ == 0 || root.abandoned) return false;
  bool let_go = false;
  if (root_.src) {
    root_.src.reset();
    root.src_suspended = true;
    root_lease_.Shrink(1);
    let_go = true;
  }
  // In a dry run, the folder the levels below are planned in stays open.
  if (root_.dst && last_dst_ != kNoLevel && last_dst_ > 0) {
    root_.dst.reset();
    root.dst_suspended = true;
    root_lease_.Shrink(1);
    let_go = true;
  }
  return let_go;
}

bool Walker::RootLetGo() const {
  const Level& root = levels_.front();
  return root.src_suspended || root.dst_suspended;
}

Status Walker::Resume(std::size_t index) {
  Level& level = levels_[index];
  Level& child = levels_[index + 1];
  Status resumed = Status::Ok();
  // Through the child's parent first, else by the way the walk reached it; either way
  // it must be the very folder let go.
  auto take_up = [&](Side side) {
    const bool source = side == Side::kSource;
    FolderHandle* below = source ? SrcOf(index + 1) : DstOf(index + 1);
    std::optional<FolderId> id = IdOf(index, side);
    if (index == 0) {
      const bool known = source ? part_way_->has_src : part_way_->has_dst;
      id.reset();
      if (known) id = source ? part_way_->src : part_way_->dst;
    }
    Handles& held = Open(index);
    Status st;
    // Out of handles is no sign of a folder moved: tried again once there is room.
    int waits = 0;
    do {
      st = below != nullptr && !child.abandoned && id.has_value()
               ? fs_.OpenParent(*below, *id, source ? held.src : held.dst)
               : Status::Of(Status::kMoved);
    } while (OutOfHandles(st) && MakeRoom(waits));
    if (!st.ok()) st = Reopen(index, side);
    if (st.ok() && index == 0) {
      root_lease_.Grow(1);
    } else if (st.ok()) {
      ++level.leased;
      lease_.Grow(1);
    }
    return st;
  };
  resuming_ = index;
  if (level.src_suspended) {
    resumed = take_up(Side::kSource);
    if (resumed.ok()) level.src_suspended = false;
  }
  if (resumed.ok() && level.dst_suspended) {
    resumed = take_up(Side::kDestination);
    if (resumed.ok()) level.dst_suspended = false;
  }
  resuming_ = kNoLevel;
  return resumed;
}

Status Walker::Reopen(std::size_t index, Side side) {
  const bool source = side == Side::kSource;
  FolderHandle* from = source ? root_.src.get() : root_.dst.get();
  std::unique_ptr<FolderHandle> held;
  if (from == nullptr) {
    // The part's own folder let go too: found again from the top first.
    if (!(source ? levels_.front().src_suspended : levels_.front().dst_suspended)) {
      return Status::Of(Status::kMoved);
    }
    const Status st = TopDown(side, held);
    if (!st.ok()) return st;
    from = held.get();
  }
  std::size_t at = NameStart(1);
  for (std::size_t k = 1; k <= index; ++k) {
    const std::optional<FolderId> expected = IdOf(k, side);
    std::unique_ptr<FolderHandle> opened;
    const Status st =
        fs_.OpenChild(*from, NextName(at), source ? LinkRule::kNever : LinkRule::kOwnOnly, opened);
    FolderId id;
    if (!st.ok() || !expected || !fs_.Identify(*opened, id) || !(id == *expected)) {
      return Status::Of(Status::kMoved);
    }
    held = std::move(opened);
    from = held.get();
  }
  (source ? Open(index).src : Open(index).dst) = std::move(held);
  return Status::Ok();
}

Status Walker::TopDown(Side side, std::unique_ptr<FolderHandle>& out) {
  const bool source = side == Side::kSource;
  FolderHandle* const top = source ? context_.root_src.get() : context_.root_dst.get();
  if (top == nullptr || !part_way_) return Status::Of(Status::kMoved);
  std::vector<const WayNode*> nodes;
  for (const WayNode* n = part_way_.get(); n != nullptr && !n->name.empty(); n = n->up.get()) {
    nodes.push_back(n);
  }
  std::unique_ptr<FolderHandle> held;
  FolderHandle* from = top;
  for (std::size_t k = nodes.size(); k-- > 0;) {
    const WayNode& node = *nodes[k];
    if (!(source ? node.has_src : node.has_dst)) return Status::Of(Status::kMoved);
    std::unique_ptr<FolderHandle> opened;
    FolderId id;
    const Status st =
        fs_.OpenChild(*from, node.name, source ? LinkRule::kNever : LinkRule::kOwnOnly, opened);
    if (!st.ok() || !fs_.Identify(*opened, id) || !(id == (source ? node.src : node.dst))) {
      return Status::Of(Status::kMoved);
    }
    held = std::move(opened);
    from = held.get();
  }
  // The part is the whole tree: a handle of its own on the top.
  if (!held && !fs_.Duplicate(*top, held).ok()) return Status::Of(Status::kMoved);
  out = std::move(held);
  return Status::Ok();
}

// A level that cannot be found again (it was replaced while the walk was below it) is
// reported by its own name when it still had subfolders to do; what was made below it
// is told already. The walk goes on with its parent, found again by the way it was
// reached.
void Walker::Abandon(std::size_t index, const Status& why) {
  Level& level = levels_[index];
  if (level.next < level.end) {
    // Its subfolders still to do are not made: a subtree left out.
    Tell(Side::kDestination, index, index, PathView(), why, true);
  }
  Release(index);
  level.next = level.end;
  level.abandoned = true;
}

}  // namespace delver
