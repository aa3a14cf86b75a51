// The tree walk as an explicit stack of levels, so that a deep tree costs memory for
// names only, never the call stack. Each level holds its open source and destination
// folders, the subfolder names still to do, and the lengths of the two path texts at
// that level: the texts grow by one name on the way down and are cut back on the way
// up, so that reporting a path never walks the tree. Only the most recent levels keep
// their folders open (as many as the file system's budget allows); older ones are let
// go and taken up again on the way back. The identities of the folders on the way
// down are kept, so that no folder is entered twice on one way down.
#include "create/copy_tree.h"

#include <cerrno>
#include <deque>
#include <unordered_map>
#include <utility>

namespace delver {

namespace {

// A level whose listing took more than this gives its memory back when it is done.
constexpr std::size_t kKeptBytes = 64 * 1024;

struct Level {
  std::unique_ptr<FolderHandle> src;
  // Absent only in a dry run, below a folder that is not there yet.
  std::unique_ptr<FolderHandle> dst;
  SubfolderList pending;
  std::size_t next = 0;
  std::size_t src_len = 0;
  std::size_t dst_len = 0;
  bool src_suspended = false;
  bool dst_suspended = false;
  // Identities this level added to the way down, to be taken off when it is done.
  FolderId src_id;
  FolderId dst_id;
  bool has_src_id = false;
  bool has_dst_id = false;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    return std::hash<std::uint64_t>()(id.node * 0x9E3779B97F4A7C15ULL ^ id.device);
  }
};

PathView TrimTrailing(PathView text, PathChar sep) {
  while (!text.empty() && text.back() == sep) text.remove_suffix(1);
  return text;
}

class Walk {
 public:
  Walk(FileSystem& fs, const TreeOptions& options, Report& report, CreationSink* sink)
      : fs_(fs),
        options_(options),
        report_(report),
        sink_(sink),
        sep_(Separator(fs.style())),
        open_levels_(fs.OpenLevelBudget() > 0 ? fs.OpenLevelBudget() : 1) {}

  void Run(TreeEnds ends);

 private:
  // Whether the folders created at `depth` (the source's own subfolders are at 1) are
  // entered, so that their subfolders are created too.
  bool Entered(std::size_t depth) const {
    return options_.max_depth == 0 || depth < options_.max_depth;
  }
  bool DestinationInsideSource(PathView destination, Level& root);
  void Visit(std::size_t parent_index, PathView name, Subfolder::Kind kind);
  void Push(std::size_t index);
  void Pop();
  void Abandon(std::size_t index, const Status& why);
  void Release(Level& level);
  // Puts a folder's identity on the way down; false when it is there already.
  bool Enter(FolderHandle& folder, FolderId& id, bool& has_id);
  void Leave(const FolderId& id, bool& has_id);
  void LeftOut(PathView path, const Status& why) {
    RecordFailure(report_, sink_, path, why, true);
  }
  void Refuse() { report_.tree_refused = true; }

  FileSystem& fs_;
  const TreeOptions& options_;
  Report& report_;
  CreationSink* sink_;
  const PathChar sep_;
  const std::size_t open_levels_;
  // A deque keeps references to its levels valid while it grows.
  std::deque<Level> levels_;
  std::size_t top_ = 0;
  // Levels from here to the top are open; those below it (but never the root) are
  // suspended.
  std::size_t oldest_open_ = 1;
  PathText src_path_;
  PathText dst_path_;
  // The folders on the way down, source and destination alike, with how often each is
  // there (a link of the user's own in the destination may lead back up).
  std::unordered_map<FolderId, std::uint32_t, FolderIdHash> way_down_;
};

void Walk::Run(TreeEnds ends) {
  const PathView source = ends.source_text;
  const PathView destination = ends.destination_text;
  // A walk that goes deeper than one level into a source that holds its own
  // destination would meet the folders it creates. One level cannot loop.
  const bool guarded = options_.max_depth != 1;
  if (guarded && IsSameOrInside(destination, source, fs_.style())) return Refuse();

  // Paths are reported with one separator between a name and what precedes it, also
  // when the destination text ends in a separator ("E:\" or an empty relative part).
  src_path_.assign(TrimTrailing(source, sep_));
  dst_path_.assign(TrimTrailing(destination, sep_));
  const PathView shown_source = src_path_.empty() ? source : PathView(src_path_);
  const PathView shown_destination = dst_path_.empty() ? destination : PathView(dst_path_);

  levels_.emplace_back();
  Level& root = levels_.front();
  root.src = std::move(ends.source);
  root.dst = std::move(ends.destination);
  Status st = fs_.ReadSubfolders(*root.src, Entered(1), root.pending);
  if (!st.ok()) return LeftOut(shown_source, st);
  if (root.pending.empty()) return;
  if (guarded && DestinationInsideSource(destination, root)) return Refuse();
  if (!root.dst && (!options_.dry_run || !ends.destination_status.ok())) {
    // Nowhere to create the subfolders in: one failure for them all.
    const Status why =
        ends.destination_status.ok() ? Status::Errno(ENOENT) : ends.destination_status;
    return LeftOut(shown_destination, why);
  }
  Enter(*root.src, root.src_id, root.has_src_id);
  if (root.dst) Enter(*root.dst, root.dst_id, root.has_dst_id);
  root.src_len = src_path_.size();
  root.dst_len = dst_path_.size();
  top_ = 0;
  for (;;) {
    Level& level = levels_[top_];
    if (level.next == level.pending.size()) {
      if (top_ == 0) break;
      Pop();
      continue;
    }
    if (ShouldStop(report_, sink_)) break;
    // The name is a view into this level's list, which stays as it is while its child
    // is visited: a new level is another list, and the deque never moves a level.
    const std::size_t i = level.next++;
    Visit(top_, level.pending.name(i), level.pending.kind(i));
  }
}

// The same question by identity, for a destination reached through a link or written
// another way. In a dry run the destination may not be there yet: then its nearest
// existing ancestor is asked, since the chain would be created inside that.
bool Walk::DestinationInsideSource(PathView destination, Level& root) {
  if (root.dst) return fs_.IsSameOrInsideFolder(*root.dst, *root.src);
  PathText text(destination);
  for (;;) {
    PathText parent = ParentPath(text, fs_.style());
    if (parent.empty() || parent.size() >= text.size()) {
      // A relative text lies in the current folder.
      if (destination.empty() || destination.front() == sep_) return false;
      parent.assign(1, PathChar('.'));
    }
    std::unique_ptr<FolderHandle> ancestor;
    if (fs_.OpenFolder(parent, ancestor).ok()) {
      return fs_.IsSameOrInsideFolder(*ancestor, *root.src);
    }
    if (parent == DV_PATH(".")) return false;
    text = std::move(parent);
  }
}

bool Walk::Enter(FolderHandle& folder, FolderId& id, bool& has_id) {
  has_id = false;
  if (!fs_.Identify(folder, id)) return true;  // cannot tell: nothing to compare
  auto [it, added] = way_down_.try_emplace(id, 0);
  if (!added && it->second > 0) return false;
  ++it->second;
  has_id = true;
  return true;
}

void Walk::Leave(const FolderId& id, bool& has_id) {
  if (!has_id) return;
  has_id = false;
  auto it = way_down_.find(id);
  if (it != way_down_.end() && --it->second == 0) way_down_.erase(it);
}

void Walk::Visit(std::size_t parent_index, PathView name, Subfolder::Kind kind) {
  Level& parent = levels_[parent_index];
  dst_path_.resize(parent.dst_len);
  dst_path_ += sep_;
  dst_path_ += name;

  // In a dry run the creation is only probed, so that the dry run meets what the real
  // run meets; below a folder that is not there yet everything would be created.
  Status made;
  if (parent.dst == nullptr) {
    made = Status::Ok();
  } else if (options_.dry_run) {
    made = fs_.ProbeChild(*parent.dst, name);
  } else {
    made = fs_.CreateChild(*parent.dst, name);
  }

  // Junctions and folder links (Windows) are created by name and never entered: no
  // loop, no way out of the source.
  const std::size_t depth = parent_index + 1;
  if (kind != Subfolder::kFolder || !Entered(depth)) {
    Record(report_, sink_, dst_path_, made);
    return;
  }

  if (depth == levels_.size()) levels_.emplace_back();
  Level& next = levels_[depth];
  next.pending.clear();
  next.next = 0;
  src_path_.resize(parent.src_len);
  src_path_ += sep_;
  src_path_ += name;
  Status read = fs_.OpenChild(*parent.src, name, LinkRule::kNever, next.src);
  if (read.ok() && !Enter(*next.src, next.src_id, next.has_src_id)) {
    read = Status::Of(Status::kLoop);  // a mount or the destination that leads back
  }
  if (read.ok()) read = fs_.ReadSubfolders(*next.src, Entered(depth + 1), next.pending);
  if (!read.ok() || next.pending.empty()) {
    Release(next);
    if (!read.ok() && !made.failed()) {
      // The folder itself is made; what lies below it in the source cannot be known.
      Record(report_, sink_, dst_path_, made);
      LeftOut(src_path_, read);
    } else if (!read.ok()) {
      LeftOut(dst_path_, made);
    } else {
      Record(report_, sink_, dst_path_, made);
    }
    return;
  }
  // A destination folder that cannot be made or entered is reported once, with its
  // subtree, rather than once for every folder below it.
  if (made.failed()) {
    Release(next);
    LeftOut(dst_path_, made);
    return;
  }
  if (parent.dst != nullptr && made.code == Status::kExists) {
    bool through_link = false;
    Status entered = fs_.OpenChild(*parent.dst, name, LinkRule::kOwnOnly, next.dst, &through_link);
    if (entered.ok() && through_link && fs_.IsSameOrInsideFolder(*next.dst, *levels_[0].src)) {
      entered = Status::Of(Status::kIntoSource);
    }
    if (!entered.ok()) {
      Release(next);
      LeftOut(dst_path_, entered);
      return;
    }
  } else if (parent.dst != nullptr && !options_.dry_run) {
    // Made just now: it is opened as made, never through a link.
    Status entered = fs_.OpenChild(*parent.dst, name, LinkRule::kNever, next.dst);
    if (!entered.ok()) {
      Release(next);
      LeftOut(dst_path_, entered);
      return;
    }
  }
  Record(report_, sink_, dst_path_, made);
  if (next.dst) Enter(*next.dst, next.dst_id, next.has_dst_id);
  Push(depth);
}

void Walk::Push(std::size_t index) {
  Level& level = levels_[index];
  level.src_len = src_path_.size();
  level.dst_len = dst_path_.size();
  level.src_suspended = false;
  level.dst_suspended = false;
  top_ = index;
  if (top_ - oldest_open_ + 1 <= open_levels_) return;
  Level& old = levels_[oldest_open_];
  fs_.Suspend(*old.src);
  old.src_suspended = true;
  // A destination folder is found again through its child's; in a dry run that child
  // may not exist, and then the folder stays open (one level at most).
  if (old.dst && levels_[oldest_open_ + 1].dst) {
    fs_.Suspend(*old.dst);
    old.dst_suspended = true;
  }
  ++oldest_open_;
}

void Walk::Pop() {
  Level& done = levels_[top_];
  const std::size_t p = top_ - 1;
  Status resumed = Status::Ok();
  if (p >= 1 && p < oldest_open_) {
    Level& parent = levels_[p];
    if (parent.src_suspended) resumed = fs_.Resume(*parent.src, *done.src);
    if (resumed.ok() && parent.dst_suspended) resumed = fs_.Resume(*parent.dst, *done.dst);
    parent.src_suspended = false;
    parent.dst_suspended = false;
    oldest_open_ = p;
  }
  Release(done);
  top_ = p;
  src_path_.resize(levels_[p].src_len);
  dst_path_.resize(levels_[p].dst_len);
  if (!resumed.ok()) Abandon(p, resumed);
}

// A suspended folder that cannot be taken up again (its child was moved away while the
// walk was below it) takes its suspended ancestors with it: each is found through its
// child. What they still had to do lies below the shallowest of them that had work
// left; that folder is reported, and the walk goes on at the root.
void Walk::Abandon(std::size_t index, const Status& why) {
  std::size_t shallowest = index;
  for (std::size_t i = 1; i <= index; ++i) {
    if (levels_[i].next < levels_[i].pending.size()) {
      shallowest = i;
      break;
    }
  }
  dst_path_.resize(levels_[shallowest].dst_len);
  LeftOut(dst_path_, why);
  for (std::size_t i = 1; i <= index; ++i) Release(levels_[i]);
  top_ = 0;
  oldest_open_ = 1;
  src_path_.resize(levels_[0].src_len);
  dst_path_.resize(levels_[0].dst_len);
}

void Walk::Release(Level& level) {
  Leave(level.src_id, level.has_src_id);
  Leave(level.dst_id, level.has_dst_id);
  level.src.reset();
  level.dst.reset();
  level.src_suspended = false;
  level.dst_suspended = false;
  level.pending.Release(kKeptBytes);
  level.next = 0;
}

}  // namespace

void CopyTree(FileSystem& fs, TreeEnds ends, const TreeOptions& options, Report& report,
              CreationSink* sink) {
  Walk(fs, options, report, sink).Run(std::move(ends));
}

void CopyTree(FileSystem& fs, PathView destination, PathView source, const TreeOptions& options,
              Report& report, CreationSink* sink) {
  const PathChar sep = Separator(fs.style());
  TreeEnds ends;
  ends.source_text = source;
  ends.destination_text = destination;
  Status st = fs.OpenFolder(source, ends.source);
  if (!st.ok()) {
    const PathView shown = TrimTrailing(source, sep);
    return RecordFailure(report, sink, shown.empty() ? source : shown, st, true);
  }
  ends.destination_status = fs.OpenFolder(destination, ends.destination);
  CopyTree(fs, std::move(ends), options, report, sink);
}

}  // namespace delver
