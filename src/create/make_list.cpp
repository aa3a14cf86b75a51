// A list made as a tree walk whose source is the list (list_tree.h): the walk's levels,
// rules, failure policy, report and walkers, with only the destination made here first.
#include "create/make_list.h"

#include <memory>
#include <utility>

#include "create/copy_tree.h"
#include "create/executor.h"
#include "create/list_tree.h"

namespace delver {

namespace {

// The list made, on the run's own thread.
void Steps(FileSystem& fs, const std::shared_ptr<FileSystem>& fs_owner,
           const std::shared_ptr<const FolderList>& list, PathView destination, bool dry_run,
           unsigned jobs, Report& report, CreationSink* sink, bool make_destination) {
  if (list->size() == 0) return;
  auto tree = std::make_shared<ListTree>(fs, fs_owner, list);
  TreeEnds ends;
  ends.source = tree->Top();
  ends.destination_text = destination;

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
    ends.destination = ListTree::Wrap(std::move(made.end));
    ends.nearest = ListTree::Wrap(std::move(made.nearest_existing));
  } else {
    std::unique_ptr<FolderHandle> opened;
    {
      const CallSubject about(destination);
      ends.destination_status = fs.OpenFolder(destination, opened);
    }
    ends.destination = ListTree::Wrap(std::move(opened));
  }

  TreeOptions options;
  options.dry_run = dry_run;
  options.jobs = jobs;
  options.listed_source = true;
  CopyTree(*tree, std::move(ends), options, report, sink);
}

}  // namespace

void MakeFromList(FileSystem& fs, const std::shared_ptr<const FolderList>& list,
                  PathView destination, bool dry_run, Report& report, CreationSink* sink,
                  bool make_destination, unsigned jobs) {
  if (list == nullptr) return;
  // What the run's thread uses is its own (see RunMakeCommand).
  std::shared_ptr<FileSystem> fs_owner = fs.weak_from_this().lock();
  RunStoppable(
      [fs = &fs, fs_owner, list, destination = PathText(destination), dry_run, make_destination,
       jobs](Report& told, CreationSink* relay) {
        Steps(*fs, fs_owner, list, destination, dry_run, jobs, told, relay, make_destination);
      },
      report, sink);
}

void MakeFromList(FileSystem& fs, const FolderList& list, PathView destination, bool dry_run,
                  Report& report, CreationSink* sink, bool make_destination, unsigned jobs) {
  MakeFromList(fs, std::make_shared<const FolderList>(list), destination, dry_run, report, sink,
               make_destination, jobs);
}

}  // namespace delver
