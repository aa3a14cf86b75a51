#include "create/make_list.h"

#include <memory>
#include <vector>

#include "create/executor.h"

namespace delver {

namespace {

// One folder of the branch being made.
struct Level {
  std::uint32_t node;
  std::unique_ptr<FolderHandle> handle;  // null where the folder is only planned (dry run)
  std::size_t path_size;                 // its reported path's length
  std::uint32_t next;                    // the child to make next
  bool suspended = false;
};

// The list made, on the run's own thread.
void Steps(FileSystem& fs, const FolderList& list, PathView destination, bool dry_run,
           Report& report, CreationSink* sink, bool make_destination) {
  if (list.size() == 0) return;
  const PathStyle style = fs.style();
  PathText path(destination);
  while (path.size() > RootLength(path, style) + 1 && path.back() == Separator(style)) {
    path.pop_back();
  }
  const bool root_text = !path.empty() && path.back() == Separator(style);

  std::unique_ptr<FolderHandle> top;
  PathText parent;
  PathText name;
  if (make_destination && SplitMissingDestination(fs, destination, parent, name)) {
    // Made as the chain makes its levels; in a dry run it is only planned, and so is
    // everything below it.
    ChainResult made = MakeChain(
        fs, name, parent, dry_run,
        [&](PathView level, const Status& status, bool) {
          if (status.failed()) return RecordFailure(report, sink, level, status, true);
          if (status.ok()) report.made_destination = true;
          Record(report, sink, level, status);
        },
        nullptr, [&] { return ShouldStop(report, sink); });
    if (!made.end && !made.end_planned) return;  // told already
    top = std::move(made.end);
  } else {
    Status opened;
    {
      const CallSubject about(path);
      opened = fs.OpenFolder(destination, top);
    }
    if (!opened.ok()) {
      RecordFailure(report, sink, path, opened, true);
      return;
    }
  }
  const std::size_t budget = fs.OpenLevelBudget() > 0 ? fs.OpenLevelBudget() : 1;
  std::size_t open_handles = 1;
  std::size_t lowest_open = 0;  // the branch's levels below this one are suspended

  std::vector<Level> branch;
  branch.push_back({0, std::move(top), path.size(), list.first_child(0)});
  while (!branch.empty()) {
    Level& at = branch.back();
    if (at.next == FolderList::kNone) {
      // Done with this folder: its parent, if let go, is taken up again through it.
      if (branch.size() >= 2 && branch[branch.size() - 2].suspended) {
        Level& parent = branch[branch.size() - 2];
        const Status resumed = fs.Resume(*parent.handle, *at.handle);
        if (!resumed.ok()) {
          RecordFailure(report, sink, PathView(path).substr(0, parent.path_size), resumed, true);
          return;
        }
        parent.suspended = false;
        lowest_open = branch.size() - 2;
        ++open_handles;
      }
      if (at.handle != nullptr) --open_handles;
      branch.pop_back();
      if (!branch.empty()) path.resize(branch.back().path_size);
      continue;
    }
    if (ShouldStop(report, sink)) return;
    const std::uint32_t n = at.next;
    const PathView name = list.name(n);
    at.next = list.next_sibling(n);
    path.resize(at.path_size);
    if (!root_text || branch.size() > 1) path += Separator(style);
    path += name;
    const bool has_children = list.first_child(n) != FolderList::kNone;
    const CallSubject about(path);

    if (at.handle == nullptr) {
      // Below a folder a dry run would create: everything would be created.
      Record(report, sink, path, Status::Ok());
      if (has_children) branch.push_back({n, nullptr, path.size(), list.first_child(n)});
      continue;
    }
    const Status made =
        dry_run ? fs.ProbeChild(*at.handle, name) : fs.CreateChild(*at.handle, name);
    if (made.failed()) {
      RecordFailure(report, sink, path, made, has_children);
      continue;
    }
    Record(report, sink, path, made);
    if (!has_children) continue;
    if (dry_run && made.ok()) {
      branch.push_back({n, nullptr, path.size(), list.first_child(n)});
      continue;
    }
    std::unique_ptr<FolderHandle> child;
    const Status entered = fs.OpenChild(*at.handle, name, LinkRule::kOwnOnly, child);
    if (!entered.ok()) {
      RecordFailure(report, sink, path, entered, true);
      continue;
    }
    const std::size_t path_size = path.size();
    branch.push_back({n, std::move(child), path_size, list.first_child(n)});
    // Past the budget, the oldest open level of the branch lets its handle go.
    if (++open_handles > budget) {
      while (branch[lowest_open].handle == nullptr || branch[lowest_open].suspended) ++lowest_open;
      fs.Suspend(*branch[lowest_open].handle);
      branch[lowest_open].suspended = true;
      --open_handles;
    }
  }
}

}  // namespace

void MakeFromList(FileSystem& fs, const std::shared_ptr<const FolderList>& list,
                  PathView destination, bool dry_run, Report& report, CreationSink* sink,
                  bool make_destination) {
  if (list == nullptr) return;
  // What the run's thread uses is its own (see RunMakeCommand).
  std::shared_ptr<FileSystem> fs_owner = fs.weak_from_this().lock();
  RunStoppable(
      [fs = &fs, fs_owner, list, destination = PathText(destination), dry_run, make_destination](
          Report& told, CreationSink* relay) {
        Steps(*fs, *list, destination, dry_run, told, relay, make_destination);
      },
      report, sink);
}

void MakeFromList(FileSystem& fs, const FolderList& list, PathView destination, bool dry_run,
                  Report& report, CreationSink* sink, bool make_destination) {
  MakeFromList(fs, std::make_shared<const FolderList>(list), destination, dry_run, report, sink,
               make_destination);
}

}  // namespace delver
