// The tree walk's entry: the checks made once for the whole tree (the guard, the source
// listed, a destination to make in), then the walk, shared by walker threads (see
// part_pool.h) that each walk a part of the tree under the same rules (walk_rules.h)
// with the same level stack (walker.h). The outcomes are told on the caller's thread,
// in the order of a walk alone.
#include "create/copy_tree.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "create/executor.h"
#include "create/outcome_log.h"
#include "create/part_pool.h"
#include "create/walker.h"

namespace delver {

namespace {

// The handles a walker cannot do without (see Walkers).
constexpr std::size_t kLeastHandles = 2 + kStepHandles;

PathView TrimTrailing(PathView text, PathChar sep) {
  while (!text.empty() && text.back() == sep) text.remove_suffix(1);
  return text;
}

// How many walkers share the walk: as asked, else as the file systems suit (many where
// every call waits on a network, a few on a local disk), and no more than the
// descriptor budget keeps busy. At the least a walker holds three handles: the folder
// it works in, on both sides, and the one it steps into (a folder without subfolders is
// never opened in the destination, and going into one with subfolders, the walker lets
// go of the folder it was in once its share is used up; its part's folder is let go too
// while it is below it).
unsigned Walkers(FileSystem& fs, const TreeOptions& options, FolderHandle& src, FolderHandle* dst,
                 std::size_t handles) {
  unsigned jobs = options.jobs;
  if (jobs == 0) {
    FolderHandle& other = dst != nullptr ? *dst : src;
    const unsigned remote = fs.SuggestedJobs(src, other);
    jobs = remote > 1 ? remote : fs.SuggestedWalkers(src, other);
  }
  jobs = std::max(jobs, 1u);
  const std::size_t fit = std::max<std::size_t>(handles / kLeastHandles, 1);
  return static_cast<unsigned>(std::min<std::size_t>(jobs, fit));
}

// The guard by identity, for a destination reached through a link or written another
// way. In a dry run the destination may not be there yet: then its nearest existing
// ancestor is asked, since the chain would be created inside that.
bool DestinationInsideSourceFolder(FileSystem& fs, PathView destination, FolderHandle* dst,
                                   FolderHandle& src) {
  if (dst != nullptr) return fs.IsSameOrInsideFolder(*dst, src);
  const PathChar sep = Separator(fs.style());
  PathText text(destination);
  for (;;) {
    PathText parent = ParentPath(text, fs.style());
    if (parent.empty() || parent.size() >= text.size()) {
      // A relative text lies in the current folder.
      if (destination.empty() || destination.front() == sep) return false;
      parent.assign(1, PathChar('.'));
    }
    std::unique_ptr<FolderHandle> ancestor;
    // Only compared by identity: opened as the system follows the text.
    if (fs.OpenFolderToRead(parent, ancestor).ok()) {
      return fs.IsSameOrInsideFolder(*ancestor, src);
    }
    if (parent == DV_PATH(".")) return false;
    text = std::move(parent);
  }
}

}  // namespace

bool IntoSource(FileSystem& fs, PathView destination, FolderHandle* destination_handle,
                PathView source_text, FolderHandle& source) {
  return IsSameOrInside(destination, source_text, fs.style()) ||
         DestinationInsideSourceFolder(fs, destination, destination_handle, source);
}

void CopyTree(FileSystem& fs, TreeEnds ends, const TreeOptions& options, Report& report,
              CreationSink* sink) {
  const PathChar sep = Separator(fs.style());
  const PathView source = ends.source_text;
  const PathView destination = ends.destination_text;
  const bool guarded = GuardedAgainstItsSource(options);
  if (ShouldStop(report, sink)) return;
  if (guarded) {
    // The guard climbs the destination's ancestors: a call that may not answer.
    const CallSubject about_guard(destination);
    if (IntoSource(fs, destination, ends.destination.get(), source, *ends.source)) {
      report.tree_refused = true;
      return;
    }
  }

  // Paths are reported with one separator between a name and what precedes it, also
  // when the destination text ends in a separator ("E:\" or an empty relative part).
  const PathView src_text = TrimTrailing(source, sep);
  const PathView dst_text = TrimTrailing(destination, sep);
  const PathView shown_source = src_text.empty() ? source : src_text;
  const PathView shown_destination = dst_text.empty() ? destination : dst_text;

  // Made before the part, so that it is gone after it: the part holds slots of its
  // budget.
  std::shared_ptr<WalkContext> context;
  auto part = std::make_unique<Part>();
  const bool hints = options.max_depth == 0 || options.max_depth > 1;
  std::optional<CallSubject> about(std::in_place, shown_source);
  Status st = fs.ReadSubfolders(*ends.source, hints, part->names);
  if (!st.ok()) return RecordFailure(report, sink, shown_source, st, true);
  if (part->names.empty()) return;
  if (options.list_only) {
    ends.destination.reset();
  } else {
    if (!ends.destination && (!options.dry_run || !ends.destination_status.ok())) {
      // Nowhere to create the subfolders in: one failure for them all.
      const Status why =
          ends.destination_status.ok() ? Status::Errno(ENOENT) : ends.destination_status;
      return RecordFailure(report, sink, shown_destination, why, true);
    }
  }

  // The top of the way down: the source and the destination themselves.
  auto top = std::make_shared<WayNode>();
  top->has_src = fs.Identify(*ends.source, top->src);
  top->has_dst = ends.destination && fs.Identify(*ends.destination, top->dst);
  if (top->has_dst && top->has_src && top->dst == top->src) top->has_dst = false;
  part->way = std::move(top);

  // The budget in handles: the file system's levels, each two, came from what it may
  // open beside the handles open now. The part's own (the source and the destination,
  // open already) are among the slots all the same; the rules' handle and the way back
  // to the top of the destination, both made below, are not.
  const std::size_t levels = std::max<std::size_t>(fs.OpenLevelBudget(), 1);
  const bool nearest = !ends.destination && !options.list_only && ends.nearest;
  const long held = 1 + (ends.destination || nearest ? 1 : 0);
  const long beside = 1 + (ends.destination ? 1 : 0);
  const long handles = std::max(static_cast<long>(levels * 2) + held - beside, held + 1);
  const unsigned walkers =
      Walkers(fs, options, *ends.source, ends.destination.get(), static_cast<std::size_t>(handles));
  // The rules keep the source folder for their checks; the walk works on a handle of
  // its own.
  std::unique_ptr<FolderHandle> rules_src;
  st = fs.Duplicate(*ends.source, rules_src);
  if (!st.ok()) return RecordFailure(report, sink, shown_source, st, true);
  part->src = std::move(ends.source);
  part->dst = std::move(ends.destination);
  if (nearest) part->nearest = std::move(ends.nearest);
  // Whether the destination folds letter case: asked once, of the folder the walk makes
  // its subfolders in (or, in a dry run, the nearest one there).
  TreeOptions walk_options = options;
  FolderHandle* asked = part->dst ? part->dst.get() : part->nearest.get();
  walk_options.fold_case = options.fold_case || (asked != nullptr && fs.FoldsCase(*asked));
  if (walk_options.fold_case) MarkCaseTwins(part->names);
  about.reset();
  // The rules' own handle is held for the whole walk, outside the budget's leases.
  context = std::make_shared<WalkContext>(fs, walk_options, std::move(rules_src), handles);
  context->level_share = std::max(levels / walkers, WalkContext::kLeastLevelShare);
  // Only a way back to the parts' own folders: a walk goes on without it.
  if (part->dst && !fs.Duplicate(*part->dst, context->root_dst).ok()) context->root_dst.reset();
  part->lease = context->budget.Lease();
  part->lease.Grow(held + kStepHandles);

  TextCursor texts(options.list_only ? PathView() : src_text,
                   options.list_only ? PathView() : dst_text, sep, options.list_only);
  if (sink == nullptr || !sink->WantsPaths()) {
    context->failure_paths_only = true;
    texts.FailuresOnly();
  }
  auto run = [context](PartPool& pool, Part& p, Outcomes& outcomes, WalkerPlace& place) {
    Walker walker(*context, &pool, outcomes, place, [&pool] { return pool.Stopped(); });
    walker.Run(p);
  };
  std::shared_ptr<PartPool> pool;
  try {
    pool = PartPool::Start(context, walkers, run);
  } catch (...) {
    // Not even the pool could be made: the walk is done here, alone.
  }
  if (pool && pool->threads() > 0)
    return pool->Tell(std::move(part), std::move(texts), report, sink);

  // No thread could be started: the walk goes on alone on the caller's thread.
  DirectOutcomes direct(std::move(texts), report, sink);
  WalkerPlace place;
  Walker walker(*context, nullptr, direct, place, [&] { return ShouldStop(report, sink); });
  walker.Run(*part);
}

void CopyTree(FileSystem& fs, PathView destination, PathView source, const TreeOptions& options,
              Report& report, CreationSink* sink) {
  const PathChar sep = Separator(fs.style());
  TreeEnds ends;
  ends.source_text = source;
  ends.destination_text = destination;
  // The source is only read, and followed as the user named it.
  Status st;
  {
    const CallSubject about(source);
    st = fs.OpenFolderToRead(source, ends.source);
  }
  if (!st.ok()) {
    const PathView shown = TrimTrailing(source, sep);
    return RecordFailure(report, sink, shown.empty() ? source : shown, st, true);
  }
  if (!options.list_only) {
    const CallSubject about(destination);
    ends.destination_status = fs.OpenFolder(destination, ends.destination);
  }
  CopyTree(fs, std::move(ends), options, report, sink);
}

}  // namespace delver
