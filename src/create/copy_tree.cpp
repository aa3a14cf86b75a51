// The tree walk as an explicit stack of levels, so that a deep tree costs memory for
// names only, never the call stack. Each level holds its open source and destination
// folders, the subfolder names still to do, and the lengths of the two path texts at
// that level: the texts grow by one name on the way down and are cut back on the way
// up, so that reporting a path never walks the tree. Only the most recent levels keep
// their folders open; older ones are let go and taken up again on the way back.
#include "create/copy_tree.h"

#include <deque>
#include <string>
#include <utility>

namespace delver {

const char kTreeRefusal[] =
    "作成先が元のフォルダと同じか、その中にあるため、下の階層は作成しませんでした。";
const char kInTheWay[] = "同名のフォルダ以外の項目があります";
const char kLeftOutNote[] = "（この下のフォルダは作成していません）";

namespace {

// Levels whose folders stay open; each holds up to two descriptors. Real trees are
// rarely deeper, so suspending costs nothing in the common case.
constexpr std::size_t kOpenLevels = 32;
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
};

PathView TrimTrailing(PathView text, PathChar sep) {
  while (!text.empty() && text.back() == sep) text.remove_suffix(1);
  return text;
}

class Walk {
 public:
  Walk(FileSystem& fs, const TreeOptions& options, Report& report, CreationSink* sink)
      : fs_(fs), options_(options), report_(report), sink_(sink), sep_(Separator(fs.style())) {}

  void Run(PathView destination, PathView source);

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
  void Abandon(std::size_t index, const std::string& reason);
  void Release(Level& level);
  void LeftOut(PathView path, const std::string& reason) {
    report_.left_out = true;
    RecordFailure(report_, sink_, path, reason + kLeftOutNote);
  }
  void Refuse() {
    report_.tree_refused = true;
    report_.tree_refusal = kTreeRefusal;
  }

  FileSystem& fs_;
  const TreeOptions& options_;
  Report& report_;
  CreationSink* sink_;
  const PathChar sep_;
  // A deque keeps references to its levels valid while it grows.
  std::deque<Level> levels_;
  std::size_t top_ = 0;
  // Levels from here to the top are open; those below it (but never the root) are
  // suspended.
  std::size_t oldest_open_ = 1;
  PathText src_path_;
  PathText dst_path_;
};

void Walk::Run(PathView destination, PathView source) {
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
  Status st = fs_.OpenFolder(source, root.src);
  if (st.ok()) st = fs_.ReadSubfolders(*root.src, Entered(1), root.pending);
  if (!st.ok()) return LeftOut(shown_source, st.reason);
  if (root.pending.empty()) return;

  st = fs_.OpenFolder(destination, root.dst);
  if (!st.ok() && !options_.dry_run) return LeftOut(shown_destination, st.reason);
  if (guarded && DestinationInsideSource(destination, root)) return Refuse();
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

void Walk::Visit(std::size_t parent_index, PathView name, Subfolder::Kind kind) {
  Level& parent = levels_[parent_index];
  dst_path_.resize(parent.dst_len);
  dst_path_ += sep_;
  dst_path_ += name;

  Status made;
  if (options_.dry_run) {
    // What CreateChild would find: a real folder is there already; a file or a link of
    // that name would be in the way.
    if (parent.dst == nullptr) {
      made = Status::Ok();
    } else if (fs_.HasChildFolder(*parent.dst, name)) {
      made = Status::Exists();
    } else {
      made = fs_.Exists(dst_path_) ? Status::Failed(kInTheWay) : Status::Ok();
    }
  } else {
    made = fs_.CreateChild(*parent.dst, name);
  }

  // Links are created by name and never entered: no loop, no way out of the source.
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
  Status read = fs_.OpenChild(*parent.src, name, next.src);
  if (read.ok()) read = fs_.ReadSubfolders(*next.src, Entered(depth + 1), next.pending);
  if (!read.ok() || next.pending.empty()) {
    Release(next);
    Record(report_, sink_, dst_path_, made);
    // The folder itself is made; what lies below it in the source cannot be known.
    if (!read.ok()) {
      if (made.failed()) {
        report_.left_out = true;
      } else {
        LeftOut(src_path_, read.reason);
      }
    }
    return;
  }
  // A destination folder that cannot be made or entered is reported once, with its
  // subtree, rather than once for every folder below it.
  if (made.failed()) {
    Release(next);
    LeftOut(dst_path_, made.reason);
    return;
  }
  Record(report_, sink_, dst_path_, made);
  // In a dry run a folder that is not there yet has nothing to open: everything below
  // it would be created too.
  if (!options_.dry_run || made.code == Status::kExists) {
    Status entered = fs_.OpenChild(*parent.dst, name, next.dst);
    if (!entered.ok()) {
      Release(next);
      LeftOut(dst_path_, entered.reason);
      return;
    }
  }
  Push(depth);
}

void Walk::Push(std::size_t index) {
  Level& level = levels_[index];
  level.src_len = src_path_.size();
  level.dst_len = dst_path_.size();
  level.src_suspended = false;
  level.dst_suspended = false;
  top_ = index;
  if (top_ - oldest_open_ + 1 <= kOpenLevels) return;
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
  if (!resumed.ok()) Abandon(p, resumed.reason);
}

// A suspended folder that cannot be taken up again (moved away while the walk was
// below it) takes its suspended ancestors with it: each is found through its child.
// What they still had to do is reported once, and the walk goes on at the root.
void Walk::Abandon(std::size_t index, const std::string& reason) {
  LeftOut(dst_path_, reason);
  for (std::size_t i = 1; i <= index; ++i) Release(levels_[i]);
  top_ = 0;
  oldest_open_ = 1;
  src_path_.resize(levels_[0].src_len);
  dst_path_.resize(levels_[0].dst_len);
}

void Walk::Release(Level& level) {
  level.src.reset();
  level.dst.reset();
  level.src_suspended = false;
  level.dst_suspended = false;
  level.pending.Release(kKeptBytes);
  level.next = 0;
}

}  // namespace

void CopyTree(FileSystem& fs, PathView destination, PathView source, const TreeOptions& options,
              Report& report, CreationSink* sink) {
  Walk(fs, options, report, sink).Run(destination, source);
}

}  // namespace delver
