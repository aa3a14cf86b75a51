#include "create/walker.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace delver {

namespace {

// A level whose listing took more than this gives its memory back when it is done.
constexpr std::size_t kKeptBytes = std::size_t{64} * 1024;
// How long a walker with no level to let go waits for a handle, in all, before the step
// fails: the other walkers' handles are open for a moment only. Once one such wait has
// been in vain, no walker of the walk waits again.
constexpr int kRoomWaits = 1000;
constexpr auto kRoomWait = std::chrono::milliseconds(1);

}  // namespace

Walker::Walker(WalkContext& context, PartPool* pool, Outcomes& outcomes, WalkerPlace& place,
               std::function<bool()> stopping)
    : context_(context),
      fs_(context.fs),
      rules_(context.rules),
      pool_(pool != nullptr && outcomes.CanGive() ? pool : nullptr),
      outcomes_(outcomes),
      place_(place),
      stopping_(std::move(stopping)),
      sep_(context.separator) {}

Walker::~Walker() {
  for (Level& level : levels_) Release(level);
  sync::LockGuard lock(place_.mutex);
  place_.active = false;
  place_.relative = nullptr;
  place_.name = {};
}

void Walker::Run(Part& part) {
  depth0_ = part.depth;
  position_ = part.position;
  way_.EnterAll(part.way.get());
  // The part's folder relative to the top, from the names on its way down.
  std::vector<const WayNode*> nodes;
  for (const WayNode* n = part.way.get(); n != nullptr; n = n->up.get()) nodes.push_back(n);
  for (std::size_t k = nodes.size(); k-- > 0;) {
    if (nodes[k]->name.empty()) continue;
    if (!relative_.empty()) relative_ += sep_;
    relative_ += nodes[k]->name;
  }
  levels_.emplace_back();
  Level& root = levels_.front();
  root.src = std::move(part.src);
  root.dst = std::move(part.dst);
  part_nearest_ = std::move(part.nearest);
  root.nearest = root.dst ? nullptr : part_nearest_.get();
  root.pending = std::move(part.names);
  root.rel_len = static_cast<std::uint32_t>(relative_.size());
  root.lease = std::move(part.lease);
  root.filter_state = FilterStateOf(nodes);
  root.node = part.way;
  {
    sync::LockGuard lock(place_.mutex);
    place_.relative = &relative_;
    place_.active = true;
  }
  // Parts given from the part's own folder share its debt too.
  root.debt = std::move(part.debt);
  root.owes = root.debt != nullptr;
  Loop();
  // A stop leaves levels open: what they gave is told all the same, deepest first.
  for (std::size_t i = top_ + 1; i-- > 0;) Hand(i);
  // The part's own folder: this walker's share of its debt, done when nothing is left.
  if (root.debt) DropShare(0, top_ == 0 && root.next == root.pending.size());
}

void Walker::Loop() {
  for (;;) {
    if (pool_ != nullptr && pool_->Wanted()) Give();
    Level& level = levels_[top_];
    if (level.next == level.pending.size()) {
      if (top_ == 0) break;
      Pop();
      continue;
    }
    if (stopping_()) break;
    // The name is a view into this level's list, which stays as it is while its child
    // is visited: a new level is another list, and the deque never moves a level.
    const std::size_t i = level.next++;
    Child(top_, level.pending.name(i), level.pending.kind(i), level.pending.case_twin(i));
  }
}

void Walker::SetRelative(std::size_t length, PathView name) {
  sync::LockGuard lock(place_.mutex);
  relative_.resize(length);
  if (!name.empty()) {
    if (!relative_.empty()) relative_ += sep_;
    relative_ += name;
  }
  place_.name = {};
}

void Walker::Child(std::size_t parent, PathView name, Subfolder::Kind kind, bool case_twin) {
  const std::size_t depth = parent + 1;
  const TreeOptions& options = rules_.options();
  TreeFilter::State filter_state = 0;
  if (options.filter != nullptr) {
    filter_state = options.filter->Enter(levels_[parent].filter_state, name);
    if (filter_state == TreeFilter::kLeftOut) return outcomes_.AddExcluded();
  }
  {
    sync::LockGuard lock(place_.mutex);
    place_.name = name;
  }
  if (depth == levels_.size()) levels_.emplace_back();
  Level& level = levels_[parent];
  Level& next = levels_[depth];
  next.filter_state = filter_state;
  Steps steps;
  steps.case_twin = case_twin;
  rules_.Make(level.dst.get(), level.nearest, name, steps);
  if (steps.made.code == Status::kOk) context_.made.fetch_add(1, std::memory_order_relaxed);
  // "Too many open files" met all the same (another part of the process holds more than
  // it did when the budget was made, or the other walkers' steps are open just then):
  // the least recently used level lets go, and the step is tried again. A walker with no
  // level to let go waits for another walker to close one, holding none of the step's
  // handles meanwhile (were they all to hold theirs, none would ever get one).
  int waits = 0;
  for (;;) {
    steps.read = Status::Ok();
    steps.entering = false;
    steps.identified = false;
    steps.src.reset();
    steps.entered = Status::Ok();
    steps.dst_identified = false;
    steps.dst.reset();
    rules_.Read(*level.src, name, kind, depth0_ + depth, next.pending, steps);
    if (OutOfHandles(steps.read) && SuspendOldest()) continue;
    if (!OutOfHandles(steps.read)) {
      do {
        steps.entered = Status::Ok();
        steps.dst_identified = false;
        steps.dst.reset();
        rules_.Enter(level.dst.get(), name, next.pending, steps);
      } while (OutOfHandles(steps.entered) && SuspendOldest());
      if (!OutOfHandles(steps.entered)) break;
    }
    if (!MayWait(waits)) break;
    steps.src.reset();
    steps.dst.reset();
    sync::SleepFor(kRoomWait);
  }
  const Verdict verdict = rules_.Judge(steps, next.pending, way_);
  for (int k = 0; k < verdict.count; ++k) {
    const Told& told = verdict.told[k];
    outcomes_.Add(told.side, depth, name, told.status, told.left_out);
  }
  if (verdict.enter) return Push(depth, name, steps, verdict);
  next.pending.Release(kKeptBytes);
  // Nothing to make inside it: what it owes is settled now.
  if (context_.Owes(steps.made))
    Owed(parent, depth, name, steps.identified ? &steps.src_id : nullptr);
}

void Walker::Push(std::size_t depth, PathView name, Steps& steps, const Verdict& verdict) {
  Level& next = levels_[depth];
  const Level& parent = levels_[depth - 1];
  next.src = std::move(steps.src);
  next.dst = std::move(steps.dst);
  next.nearest = next.dst ? nullptr : (parent.dst ? parent.dst.get() : parent.nearest);
  next.next = 0;
  next.src_id = steps.src_id;
  next.has_src_id = steps.identified;
  next.dst_id = steps.dst_id;
  next.has_dst_id = steps.dst_identified;
  next.src_on_way = verdict.src_on_way;
  next.dst_on_way = verdict.dst_on_way;
  next.owes = context_.Owes(steps.made);
  next.src_suspended = false;
  next.dst_suspended = false;
  next.abandoned = false;
  next.node.reset();
  next.last_holder_known = false;
  SetRelative(relative_.size(), name);
  next.rel_len = static_cast<std::uint32_t>(relative_.size());
  top_ = depth;
  give_scan_ = std::min(give_scan_, depth);
  // No more than its share of the levels once the budget runs short (less than a share
  // left): past that the oldest let go while there is still room, which is kept for the
  // other walkers and the parts given to them.
  const std::size_t share = context_.level_share;
  while (share != 0 && top_ + 2 > share + oldest_open_ &&
         context_.budget.Free() < static_cast<long>(2 * share) && SuspendOldest()) {
  }
  // Room in the budget for the new level's handles, made by letting older levels go.
  const long wanted = (next.src ? 1 : 0) + (next.dst ? 1 : 0);
  next.lease = context_.budget.Lease();
  while (!next.lease.TryGrow(wanted)) {
    if (!SuspendOldest()) {
      // A walker always keeps the level it works in.
      next.lease.Grow(wanted);
      break;
    }
  }
}

bool Walker::SuspendOldest() {
  // Found again through its child's parent: only a level whose child is open.
  if (oldest_open_ >= top_) return false;
  Level& old = levels_[oldest_open_];
  if (old.src && !old.abandoned) {
    fs_.Suspend(*old.src);
    old.src_suspended = true;
    old.lease.Shrink(1);
  }
  // A destination folder is found again through its child's; in a dry run that child
  // may not exist, and then the folder stays open (one level at most).
  if (old.dst && !old.abandoned && levels_[oldest_open_ + 1].dst) {
    fs_.Suspend(*old.dst);
    old.dst_suspended = true;
    old.lease.Shrink(1);
  }
  ++oldest_open_;
  return true;
}

bool Walker::MayWait(int& waits) {
  if (context_.no_room.load(std::memory_order_relaxed) || stopping_()) return false;
  if (waits >= kRoomWaits) {
    context_.no_room.store(true, std::memory_order_relaxed);
    return false;
  }
  ++waits;
  return true;
}

bool Walker::MakeRoom(int& waits) {
  if (SuspendOldest()) return true;
  if (!MayWait(waits)) return false;
  sync::SleepFor(kRoomWait);
  return true;
}

void Walker::Pop() {
  const std::size_t done = top_;
  const std::size_t p = done - 1;
  Status resumed = Status::Ok();
  if (p >= 1 && p < oldest_open_) {
    resumed = Resume(p);
    oldest_open_ = p;
  }
  Level& level = levels_[done];
  Hand(done);
  // Settled after every subfolder is made, and after the parts given from it are
  // noted, where the walk alone settles it.
  if (level.debt) {
    DropShare(done, !level.abandoned);
  } else if (level.owes && resumed.ok() && !level.abandoned) {
    Owed(p, done, NameOf(done), level.has_src_id ? &level.src_id : nullptr);
  }
  Release(level);
  level.pending.Release(kKeptBytes);
  SetRelative(levels_[p].rel_len, PathView());
  top_ = p;
  give_scan_ = std::min(give_scan_, p);
  if (!resumed.ok()) Abandon(p, resumed);
}

Status Walker::Resume(std::size_t index) {
  Level& level = levels_[index];
  Level& child = levels_[index + 1];
  Status resumed = Status::Ok();
  // Out of handles is no sign of a folder moved: tried again once there is room.
  int waits = 0;
  if (level.src_suspended) {
    do {
      resumed = child.src && !child.abandoned ? fs_.Resume(*level.src, *child.src)
                                              : Status::Of(Status::kMoved);
    } while (OutOfHandles(resumed) && MakeRoom(waits));
    if (!resumed.ok()) resumed = Reopen(index, Side::kSource);
    if (resumed.ok()) {
      level.src_suspended = false;
      level.lease.Grow(1);
    }
  }
  if (resumed.ok() && level.dst_suspended) {
    do {
      resumed = child.dst && !child.abandoned ? fs_.Resume(*level.dst, *child.dst)
                                              : Status::Of(Status::kMoved);
    } while (OutOfHandles(resumed) && MakeRoom(waits));
    if (!resumed.ok()) resumed = Reopen(index, Side::kDestination);
    if (resumed.ok()) {
      level.dst_suspended = false;
      level.lease.Grow(1);
    }
  }
  return resumed;
}

Status Walker::Reopen(std::size_t index, Side side) {
  const bool source = side == Side::kSource;
  FolderHandle* from = source ? levels_[0].src.get() : levels_[0].dst.get();
  if (from == nullptr) return Status::Of(Status::kMoved);
  std::unique_ptr<FolderHandle> held;
  for (std::size_t k = 1; k <= index; ++k) {
    const Level& level = levels_[k];
    std::unique_ptr<FolderHandle> opened;
    const Status st =
        fs_.OpenChild(*from, NameOf(k), source ? LinkRule::kNever : LinkRule::kOwnOnly, opened);
    FolderId id;
    const bool known = source ? level.has_src_id : level.has_dst_id;
    if (!st.ok() || !known || !fs_.Identify(*opened, id) ||
        !(id == (source ? level.src_id : level.dst_id))) {
      return Status::Of(Status::kMoved);
    }
    held = std::move(opened);
    from = held.get();
  }
  (source ? levels_[index].src : levels_[index].dst) = std::move(held);
  return Status::Ok();
}

// A level that cannot be found again (it was replaced while the walk was below it) is
// reported by its own name when it still had subfolders to do; what was made below it
// is told already. The walk goes on with its parent, found again by the way it was
// reached.
void Walker::Abandon(std::size_t index, const Status& why) {
  Level& level = levels_[index];
  if (level.next < level.pending.size()) {
    outcomes_.Add(Side::kDestination, index, PathView(), why, false);
  }
  Release(level);
  level.next = static_cast<std::uint32_t>(level.pending.size());
  level.abandoned = true;
}

void Walker::Release(Level& level) {
  if (level.src_on_way && level.has_src_id) way_.Leave(level.src_id);
  if (level.dst_on_way && level.has_dst_id) way_.Leave(level.dst_id);
  level.src_on_way = false;
  level.dst_on_way = false;
  level.src.reset();
  level.dst.reset();
  level.src_suspended = false;
  level.dst_suspended = false;
  level.lease.Reset();
  level.node.reset();
  level.debt.reset();
  level.next = 0;
}

TreeFilter::State Walker::FilterStateOf(const std::vector<const WayNode*>& nodes) const {
  // A part's folder was entered by the walker that gave it: its state is found again
  // from the top by its names, once for the part.
  const TreeFilter* filter = rules_.options().filter;
  if (filter == nullptr) return 0;
  TreeFilter::State state = filter->Top();
  for (std::size_t k = nodes.size(); k-- > 0;) {
    if (!nodes[k]->name.empty()) state = filter->Enter(state, nodes[k]->name);
  }
  return state;
}

PathView Walker::NameOf(std::size_t index) const {
  const std::size_t end = levels_[index].rel_len;
  std::size_t begin = levels_[index - 1].rel_len;
  if (begin > 0) ++begin;  // the separator before the name
  return PathView(relative_).substr(begin, end - begin);
}

}  // namespace delver
