// The tree walk as an explicit stack of levels, so that a deep tree costs memory for
// names only, never the call stack. Each level holds its open source and destination
// folders, the subfolder names still to do, and the lengths of the two path texts at
// that level: the texts grow by one name on the way down and are cut back on the way
// up, so that reporting a path never walks the tree. Only the most recent levels keep
// their folders open (as many as the file system's budget allows); older ones are let
// go and taken up again on the way back. The identities of the folders on the way
// down are kept, so that no folder is entered twice on one way down.
//
// With more than one job, workers do the steps of folders ahead of the walk (create
// the destination folder, open and list the source folder, open the new folder): the
// next children of the folder the walk is in, and below each child that the walk will
// enter, that child's children, and so on, as far as a bounded number of tasks allows.
// On a share that keeps many round trips in flight, and in many different folders at
// once (a file system takes creations in one folder one at a time). The walk itself
// still takes each folder's results in the listing's order and decides and reports
// exactly as it does alone: only the waiting overlaps.
#include "create/copy_tree.h"

#include "create/walk_parts.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace delver {

namespace {

// A level whose listing took more than this gives its memory back when it is done.
constexpr std::size_t kKeptBytes = std::size_t{64} * 1024;
// Children of one folder done ahead at once by workers: a file system makes one
// folder at a time in a given folder, so more would only wait.
constexpr std::size_t kPerFolder = 2;
// Children of the walk's own folder started even when the tasks ahead are at their
// bound.
constexpr std::size_t kWalkersOwn = 2;
// Open folders above the walk's own whose next children are started too.
constexpr std::size_t kBand = 4;

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    return std::hash<std::uint64_t>()(id.node * 0x9E3779B97F4A7C15ULL ^ id.device);
  }
};

PathView TrimTrailing(PathView text, PathChar sep) {
  while (!text.empty() && text.back() == sep) text.remove_suffix(1);
  return text;
}

// The folders on one way down, as a list that shares its upper part: what a task
// done ahead checks its source folder against, without asking the walk's own table
// (which the walk changes meanwhile).
struct WayNode {
  FolderId src;
  FolderId dst;
  bool has_src = false;
  bool has_dst = false;
  std::shared_ptr<const WayNode> up;
};

bool OnTheWay(const WayNode* node, const FolderId& id) {
  for (; node != nullptr; node = node->up.get()) {
    if ((node->has_src && node->src == id) || (node->has_dst && node->dst == id)) return true;
  }
  return false;
}

// What the steps for one child came to, done by the walk or ahead by a worker. The
// handles and the listing are held by pointer: tasks below this one work on them, and
// they must not move when the results change hands.
struct Steps {
  Status made;              // creating (or in a dry run: probing) the destination folder
  bool entering = false;    // a folder the walk goes into: the rest was tried
  Status read;              // opening and listing the source folder
  bool identified = false;  // src_id holds the source folder's identity
  FolderId src_id;
  std::unique_ptr<SubfolderList> pending;
  Status entered;  // opening the destination folder
  bool dst_identified = false;
  FolderId dst_id;
  std::unique_ptr<FolderHandle> src;
  std::unique_ptr<FolderHandle> dst;

  // Whether the walk will go into this folder, as far as the steps tell.
  bool GoesIn() const {
    return entering && read.ok() && pending && !pending->empty() && !made.failed() && entered.ok();
  }
};

// One folder's steps done ahead, and the tasks done ahead below it.
struct Task {
  std::size_t index = 0;  // in its parent's listing
  PathView name;
  Subfolder::Kind kind = Subfolder::kFolder;
  std::size_t depth = 0;
  bool may_hold = false;  // a folder the walk may enter: its steps open two handles
  FolderHandle* src_parent = nullptr;
  FolderHandle* dst_parent = nullptr;
  std::shared_ptr<const WayNode> way_above;
  std::shared_ptr<const WayNode> way;  // with this folder: for its children
  Steps steps;

  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  // What the steps threw, thrown again on the walk's thread when it takes the task.
  std::exception_ptr error;

  // Guarded by the walk's task mutex.
  // The task whose child this is, while that is a task (the walk clears it when it
  // takes the children over).
  Task* parent = nullptr;
  std::vector<std::unique_ptr<Task>> children;
  std::size_t next_child = 0;  // the next index of its listing to look at
  bool closed = false;         // no more children: the walk took them over or lets them go

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done; });
  }
};

// A fixed set of threads taking jobs in order.
class Workers {
 public:
  explicit Workers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Serve(); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Run(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  void Serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
};

// Tasks in the order the walk takes them: a vector read from a moving front, since
// an empty deque costs a few hundred bytes and a deep walk has a level per folder.
class TaskQueue {
 public:
  bool empty() const { return head_ == tasks_.size(); }
  std::size_t size() const { return tasks_.size() - head_; }
  std::unique_ptr<Task>& front() { return tasks_[head_]; }
  void pop_front() {
    tasks_[head_++].reset();
    if (empty()) {
      clear();
    } else if (head_ >= 64 && head_ * 2 >= tasks_.size()) {
      // A wide level keeps tasks coming: the taken ones are let go now and then.
      tasks_.erase(tasks_.begin(), tasks_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  void push_back(std::unique_ptr<Task> task) { tasks_.push_back(std::move(task)); }
  void clear() {
    tasks_.clear();
    head_ = 0;
  }
  auto begin() { return tasks_.begin() + static_cast<std::ptrdiff_t>(head_); }
  auto end() { return tasks_.end(); }

 private:
  std::vector<std::unique_ptr<Task>> tasks_;
  std::size_t head_ = 0;
};

struct Level {
  std::unique_ptr<FolderHandle> src;
  // Absent only in a dry run, below a folder that is not there yet.
  std::unique_ptr<FolderHandle> dst;
  std::unique_ptr<SubfolderList> pending;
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
  std::shared_ptr<const WayNode> way;
  // Children whose steps were handed to workers, from `next` on, in order, and the
  // next index of the listing to look at for one.
  TaskQueue ahead;
  std::size_t scan = 0;
  // Parts of its subfolders given to other walkers, each the rest of what it had at
  // the time: told after its own, the last given first.
  std::vector<Part*> given;
  // The last of its subfolders that may have subfolders of its own (its count when
  // none), once looked for.
  std::size_t last_holder = 0;
  bool last_holder_known = false;
};

class Walk {
 public:
  Walk(FileSystem& fs, const TreeOptions& options, Report& report, CreationSink* sink,
       unsigned jobs, std::size_t budget = 0)
      : fs_(fs), options_(options), report_(report), sink_(sink), sep_(Separator(fs.style())) {
    // Each open level and each task done ahead holds up to two handles; the budget is
    // shared between them so that neither depth nor jobs can run out of descriptors.
    // Without one given (a walker's share), the file system's whole budget.
    if (budget == 0) budget = fs.OpenLevelBudget();
    budget = std::max<std::size_t>(budget, 1);
    if (jobs > 1) {
      // Tasks for folders without subfolders hold no handle and little memory; those
      // for folders the walk may enter hold two handles each until the walk takes them.
      ahead_cap_ = std::size_t{jobs} * 256;
      holding_cap_ = std::min<std::size_t>(std::size_t{jobs} * 8, budget / 2);
      window_ = std::size_t{jobs} * 2;
      if (holding_cap_ > 0) workers_ = std::make_unique<Workers>(jobs);
    }
    open_levels_ = std::max<std::size_t>(budget - holding_cap_, 1);
  }
  ~Walk() {
    // No worker may outlive the handles and names it works on.
    for (auto& level : levels_) Discard(level.ahead);
  }

  void Run(TreeEnds ends);

  // With more than one walker, each makes a part of the tree (see walk_parts.h).
  void ShareWith(unsigned walkers) { walkers_ = walkers; }

 private:
  // A walker's part: the given folder's remaining subfolders and all below them.
  // Without `outcomes`, told directly (the teller's own thread).
  void RunPart(Part& part, Parts& parts, PartOutcomes* outcomes, FolderHandle& root_src);
  // Walks from the top level until the first is done or a stop.
  void Loop();
  // Hands the walk from the source's folder on to walkers; false when it cannot.
  bool RunShared(Level& root);
  // Gives the subfolders not started yet of the shallowest open level that has some
  // worth giving to an idle walker.
  void Give();
  // Notes where a level's given part goes in the outcomes, once it is done.
  void Hand(Level& level);
  bool Stopping();
  // One outcome: for the folder `name` at `depth` (levels below the walk's first), or
  // with an empty name for the folder of level `depth`, on the destination's or the
  // source's side. The texts of the walk hold its path at this point.
  void Tell(Side side, std::size_t depth, PathView name, const Status& status, bool left_out);
  // Whether the folders created at `depth` (the source's own subfolders are at 1) are
  // entered, so that their subfolders are created too.
  bool Entered(std::size_t depth) const {
    return options_.max_depth == 0 || depth < options_.max_depth;
  }
  bool DestinationInsideSource(PathView destination, Level& root);
  // The file-system steps for one child: safe on a worker, since they touch only the
  // parent's handles and the child's own results.
  void DoSteps(FolderHandle* src, FolderHandle* dst, PathView name, Subfolder::Kind kind,
               std::size_t depth, Steps& out);
  // Its three parts: the destination folder made (or probed), the source folder opened
  // and listed, the destination folder opened to go into it.
  void DoMade(FolderHandle* dst, PathView name, Steps& out);
  void DoRead(FolderHandle* src, PathView name, Subfolder::Kind kind, std::size_t depth,
              Steps& out);
  void DoEnter(FolderHandle* dst, PathView name, Steps& out);
  // The walk's decisions on one child's steps, in the listing's order. True when it
  // went into the child (a new top level).
  bool Apply(std::size_t parent_index, PathView name, Steps& steps);
  void Refill(std::size_t index, bool own);
  // Hands a task to a worker (the task mutex held).
  void Issue(std::unique_ptr<Task> task, std::vector<std::unique_ptr<Task>>* into,
             TaskQueue* into_level);
  void RunTask(Task* task);
  void IssueChild(Task& task);
  // Lets tasks done ahead go: waits until none of them (nor any below) is at work.
  template <typename Tasks>
  void Discard(Tasks& tasks);
  // Closes a task and all below it to new children, waits until each is done, and
  // counts them.
  void CloseAndWait(Task& task, std::size_t& count, std::size_t& holding);
  bool MayHold(Subfolder::Kind kind, std::size_t depth) const {
    return kind == Subfolder::kFolder && Entered(depth);
  }
  // Whether one more task may start (the task mutex held).
  bool CanIssue(bool holds) const {
    return outstanding_ < ahead_cap_ && (!holds || holding_ < holding_cap_);
  }
  void ReportMade(Task& task, PathText& path);
  void Drain();
  void Push(std::size_t index);
  void Pop();
  void Abandon(std::size_t index, const Status& why);
  void Release(Level& level);
  // Puts a folder's identity on the way down; false when it is there already.
  bool Enter(const FolderId& id, FolderId& kept, bool& has_id);
  void Leave(const FolderId& id, bool& has_id);
  void LeftOut(PathView path, const Status& why) { RecordFailure(report_, sink_, path, why, true); }
  void Refuse() { report_.tree_refused = true; }

  FileSystem& fs_;
  const TreeOptions& options_;
  Report& report_;
  CreationSink* sink_;
  const PathChar sep_;
  unsigned walkers_ = 1;
  Parts* parts_ = nullptr;
  PartOutcomes* outcomes_ = nullptr;
  // The depth of the first level below the source (a part's folder may be deep).
  std::size_t depth0_ = 0;
  // The identities on the way down to a part's folder, its own included.
  std::vector<FolderId> inherited_;
  // Levels above this one have nothing worth giving.
  std::size_t give_scan_ = 0;
  std::size_t open_levels_ = 1;
  std::size_t ahead_cap_ = 0;    // tasks done ahead at most, all together
  std::size_t holding_cap_ = 0;  // of those, tasks that may hold handles
  std::size_t window_ = 0;       // tasks done ahead at most, of one folder's children
  std::mutex task_mutex_;
  std::size_t outstanding_ = 0;  // tasks not yet taken by the walk (task mutex)
  std::size_t holding_ = 0;      // of those, tasks that may hold handles (task mutex)
  std::unique_ptr<Workers> workers_;
  FolderHandle* root_src_ = nullptr;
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
  root.pending = std::make_unique<SubfolderList>();
  root_src_ = root.src.get();
  Status st = fs_.ReadSubfolders(*root.src, Entered(1), *root.pending);
  if (!st.ok()) return LeftOut(shown_source, st);
  if (root.pending->empty()) return;
  if (guarded && DestinationInsideSource(destination, root)) return Refuse();
  if (!root.dst && (!options_.dry_run || !ends.destination_status.ok())) {
    // Nowhere to create the subfolders in: one failure for them all.
    const Status why =
        ends.destination_status.ok() ? Status::Errno(ENOENT) : ends.destination_status;
    return LeftOut(shown_destination, why);
  }
  FolderId id;
  if (fs_.Identify(*root.src, id)) Enter(id, root.src_id, root.has_src_id);
  if (root.dst && fs_.Identify(*root.dst, id)) Enter(id, root.dst_id, root.has_dst_id);
  root.way = std::make_shared<const WayNode>(
      WayNode{root.src_id, root.dst_id, root.has_src_id, root.has_dst_id, nullptr});
  root.src_len = src_path_.size();
  root.dst_len = dst_path_.size();
  top_ = 0;
  if (walkers_ > 1 && RunShared(root)) return;
  Loop();
  if (report_.stopped) Drain();
}

void Walk::Loop() {
  for (;;) {
    if (workers_) {
      // The walk's own folder first, then the open folders just above it: their next
      // children keep workers busy in other folders while the walk is below.
      Refill(top_, true);
      const std::size_t lowest = std::max(oldest_open_, top_ > kBand ? top_ - kBand : 0);
      for (std::size_t i = top_; i-- > lowest;) Refill(i, false);
      if (lowest > 0) Refill(0, false);
    }
    if (outcomes_ != nullptr && parts_->Wanted()) Give();
    Level& level = levels_[top_];
    if (level.next == level.pending->size()) {
      if (top_ == 0) break;
      Pop();
      continue;
    }
    if (Stopping()) break;
    // The name is a view into this level's list, which stays as it is while its child
    // is visited: a new level is another list, and the deque never moves a level.
    const std::size_t i = level.next++;
    const PathView name = level.pending->name(i);
    if (level.ahead.empty() || level.ahead.front()->index != i) {
      Steps steps;
      DoSteps(level.src.get(), level.dst.get(), name, level.pending->kind(i), depth0_ + top_ + 1,
              steps);
      Apply(top_, name, steps);
      continue;
    }
    std::unique_ptr<Task> task = std::move(level.ahead.front());
    level.ahead.pop_front();
    task->Wait();
    {
      std::lock_guard<std::mutex> lock(task_mutex_);
      --outstanding_;
      if (task->may_hold) --holding_;
      task->closed = true;  // it was done: nothing more is issued below it
    }
    if (task->error) std::rethrow_exception(task->error);
    if (Apply(top_, name, task->steps)) {
      // The walk went into the task's folder: the tasks below it are the new level's.
      std::lock_guard<std::mutex> lock(task_mutex_);
      for (auto& child : task->children) {
        child->parent = nullptr;
        levels_[top_].ahead.push_back(std::move(child));
      }
      task->children.clear();
      levels_[top_].scan = task->next_child;
    } else {
      Discard(task->children);
    }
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

bool Walk::Enter(const FolderId& id, FolderId& kept, bool& has_id) {
  has_id = false;
  auto [it, added] = way_down_.try_emplace(id, 0);
  if (!added && it->second > 0) return false;
  ++it->second;
  kept = id;
  has_id = true;
  return true;
}

void Walk::Leave(const FolderId& id, bool& has_id) {
  if (!has_id) return;
  has_id = false;
  auto it = way_down_.find(id);
  if (it != way_down_.end() && --it->second == 0) way_down_.erase(it);
}

void Walk::DoSteps(FolderHandle* src, FolderHandle* dst, PathView name, Subfolder::Kind kind,
                   std::size_t depth, Steps& out) {
  DoMade(dst, name, out);
  DoRead(src, name, kind, depth, out);
  DoEnter(dst, name, out);
}

void Walk::DoMade(FolderHandle* dst, PathView name, Steps& out) {
  // In a dry run the creation is only probed, so that the dry run meets what the real
  // run meets; below a folder that is not there yet everything would be created.
  if (dst == nullptr) {
    out.made = Status::Ok();
  } else if (options_.dry_run) {
    out.made = fs_.ProbeChild(*dst, name);
  } else {
    out.made = fs_.CreateChild(*dst, name);
  }
}

void Walk::DoRead(FolderHandle* src, PathView name, Subfolder::Kind kind, std::size_t depth,
                  Steps& out) {
  // Junctions and folder links (Windows) are created by name and never entered: no
  // loop, no way out of the source.
  if (kind != Subfolder::kFolder || !Entered(depth)) return;
  out.entering = true;
  out.read = fs_.OpenChild(*src, name, LinkRule::kNever, out.src);
  if (!out.read.ok()) return;
  out.identified = fs_.Identify(*out.src, out.src_id);
  out.pending = std::make_unique<SubfolderList>();
  out.read = fs_.ReadSubfolders(*out.src, Entered(depth + 1), *out.pending);
}

void Walk::DoEnter(FolderHandle* dst, PathView name, Steps& out) {
  if (!out.entering || !out.read.ok() || out.pending->empty() || out.made.failed() ||
      dst == nullptr) {
    return;
  }
  if (options_.dry_run && out.made.code != Status::kExists) return;  // nothing to open
  // Made just now or there already: opened where it is, and a link met there (one of
  // the user's own, even one that appeared since) is judged as any other.
  bool through_link = false;
  out.entered = fs_.OpenChild(*dst, name, LinkRule::kOwnOnly, out.dst, &through_link);
  if (out.entered.ok() && through_link && fs_.IsSameOrInsideFolder(*out.dst, *root_src_)) {
    out.entered = Status::Of(Status::kIntoSource);
  }
  if (out.entered.ok()) out.dst_identified = fs_.Identify(*out.dst, out.dst_id);
}

bool Walk::Apply(std::size_t parent_index, PathView name, Steps& steps) {
  Level& parent = levels_[parent_index];
  const std::size_t depth = parent_index + 1;
  dst_path_.resize(parent.dst_len);
  dst_path_ += sep_;
  dst_path_ += name;
  if (!steps.entering) {
    Tell(Side::kDestination, depth, name, steps.made, false);
    return false;
  }
  src_path_.resize(parent.src_len);
  src_path_ += sep_;
  src_path_ += name;
  if (depth == levels_.size()) levels_.emplace_back();
  Level& next = levels_[depth];
  Status read = steps.read;
  if (read.ok() && steps.identified && !Enter(steps.src_id, next.src_id, next.has_src_id)) {
    read = Status::Of(Status::kLoop);  // a mount or the destination that leads back
  }
  if (!read.ok() || steps.pending->empty()) {
    Leave(next.src_id, next.has_src_id);
    if (!read.ok() && !steps.made.failed()) {
      // The folder itself is made; what lies below it in the source cannot be known.
      Tell(Side::kDestination, depth, name, steps.made, false);
      Tell(Side::kSource, depth, name, read, true);
    } else if (!read.ok()) {
      Tell(Side::kDestination, depth, name, steps.made, true);
    } else {
      Tell(Side::kDestination, depth, name, steps.made, false);
    }
    return false;
  }
  // A destination folder that cannot be made or entered is reported once, with its
  // subtree, rather than once for every folder below it.
  const Status& blocked = steps.made.failed() ? steps.made : steps.entered;
  if (blocked.failed()) {
    Leave(next.src_id, next.has_src_id);
    Tell(Side::kDestination, depth, name, blocked, true);
    return false;
  }
  Tell(Side::kDestination, depth, name, steps.made, false);
  next.src = std::move(steps.src);
  next.dst = std::move(steps.dst);
  next.pending = std::move(steps.pending);
  next.next = 0;
  next.scan = 0;
  if (steps.dst_identified) Enter(steps.dst_id, next.dst_id, next.has_dst_id);
  if (workers_) {
    next.way = std::make_shared<const WayNode>(
        WayNode{next.src_id, next.dst_id, next.has_src_id, next.has_dst_id, parent.way});
  }
  Push(depth);
  return true;
}

void Walk::Refill(std::size_t index, bool own) {
  Level& level = levels_[index];
  std::lock_guard<std::mutex> lock(task_mutex_);
  // The walk's own next children are started whatever the tasks ahead elsewhere: it
  // is never left doing a folder's steps alone while workers wait.
  for (std::size_t i = std::max(level.scan, level.next);
       i < level.pending->size() && level.ahead.size() < window_; level.scan = ++i) {
    const bool holds = MayHold(level.pending->kind(i), index + 1);
    if (!CanIssue(holds) && !(own && level.ahead.size() < kWalkersOwn)) break;
    auto task = std::make_unique<Task>();
    task->index = i;
    task->name = level.pending->name(i);
    task->kind = level.pending->kind(i);
    task->depth = index + 1;
    task->may_hold = holds;
    task->src_parent = level.src.get();
    task->dst_parent = level.dst.get();
    task->way_above = level.way;
    Issue(std::move(task), nullptr, &level.ahead);
  }
}

void Walk::Issue(std::unique_ptr<Task> task, std::vector<std::unique_ptr<Task>>* into,
                 TaskQueue* into_level) {
  Task* t = task.get();
  if (into != nullptr) into->push_back(std::move(task));
  if (into_level != nullptr) into_level->push_back(std::move(task));
  ++outstanding_;
  if (t->may_hold) ++holding_;
  workers_->Run([this, t] { RunTask(t); });
}

void Walk::RunTask(Task* t) {
  try {
    DoSteps(t->src_parent, t->dst_parent, t->name, t->kind, t->depth, t->steps);
  } catch (...) {
    t->error = std::current_exception();
  }
  const Steps& s = t->steps;
  // Below a folder the walk will go into, its children can be started too; never
  // below one met again on its own way down, which the walk will not enter.
  const bool below =
      !t->error && s.GoesIn() && s.identified && !OnTheWay(t->way_above.get(), s.src_id);
  {
    std::lock_guard<std::mutex> lock(task_mutex_);
    // A file system makes one folder at a time in a given folder, so a few children of
    // each folder are in flight, and the rest follow one by one as those are done: the
    // workers spread over many folders at once.
    if (Task* p = t->parent; p != nullptr && !p->closed) IssueChild(*p);
    if (below) {
      t->way = std::make_shared<const WayNode>(
          WayNode{s.src_id, s.dst_id, true, s.dst_identified, t->way_above});
      for (std::size_t i = 0; i < kPerFolder; ++i) IssueChild(*t);
    }
  }
  // Told under the lock: the walk may free the task as soon as it sees it done.
  std::lock_guard<std::mutex> lock(t->mutex);
  t->done = true;
  t->cv.notify_all();
}

// Starts the next child of a task (the task mutex held), if the budget allows.
void Walk::IssueChild(Task& t) {
  const Steps& s = t.steps;
  if (t.closed || !s.pending) return;
  const std::size_t i = t.next_child;
  if (i >= s.pending->size()) return;
  const bool holds = MayHold(s.pending->kind(i), t.depth + 1);
  if (!CanIssue(holds)) return;
  t.next_child = i + 1;
  auto child = std::make_unique<Task>();
  child->index = i;
  child->name = s.pending->name(i);
  child->kind = s.pending->kind(i);
  child->depth = t.depth + 1;
  child->may_hold = holds;
  child->src_parent = s.src.get();
  child->dst_parent = s.dst.get();
  child->way_above = t.way;
  child->parent = &t;
  Issue(std::move(child), &t.children, nullptr);
}

void Walk::CloseAndWait(Task& task, std::size_t& count, std::size_t& holding) {
  {
    std::lock_guard<std::mutex> lock(task_mutex_);
    task.closed = true;
  }
  task.Wait();
  ++count;
  if (task.may_hold) ++holding;
  // No child is added once the task is closed and done.
  for (auto& child : task.children) CloseAndWait(*child, count, holding);
}

template <typename Tasks>
void Walk::Discard(Tasks& tasks) {
  std::size_t count = 0, holding = 0;
  for (auto& task : tasks) CloseAndWait(*task, count, holding);
  tasks.clear();
  std::lock_guard<std::mutex> lock(task_mutex_);
  outstanding_ -= count;
  holding_ -= holding;
}

void Walk::ReportMade(Task& task, PathText& path) {
  const std::size_t length = path.size();
  path += sep_;
  path += task.name;
  if (task.steps.made.code == Status::kOk) Record(report_, sink_, path, task.steps.made);
  for (auto& child : task.children) ReportMade(*child, path);
  path.resize(length);
}

// A stopped walk leaves the folders done ahead unvisited; those that were made are
// reported, in the walk's order, so that the report tells every folder made.
void Walk::Drain() {
  for (std::size_t i = top_ + 1; i-- > 0;) {
    Level& level = levels_[i];
    std::size_t count = 0, holding = 0;
    for (auto& task : level.ahead) CloseAndWait(*task, count, holding);
    if (options_.dry_run) continue;  // nothing was made ahead
    PathText path(PathView(dst_path_).substr(0, level.dst_len));
    for (auto& task : level.ahead) ReportMade(*task, path);
  }
}

void Walk::Push(std::size_t index) {
  Level& level = levels_[index];
  level.src_len = src_path_.size();
  level.dst_len = dst_path_.size();
  level.src_suspended = false;
  level.dst_suspended = false;
  top_ = index;
  level.last_holder_known = false;
  give_scan_ = std::min(give_scan_, index);
  if (top_ - oldest_open_ + 1 <= open_levels_) return;
  Level& old = levels_[oldest_open_];
  // The tasks of its children work on its handles: they finish before it lets them go
  // (what they found stays, with handles of their own).
  for (auto& task : old.ahead) task->Wait();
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
  give_scan_ = std::min(give_scan_, p);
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
    if (levels_[i].next < levels_[i].pending->size()) {
      shallowest = i;
      break;
    }
  }
  dst_path_.resize(levels_[shallowest].dst_len);
  Tell(Side::kDestination, shallowest, PathView(), why, true);
  // Deepest first: the parts given from them are told in the walk's order.
  for (std::size_t i = index; i >= 1; --i) Release(levels_[i]);
  top_ = 0;
  give_scan_ = 0;
  oldest_open_ = 1;
  src_path_.resize(levels_[0].src_len);
  dst_path_.resize(levels_[0].dst_len);
}

void Walk::Release(Level& level) {
  Hand(level);
  Discard(level.ahead);
  Leave(level.src_id, level.has_src_id);
  Leave(level.dst_id, level.has_dst_id);
  level.src.reset();
  level.dst.reset();
  level.src_suspended = false;
  level.dst_suspended = false;
  level.way.reset();
  if (level.pending) level.pending->Release(kKeptBytes);
  level.next = 0;
}

void Walk::Tell(Side side, std::size_t depth, PathView name, const Status& status, bool left_out) {
  if (outcomes_ != nullptr) return outcomes_->Add(side, depth, name, status, left_out);
  const PathText& path = side == Side::kDestination ? dst_path_ : src_path_;
  if (left_out) {
    RecordFailure(report_, sink_, path, status, true);
  } else {
    Record(report_, sink_, path, status);
  }
}

bool Walk::Stopping() {
  // A walker's part ends when the teller has seen a stop; the teller's own walk asks
  // the sink and tells the walkers.
  if (outcomes_ != nullptr) return parts_->Stopped();
  if (!ShouldStop(report_, sink_)) return false;
  if (parts_ != nullptr) parts_->StopAll();
  return true;
}

void Walk::Give() {
  // Asked before every folder while a walker is idle, so each level is looked at once
  // until it changes: a level with nothing worth giving stays so as the walk goes on
  // in it (what is left only shrinks). Levels let go for now are passed over; they are
  // looked at again when the walk is back in them.
  for (; give_scan_ <= top_; ++give_scan_) {
    const std::size_t i = give_scan_;
    if (i != 0 && i < oldest_open_) continue;
    Level& level = levels_[i];
    const std::size_t count = level.pending->size();
    if (level.next >= count) continue;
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
      level.last_holder = count;
      for (std::size_t j = count; j-- > 0;) {
        if (MayHold(level.pending->kind(j), depth0_ + i + 1)) {
          level.last_holder = j;
          break;
        }
      }
      level.last_holder_known = true;
    }
    if (level.last_holder == count || level.last_holder < from) continue;
    auto part = std::make_unique<Part>();
    // Out of descriptors: the walker keeps its work.
    if (!fs_.Duplicate(*level.src, part->src).ok()) return;
    if (level.dst && !fs_.Duplicate(*level.dst, part->dst).ok()) return;
    for (std::size_t j = from; j < count; ++j) {
      part->names.Add(level.pending->name(j), level.pending->kind(j));
    }
    part->depth = depth0_ + i;
    part->src_text.assign(PathView(src_path_).substr(0, level.src_len));
    part->dst_text.assign(PathView(dst_path_).substr(0, level.dst_len));
    part->way = inherited_;
    for (std::size_t k = 0; k <= i; ++k) {
      if (levels_[k].has_src_id) part->way.push_back(levels_[k].src_id);
      if (levels_[k].has_dst_id) part->way.push_back(levels_[k].dst_id);
    }
    level.pending->Truncate(from);
    level.last_holder_known = false;
    level.given.push_back(parts_->Give(std::move(part)));
    return;
  }
}

void Walk::Hand(Level& level) {
  for (std::size_t k = level.given.size(); k-- > 0;) outcomes_->AddPart(level.given[k]);
  level.given.clear();
}

bool Walk::RunShared(Level& root) {
  // Each walker keeps its own levels open; the budget (this walk's, which has no
  // workers of its own) is shared between them, the teller's own walk, and the parts
  // given and not started yet (one level each).
  const std::size_t budget = open_levels_;
  constexpr std::size_t kLevelsEach = 8;
  std::size_t walkers = walkers_;
  while (walkers > 1 && (budget - std::min(budget, walkers)) / (walkers + 1) < kLevelsEach + 1) {
    --walkers;
  }
  if (walkers <= 1) return false;
  const std::size_t open_levels = (budget - walkers) / (walkers + 1) - 1;

  auto part = std::make_unique<Part>();
  if (!fs_.Duplicate(*root.src, part->src).ok()) return false;
  part->dst = std::move(root.dst);
  part->names = std::move(*root.pending);
  part->src_text = src_path_;
  part->dst_text = dst_path_;
  if (root.has_src_id) part->way.push_back(root.src_id);
  if (root.has_dst_id) part->way.push_back(root.dst_id);

  FolderHandle& root_src = *root.src;
  Parts* parts_seen = nullptr;
  Parts parts(static_cast<unsigned>(walkers), [&](Part& p, PartOutcomes* outcomes) {
    Walk walk(fs_, options_, report_, sink_, 1, open_levels);
    walk.RunPart(p, *parts_seen, outcomes, root_src);
  });
  parts_seen = &parts;
  parts_ = &parts;
  parts.Tell(std::move(part), report_, sink_, sep_, options_.dry_run);
  parts_ = nullptr;
  return true;
}

void Walk::RunPart(Part& part, Parts& parts, PartOutcomes* outcomes, FolderHandle& root_src) {
  parts_ = &parts;
  outcomes_ = outcomes;
  root_src_ = &root_src;
  depth0_ = part.depth;
  inherited_ = std::move(part.way);
  for (const FolderId& id : inherited_) ++way_down_[id];
  // Copied: the teller reads the part's texts when it comes to its outcomes.
  src_path_ = part.src_text;
  dst_path_ = part.dst_text;
  levels_.emplace_back();
  Level& root = levels_.front();
  root.src = std::move(part.src);
  root.dst = std::move(part.dst);
  root.pending = std::make_unique<SubfolderList>(std::move(part.names));
  root.src_len = src_path_.size();
  root.dst_len = dst_path_.size();
  top_ = 0;
  Loop();
  // A stop leaves levels open: what they gave is told all the same, deepest first.
  for (std::size_t i = top_ + 1; i-- > 0;) Hand(levels_[i]);
}

}  // namespace

void CopyTree(FileSystem& fs, TreeEnds ends, const TreeOptions& options, Report& report,
              CreationSink* sink) {
  unsigned jobs = options.jobs;
  TreeOptions::Sharing sharing = options.sharing;
  if ((jobs == 0 || sharing == TreeOptions::Sharing::kChosen) && ends.source && ends.destination) {
    const unsigned remote = fs.SuggestedJobs(*ends.source, *ends.destination);
    if (sharing == TreeOptions::Sharing::kChosen) {
      sharing = remote > 1 ? TreeOptions::Sharing::kAhead : TreeOptions::Sharing::kParts;
    }
    if (jobs == 0)
      jobs = remote > 1 ? remote : fs.SuggestedWalkers(*ends.source, *ends.destination);
  }
  jobs = std::max(jobs, 1u);
  if (sharing == TreeOptions::Sharing::kParts) {
    Walk walk(fs, options, report, sink, 1);
    walk.ShareWith(jobs);
    return walk.Run(std::move(ends));
  }
  Walk(fs, options, report, sink, jobs).Run(std::move(ends));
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
