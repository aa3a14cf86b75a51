// The walker's side of sharing: handing the rest of a folder to an idle walker, noting
// where the given parts are told, the shared way down they hold, and what a folder
// owes after its subfolders, jointly with the parts given from it.
#include <limits>

#include "create/walker.h"

namespace delver {

void Walker::Owed(std::size_t parent, std::size_t depth, PathView name, const FolderId* expected) {
  FolderHandle* src = SrcOf(parent);
  FolderHandle* dst = DstOf(parent);
  if (src == nullptr || dst == nullptr) return;
  const Status st = context_.SettleFolder(*src, *dst, name, expected);
  if (!st.ok()) Tell(Side::kDestination, parent, depth, name, st, false);
}

void Walker::DropShare(std::size_t index, bool complete) {
  std::shared_ptr<FolderDebt> debt = std::move(*DebtOf(index));
  debt->DropShare(fs_, rules_.options(), complete);
  // The part's own folder is told by the walker that gave the part.
  if (index > 0) outcomes_.AddSettled(std::move(debt), index);
}

bool Walker::ShareDebt(std::size_t index) {
  Level& level = levels_[index];
  if (!level.owes || DebtOf(index) != nullptr) return true;
  // Settled in the folder's parent: its handles are kept for the last share.
  if (index == 0 || index < oldest_open_) return false;
  HandleLease lease = context_.budget.Lease();
  if (!lease.TryGrow(2)) return false;
  FolderHandle* parent_src = SrcOf(index - 1);
  FolderHandle* parent_dst = DstOf(index - 1);
  std::unique_ptr<FolderHandle> src;
  std::unique_ptr<FolderHandle> dst;
  if (parent_src == nullptr || parent_dst == nullptr || !fs_.Duplicate(*parent_src, src).ok() ||
      !fs_.Duplicate(*parent_dst, dst).ok()) {
    return false;
  }
  auto debt = std::make_shared<FolderDebt>(std::move(src), std::move(dst), std::move(lease),
                                           NameOf(index), TextOf(index));
  if (const std::optional<FolderId> id = IdOf(index, Side::kSource)) debt->Expect(*id);
  debts_.emplace_back(static_cast<std::uint32_t>(index), std::move(debt));
  return true;
}

std::shared_ptr<const WayNode> Walker::Node(std::size_t index) {
  // The part's own folder always has one; the levels below it get theirs when a part
  // is first given at or below them.
  if (nodes_.size() > index) return nodes_[index];
  std::size_t at = NameStart(nodes_.size());
  for (std::size_t k = nodes_.size(); k <= index; ++k) {
    const Level& level = levels_[k];
    auto node = std::make_shared<WayNode>();
    node->up = nodes_[k - 1];
    node->name.assign(NextName(at));
    if (const std::optional<FolderId> id = IdOf(k, Side::kSource)) node->src = *id;
    node->has_src = level.src_on_way;
    if (const std::optional<FolderId> id = IdOf(k, Side::kDestination)) node->dst = *id;
    node->has_dst = level.dst_on_way;
    nodes_.push_back(std::move(node));
  }
  return nodes_[index];
}

void Walker::Give() {
  // Asked before every folder while a walker is idle, so each level is looked at once
  // until it changes: a level with nothing worth giving stays so as the walk goes on
  // in it (what is left only shrinks). Levels let go for now are passed over; they are
  // looked at again when the walk is back in them.
  for (; give_scan_ <= top_; ++give_scan_) {
    const std::size_t i = give_scan_;
    if (i != 0 && i < oldest_open_) continue;
    Level& level = levels_[i];
    const std::size_t count = level.end;
    if (level.abandoned || level.next >= count) continue;
    // The later half of what is left, so that giver and taker stay about even and
    // parts stay few; the last one only from a level the walker is below (it keeps the
    // folder it is in).
    const std::size_t left = count - level.next;
    if (left == 1 && i == top_) return;
    const std::size_t from = level.next + left / 2;
    // Only a part with a folder that may have subfolders of its own: creations in one
    // folder wait for each other (the file system takes them one at a time), so
    // walkers gain only where they make folders in different places.
    if (!level.last_holder_known) {
      level.last_holder = static_cast<std::uint32_t>(count);
      for (std::size_t j = count; j-- > level.next;) {
        if (rules_.MayHold(pending_.kind(j), depth0_ + i + 1)) {
          level.last_holder = static_cast<std::uint32_t>(j);
          break;
        }
      }
      level.last_holder_known = true;
    }
    if (level.last_holder == count || level.last_holder < from) continue;
    // The part's own folder, let go while the walk is below it, is taken up again to
    // give from (it is where most of the work to hand over is), where its child is open
    // to find it through: from the top of the walk, a deep part would cost a call a
    // level for each part given.
    const bool take_up = i == 0 && RootLetGo();
    if (take_up && oldest_open_ > 1) continue;
    // The part's slots (its folder on both sides and its walker's step) come first, and
    // with them those of a folder taken up again to give from: without room for the
    // part, that folder would be held for nothing. Out of descriptors, the walker keeps
    // its work.
    constexpr long kMostHandles = 2 + kStepHandles;
    HandleLease lease = context_.budget.Lease();
    if (!lease.TryGrow(kMostHandles + (take_up ? 2 : 0))) return;
    if (take_up) {
      // Its own slots, as Resume takes them.
      lease.Shrink(2);
      if (!Resume(0).ok()) continue;
    }
    FolderHandle* const src = SrcOf(i);
    FolderHandle* const dst = DstOf(i);
    FolderHandle* const nearest = dst == nullptr ? NearestOf(i) : nullptr;
    lease.Shrink(dst != nullptr || nearest != nullptr ? 0 : 1);
    // A folder that owes something is given only where its parent's handles can be
    // kept for whoever finishes it last.
    if (!ShareDebt(i)) continue;
    auto part = std::make_unique<Part>();
    part->lease = std::move(lease);
    if (src == nullptr || !fs_.Duplicate(*src, part->src).ok() ||
        (dst != nullptr && !fs_.Duplicate(*dst, part->dst).ok()) ||
        (nearest != nullptr && !fs_.Duplicate(*nearest, part->nearest).ok())) {
      return;
    }
    for (std::size_t j = from; j < count; ++j) {
      part->names.AddCopyOf(pending_, j);
    }
    part->depth = depth0_ + i;
    part->way = Node(i);
    // Told when the giver leaves this level: after parts given from deeper levels, and
    // before those given here earlier (each the rest of what the level had then).
    if (std::shared_ptr<FolderDebt>* debt = DebtOf(i)) {
      (*debt)->AddShare();
      part->debt = *debt;
    }
    part->position = position_;
    part->position.push_back(
        (std::uint64_t{std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(i)}
         << 32) |
        static_cast<std::uint32_t>(from - level.first));
    std::uint64_t number = 0;
    if (!pool_->Give(part, number, &place_)) {
      // Not given after all: the share goes with the part, and counts as done.
      if (part->debt) part->debt->DropShare(fs_, rules_.options(), true);
      return;
    }
    level.end = static_cast<std::uint32_t>(from);
    level.last_holder_known = false;
    given_.emplace_back(static_cast<std::uint32_t>(i), number);
    return;
  }
}

void Walker::Hand(std::size_t index) {
  // Few: the parts of the levels the walker is in.
  std::size_t kept = 0;
  for (std::size_t k = given_.size(); k-- > 0;) {
    if (given_[k].first == index) outcomes_.AddPart(given_[k].second, index);
  }
  for (const auto& g : given_) {
    if (g.first != index) given_[kept++] = g;
  }
  given_.resize(kept);
}

}  // namespace delver
