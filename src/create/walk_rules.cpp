#include "create/walk_rules.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <unordered_map>

#include "text/case_fold.h"

namespace delver {

WayNode::~WayNode() {
  std::shared_ptr<const WayNode> above = std::move(up);
  // The last owner of the node above takes its own `up` before letting it go, so that
  // its destruction has nothing above it to let go in turn. Nodes are made mutable
  // (make_shared<WayNode>) and shared as const.
  while (above != nullptr && above.use_count() == 1) {
    std::shared_ptr<const WayNode> next = std::move(const_cast<WayNode&>(*above).up);
    above = std::move(next);
  }
}

bool WayDown::Enter(const FolderId& id) {
  if (Find(id) != kNone) return false;
  Append(id);
  Index(size() - 1);
  return true;
}

void WayDown::Leave(const FolderId& id) {
  if (nodes_.empty()) return;
  const std::uint32_t last = size() - 1;
  if (at(last) == id) {
    // The latest of the way heads its chain: no other place was put there since.
    assert(heads_[Bucket(id)] == last + 1);
    heads_[Bucket(id)] = next_.back();
    DropLast();
    return;
  }
  // Not the last one: never so in a walk, which leaves its levels in turn; kept right
  // all the same, at the cost of a new index.
  for (auto k = static_cast<std::uint32_t>(nodes_.size()); k-- > 0;) {
    if (at(Above() + k) == id) {
      std::vector<FolderId> rest;
      for (std::uint32_t j = k + 1; j < nodes_.size(); ++j) rest.push_back(at(Above() + j));
      while (nodes_.size() > k) DropLast();
      for (const FolderId& r : rest) Append(r);
      Rebuild(heads_.size());
      return;
    }
  }
}

void WayDown::Reserve() {
  // On the device before it, so that it starts no change; indexed nowhere, so that
  // nothing is found there.
  Append(FolderId{devices_.empty() ? 0 : devices_.back().second, kNoNode});
}

void WayDown::Pop() {
  if (nodes_.empty()) return;
  const std::uint32_t last = size() - 1;
  if (Holds(last)) return Leave(at(last));
  DropLast();
}

void WayDown::Append(const FolderId& id) {
  const auto own = static_cast<std::uint32_t>(nodes_.size());
  if (devices_.empty() || devices_.back().second != id.device) {
    devices_.emplace_back(own, id.device);
  }
  nodes_.push_back(id.node);
  next_.resize(size(), 0);
}

void WayDown::DropLast() {
  next_.pop_back();
  nodes_.pop_back();
  if (devices_.back().first == nodes_.size()) devices_.pop_back();
}

void WayDown::EnterAll(const WayNode* node) {
  // Only onto an empty way: the places above come first.
  if (!nodes_.empty() || !above_.empty()) return;
  for (const WayNode* n = node; n != nullptr; n = n->up.get()) above_.push_back(n);
  above_.shrink_to_fit();
  std::size_t buckets = 32;
  while (above_.size() * 2 > buckets * kChain) buckets *= 2;
  Rebuild(buckets);
}

std::uint32_t WayDown::Find(const FolderId& id) const {
  if (heads_.empty()) return kNone;
  for (std::uint32_t v = heads_[Bucket(id)]; v != 0; v = next_[v - 1]) {
    if (at(v - 1) == id) return v - 1;
  }
  return kNone;
}

void WayDown::Index(std::uint32_t place) {
  if (std::size_t{size()} > heads_.size() * kChain) {
    Rebuild(std::max<std::size_t>(heads_.size() * 2, 32));
    return;  // the new index holds every place, this one too
  }
  std::uint32_t& head = heads_[Bucket(at(place))];
  next_[place] = head;
  head = place + 1;
}

void WayDown::Rebuild(std::size_t buckets) {
  heads_.assign(buckets, 0);
  next_.assign(size(), 0);
  // In the order they were put there, so that each chain has its latest first.
  for (std::uint32_t place = 0; place < size(); ++place) {
    // A node without an identity on a side has no place there.
    if (!Holds(place)) continue;
    std::uint32_t& head = heads_[Bucket(at(place))];
    next_[place] = head;
    head = place + 1;
  }
}

bool OutOfHandles(const Status& status) {
#ifdef _WIN32
  // ERROR_TOO_MANY_OPEN_FILES, ERROR_NO_SYSTEM_RESOURCES
  if (status.code == Status::kSystem && status.domain == Status::kWin32) {
    return status.error == 4 || status.error == 1450;
  }
#endif
  return status.code == Status::kSystem && status.domain == Status::kErrno &&
         (status.error == EMFILE || status.error == ENFILE);
}

void MarkCaseTwins(SubfolderList& listing) {
  if (listing.size() < 2) return;
  std::unordered_map<PathText, std::size_t> first;
  first.reserve(listing.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const auto [it, added] = first.try_emplace(text::FoldName(listing.name(i)), i);
    if (added) continue;
    listing.MarkCaseTwin(it->second);
    listing.MarkCaseTwin(i);
  }
}

FolderRules::FolderRules(FileSystem& fs, const TreeOptions& options, FolderHandle& root_src)
    : fs_(fs), options_(options), root_src_(root_src) {
  has_root_src_id_ = fs_.Identify(root_src_, root_src_id_);
}

void FolderRules::Make(FolderHandle* dst, FolderHandle* nearest, PathView name, Steps& out) const {
  // In a dry run the creation is only probed, so that the dry run meets what the real
  // run meets; below a folder that is not there yet a name must still be one that the
  // nearest existing folder's file system takes. A list makes nothing.
  if (dst == nullptr) {
    out.made = nearest != nullptr && !options_.list_only ? fs_.ProbeNewChild(*nearest, name)
                                                         : Status::Ok();
  } else if (options_.dry_run) {
    out.made = fs_.ProbeChild(*dst, name);
  } else {
    out.made = fs_.CreateChild(*dst, name);
  }
}

void FolderRules::Read(FolderHandle& src, PathView name, Subfolder::Kind kind, std::size_t depth,
                       SubfolderList& pending, Steps& out) const {
  // Junctions and folder links (Windows) are created by name and never entered: no
  // loop, no way out of the source.
  pending.clear();
  if (kind != Subfolder::kFolder || !Entered(depth)) return;
  out.entering = true;
  out.read = fs_.OpenChild(src, name, LinkRule::kNever, out.src);
  if (!out.read.ok()) return;
  out.identified = fs_.Identify(*out.src, out.src_id);
  out.read = fs_.ReadSubfolders(*out.src, Entered(depth + 1), pending);
  if (out.read.ok() && options_.fold_case) MarkCaseTwins(pending);
}

void FolderRules::Enter(FolderHandle* dst, PathView name, const SubfolderList& pending,
                        Steps& out) const {
  if (!out.entering || !out.read.ok() || pending.empty() || out.made.failed() || dst == nullptr) {
    return;
  }
  if (options_.dry_run && out.made.code != Status::kExists) return;  // nothing to open
  // Made just now or there already: opened where it is, and a link met there (one of
  // the user's own, even one that appeared since) is judged as any other.
  bool through_link = false;
  out.entered = fs_.OpenChild(*dst, name, LinkRule::kOwnOnly, out.dst, &through_link);
  if (!out.entered.ok()) return;
  out.dst_identified = fs_.Identify(*out.dst, out.dst_id);
  // Never in the source, by any route: a link that leads into it is caught here, and a
  // way that reaches it through ordinary folders (a link to one of its ancestors
  // further up) is caught where it enters the source folder itself.
  if ((out.dst_identified && has_root_src_id_ && out.dst_id == root_src_id_) ||
      (through_link && fs_.IsSameOrInsideFolder(*out.dst, root_src_))) {
    out.entered = Status::Of(Status::kIntoSource);
    out.dst.reset();
  }
}

Verdict FolderRules::Judge(const Steps& steps, const SubfolderList& pending, WayDown& way) const {
  Verdict v;
  // Two source folders the destination cannot tell apart: each is a failure of the run,
  // and the walk still goes into the one folder there, so that every subfolder that can
  // exist does.
  if (steps.case_twin) v.Tell(Side::kDestination, Status::Of(Status::kCaseTwin), false);
  if (!steps.entering) {
    v.Tell(Side::kDestination, steps.made, false);
    return v;
  }
  Status read = steps.read;
  if (read.ok() && steps.identified) {
    if (way.Enter(steps.src_id)) {
      v.src_on_way = true;
    } else {
      read = Status::Of(Status::kLoop);  // a mount or the destination that leads back
    }
  }
  auto leave = [&] {
    if (v.src_on_way) way.Leave(steps.src_id);
    v.src_on_way = false;
  };
  if (!read.ok()) {
    leave();
    if (!steps.made.failed()) {
      // The folder itself is made; what lies below it in the source cannot be known.
      v.Tell(Side::kDestination, steps.made, false);
      v.Tell(Side::kSource, read, true);
    } else {
      v.Tell(Side::kDestination, steps.made, true);
    }
    return v;
  }
  if (pending.empty()) {
    leave();
    v.Tell(Side::kDestination, steps.made, false);
    return v;
  }
  // A destination folder that cannot be made or entered is reported once, with its
  // subtree, rather than once for every folder below it.
  const Status& blocked = steps.made.failed() ? steps.made : steps.entered;
  if (blocked.failed()) {
    leave();
    v.Tell(Side::kDestination, blocked, true);
    return v;
  }
  v.Tell(Side::kDestination, steps.made, false);
  v.enter = true;
  if (steps.dst_identified) v.dst_on_way = way.Enter(steps.dst_id);
  return v;
}

}  // namespace delver
