#include "create/walker.h"

#include <algorithm>
#include <cassert>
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
      sep_(context.separator),
      lease_(context.budget.Lease()) {}

Walker::~Walker() {
  for (std::size_t i = levels_.size(); i-- > 0;) Release(i);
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
  root_.src = std::move(part.src);
  root_.dst = std::move(part.dst);
  last_dst_ = root_.dst ? 0 : kNoLevel;
  part_nearest_ = std::move(part.nearest);
  pending_ = std::move(part.names);
  root.end = static_cast<std::uint32_t>(pending_.size());
  root_length_ = relative_.size();
  root_lease_ = std::move(part.lease);
  root_lease_.MoveTo(lease_, kStepHandles);
  if (rules_.options().filter != nullptr) FilterState(0) = FilterStateOf(nodes);
  nodes_.push_back(part.way);
  part_way_ = part.way;
  {
    sync::LockGuard lock(place_.mutex);
    place_.relative = &relative_;
    place_.active = true;
  }
  // Parts given from the part's own folder share its debt too.
  root.owes = part.debt != nullptr;
  if (part.debt) debts_.emplace_back(0, std::move(part.debt));
  Loop();
  // A stop leaves levels open: what they gave is told all the same, deepest first.
  for (std::size_t i = top_ + 1; i-- > 0;) Hand(i);
  // The part's own folder: this walker's share of its debt, done when nothing is left.
  if (DebtOf(0) != nullptr) DropShare(0, top_ == 0 && root.next == root.end);
}

void Walker::Loop() {
  for (;;) {
    if (pool_ != nullptr && pool_->Wanted(place_)) Give();
    Level& level = levels_[top_];
    if (level.next == level.end) {
      if (top_ == 0) break;
      Pop();
      continue;
    }
    if (stopping_()) break;
    // The name is a view into the list of names to do, which stays as it is until the
    // walk goes into the child (Push adds to the list only once it is done with it).
    const std::size_t i = level.next++;
    Child(top_, pending_.name(i), pending_.kind(i), pending_.case_twin(i));
  }
}

void Walker::AddName(PathView name) {
  sync::LockGuard lock(place_.mutex);
  if (!relative_.empty()) relative_ += sep_;
  relative_ += name;
  ++named_;
  place_.name = {};
}

void Walker::DropName() {
  const std::size_t start = NameStart(named_);
  sync::LockGuard lock(place_.mutex);
  // With the separator before it, unless it is the first name of the text.
  relative_.resize(start > 0 ? start - 1 : 0);
  --named_;
  place_.name = {};
}

std::size_t Walker::NameStart(std::size_t index) const {
  const PathView text(relative_);
  std::size_t end = text.size();
  for (std::size_t d = named_;; --d) {
    const std::size_t sep = end == 0 ? PathView::npos : text.substr(0, end).rfind(sep_);
    // The first name below the part's own folder follows its text's separator, or
    // begins the text when that is empty.
    const bool first = sep == PathView::npos || sep < root_length_;
    if (d <= index || first) return first ? (root_length_ > 0 ? root_length_ + 1 : 0) : sep + 1;
    end = sep;
  }
}

PathView Walker::TextOf(std::size_t index) const {
  if (index >= named_) return relative_;
  const std::size_t start = NameStart(index + 1);
  return PathView(relative_).substr(0, start > 0 ? start - 1 : 0);
}

void Walker::Tell(Side side, std::size_t parent, std::size_t depth, PathView name,
                  const Status& status, bool left_out) {
  if (!context_.failure_paths_only || !IsFailure(status, left_out)) {
    return outcomes_.Add(side, depth, name, status, left_out);
  }
  PathText path(TextOf(parent));
  if (!path.empty() && !name.empty()) path += sep_;
  path += name;
  outcomes_.Add(side, depth, path, status, left_out);
}

PathView Walker::NextName(std::size_t& at) const {
  const PathView text(relative_);
  if (at >= text.size()) return PathView();
  const std::size_t end = std::min(text.find(sep_, at), text.size());
  const PathView name = text.substr(at, end - at);
  at = end + 1;
  return name;
}

void Walker::Child(std::size_t parent, PathView name, Subfolder::Kind kind, bool case_twin) {
  const std::size_t depth = parent + 1;
  const TreeOptions& options = rules_.options();
  TreeFilter::State filter_state = 0;
  if (options.filter != nullptr) {
    filter_state = options.filter->Enter(FilterState(parent), name);
    if (filter_state == TreeFilter::kLeftOut) return outcomes_.AddExcluded();
  }
  {
    sync::LockGuard lock(place_.mutex);
    place_.name = name;
  }
  if (depth == levels_.size()) levels_.emplace_back();
  if (options.filter != nullptr) FilterState(depth) = filter_state;
  FolderHandle* const src = SrcOf(parent);
  FolderHandle* const dst = DstOf(parent);
  Steps steps;
  steps.case_twin = case_twin;
  rules_.Make(dst, dst != nullptr ? nullptr : NearestOf(parent), name, steps);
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
    rules_.Read(*src, name, kind, depth0_ + depth, listing_, steps);
    if (OutOfHandles(steps.read) && SuspendOldest()) continue;
    if (!OutOfHandles(steps.read)) {
      do {
        steps.entered = Status::Ok();
        steps.dst_identified = false;
        steps.dst.reset();
        rules_.Enter(dst, name, listing_, steps);
      } while (OutOfHandles(steps.entered) && SuspendOldest());
      if (!OutOfHandles(steps.entered)) break;
    }
    if (!MayWait(waits)) break;
    steps.src.reset();
    steps.dst.reset();
    sync::SleepFor(kRoomWait);
  }
  const Verdict verdict = rules_.Judge(steps, listing_, way_);
  for (int k = 0; k < verdict.count; ++k) {
    const Told& told = verdict.told[k];
    Tell(told.side, parent, depth, name, told.status, told.left_out);
  }
  if (verdict.enter) return Push(depth, name, steps, verdict);
  listing_.Release(kKeptBytes);
  // Nothing to make inside it: what it owes is settled now.
  if (context_.Owes(steps.made))
    Owed(parent, depth, name, steps.identified ? &steps.src_id : nullptr);
}

void Walker::Push(std::size_t depth, PathView name, Steps& steps, const Verdict& verdict) {
  Level& next = levels_[depth];
  // Room in the budget for the new level's handles, made below by letting older levels
  // go.
  const long wanted = (steps.src ? 1 : 0) + (steps.dst ? 1 : 0);
  if (steps.dst) last_dst_ = depth;
  open_.push_back(Handles{std::move(steps.src), std::move(steps.dst)});
  // Its identities were put on the way by the verdict, the destination's last; one
  // that was there already is found where it is. Its two places are the source's and
  // the destination's, kept empty where there is nothing to put.
  next.dst_found = false;
  if (!verdict.dst_on_way && steps.dst_identified) {
    const std::uint32_t found = way_.Find(steps.dst_id);
    next.dst_found = found != WayDown::kNone;
    if (next.dst_found) dst_found_.emplace_back(static_cast<std::uint32_t>(depth), found);
  }
  if (!verdict.src_on_way) {
    if (verdict.dst_on_way) {
      way_.Leave(steps.dst_id);
      way_.Reserve();
      way_.Enter(steps.dst_id);
    } else {
      way_.Reserve();
    }
  }
  if (!verdict.dst_on_way) way_.Reserve();
  next.placed = true;
  places_ = depth;
  next.src_on_way = verdict.src_on_way;
  next.dst_on_way = verdict.dst_on_way;
  next.owes = context_.Owes(steps.made);
  next.src_suspended = false;
  next.dst_suspended = false;
  next.abandoned = false;
  next.last_holder_known = false;
  AddName(name);
  // Its subfolders go after its parent's, now that `name` (a view into them) is used.
  // A parent with nothing left to do (a chain's level) keeps none of its names: they
  // are in the path text already.
  Level& parent = levels_[depth - 1];
  if (parent.next == parent.end && parent.end == pending_.size()) {
    pending_.Truncate(parent.first);
    parent.next = parent.end = parent.first;
  }
  next.first = static_cast<std::uint32_t>(pending_.size());
  for (std::size_t j = 0; j < listing_.size(); ++j) pending_.AddCopyOf(listing_, j);
  next.next = next.first;
  next.end = static_cast<std::uint32_t>(pending_.size());
  listing_.Release(kKeptBytes);
  top_ = depth;
  give_scan_ = std::min(give_scan_, depth);
  // No more than its share of the levels once the budget runs short (less than a share
  // left): past that the oldest let go while there is still room, which is kept for the
  // other walkers and the parts given to them.
  // The step into a subfolder counts among them: it is open beside the levels for a
  // moment, and every walker's at once.
  const std::size_t share = context_.level_share;
  auto open_levels = [this] { return top_ + 1 - oldest_open_ + (root_.src || root_.dst ? 1 : 0); };
  while (share != 0 && open_levels() + 1 > share &&
         context_.budget.Free() < static_cast<long>(2 * share) && SuspendOldest()) {
  }
  next.leased = static_cast<std::uint8_t>(wanted);
  while (!lease_.TryGrow(wanted)) {
    if (!SuspendOldest()) {
      // A walker always keeps the level it works in.
      lease_.Grow(wanted);
      break;
    }
  }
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
    open_.emplace_front();
    if (p == last_dst_) open_.front().dst = std::move(kept_dst_);
    oldest_open_ = p;
    resumed = Resume(p);
  } else if (p == 0 && RootLetGo()) {
    resumed = Resume(p);
  }
  Level& level = levels_[done];
  Hand(done);
  // Settled after every subfolder is made, and after the parts given from it are
  // noted, where the walk alone settles it.
  if (DebtOf(done) != nullptr) {
    DropShare(done, !level.abandoned);
  } else if (level.owes && resumed.ok() && !level.abandoned) {
    const std::optional<FolderId> id = IdOf(done, Side::kSource);
    Owed(p, done, NameOf(done), id ? &*id : nullptr);
  }
  Release(done);
  open_.pop_back();
  if (last_dst_ == done) last_dst_ = p;
  DropName();
  // Its names go; after a wide folder the list gives its memory back too.
  pending_.Truncate(level.first);
  pending_.Trim(kKeptBytes);
  top_ = p;
  give_scan_ = std::min(give_scan_, p);
  if (!resumed.ok()) Abandon(p, resumed);
}

void Walker::Release(std::size_t index) {
  Level& level = levels_[index];
  // Off the way, the last level's places first.
  if (level.placed) {
    assert(index == places_);
    way_.Pop();
    way_.Pop();
    level.placed = false;
    places_ = index - 1;
  }
  level.src_on_way = false;
  level.dst_on_way = false;
  level.dst_found = false;
  while (!dst_found_.empty() && dst_found_.back().first >= index) dst_found_.pop_back();
  if (index == 0 || (index >= oldest_open_ && index - oldest_open_ < open_.size())) {
    Handles& held = Open(index);
    held.src.reset();
    held.dst.reset();
  }
  if (index == last_dst_) kept_dst_.reset();
  level.src_suspended = false;
  level.dst_suspended = false;
  if (index == 0) {
    root_lease_.Reset();
  } else {
    lease_.Shrink(level.leased);
  }
  level.leased = 0;
  if (nodes_.size() > index) nodes_.resize(index);
  while (!debts_.empty() && debts_.back().first >= index) debts_.pop_back();
}

Walker::Handles& Walker::Open(std::size_t index) {
  return index == 0 ? root_ : open_[index - oldest_open_];
}

FolderHandle* Walker::SrcOf(std::size_t index) {
  if (index != 0 && (index < oldest_open_ || index - oldest_open_ >= open_.size())) {
    return nullptr;
  }
  return Open(index).src.get();
}

FolderHandle* Walker::DstOf(std::size_t index) {
  if (index != 0 && (index < oldest_open_ || index - oldest_open_ >= open_.size())) {
    return index == last_dst_ ? kept_dst_.get() : nullptr;
  }
  return Open(index).dst.get();
}

FolderHandle* Walker::NearestOf(std::size_t index) {
  if (last_dst_ == kNoLevel || last_dst_ >= index) return part_nearest_.get();
  return DstOf(last_dst_);
}

std::optional<FolderId> Walker::IdOf(std::size_t index, Side side) const {
  const Level& level = levels_[index];
  if (side == Side::kSource) {
    if (!level.src_on_way || !level.placed) return std::nullopt;
    return way_.at(Place(index, side));
  }
  if (level.dst_on_way && level.placed) return way_.at(Place(index, side));
  if (!level.dst_found) return std::nullopt;
  // A level has one at most.
  for (const auto& [level_index, place] : dst_found_) {
    if (level_index == index) return way_.at(place);
  }
  return std::nullopt;
}

TreeFilter::State& Walker::FilterState(std::size_t index) {
  if (filter_states_.size() <= index) filter_states_.resize(index + 1, 0);
  return filter_states_[index];
}

std::shared_ptr<FolderDebt>* Walker::DebtOf(std::size_t index) {
  for (auto it = debts_.rbegin(); it != debts_.rend() && it->first >= index; ++it) {
    if (it->first == index) return it->second ? &it->second : nullptr;
  }
  return nullptr;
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

}  // namespace delver
