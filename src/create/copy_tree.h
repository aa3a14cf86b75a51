// The tree walk: a source folder's subfolders reproduced below a destination folder,
// depth first, each folder created before its own subfolders, in the listing's order.
#pragma once

#include <cstdint>
#include <memory>

#include "create/report.h"
#include "paths/file_system.h"

namespace delver {

// Which folders of a tree are left out: neither created nor entered, nor anything
// below them. Asked from several threads at once, so it keeps no state of its own.
class TreeFilter {
 public:
  virtual ~TreeFilter() = default;
  // `relative`: the folder's path below the top of the tree (its depth-1 folders are
  // single names), the names joined by the file system's separator.
  virtual bool Excludes(PathView relative) const = 0;
};

}  // namespace delver

namespace delver {

struct TreeOptions {
  // 1: only the source's direct subfolders; 0: no limit.
  std::uint32_t max_depth = 0;
  // Create nothing; tell what creating would meet.
  bool dry_run = false;
  // How many walkers share the walk, each making a part of the tree: 1 walks alone; 0
  // lets the file systems decide (many where every call is a round trip, a few on a
  // local disk). The folders made, the report and its order are the same whatever the
  // number.
  unsigned jobs = 0;
  // Folders left out (null: none). Counted in the report's `excluded`.
  const TreeFilter* filter = nullptr;
  // What each folder this run creates takes from its source folder (times,
  // permissions, owner, extended attributes), set once its own subfolders are made; a
  // failure to set any of it is a failure of that folder.
  CarrySet carry = 0;
  // Nothing is created or probed, and no destination is needed: every folder that would
  // be replicated is told as created, by its path relative to the source.
  bool list_only = false;
};

// The two folders a walk starts from. Each handle is the folder as the caller reached
// it (the destination as the chain ended in it); the texts are for reports and the
// guard. Without a destination handle, `destination_status` says why it could not be
// reached; when that is Ok in a dry run, the destination would be created, and
// everything below it would be too.
struct TreeEnds {
  std::unique_ptr<FolderHandle> source;
  PathView source_text;
  std::unique_ptr<FolderHandle> destination;
  PathView destination_text;
  Status destination_status;
  // In a dry run without a destination handle: the nearest folder on its way that
  // exists, whose file system's rules the names planned below it must meet.
  std::unique_ptr<FolderHandle> nearest;
};

// Creates below the destination a folder for every folder below the source. Refused
// (and said so in the report) when the destination is the source or lies inside it.
// A symbolic link in the source is not a folder of the tree (Windows junctions and
// folder links are created by name and never entered). In the destination, a folder
// there already is gone through, and so is a link of the user's own that leads to a
// folder, unless it leads into the source; another user's link fails with nothing
// created below it. Every folder is opened inside its parent's open handle, never by
// a text, and a source folder met again on its own way down (a mount that loops, the
// destination seen from inside the source) is not entered. A subfolder that cannot be
// read is still created; its subtree is left out and the walk goes on. Reported paths
// hold one separator between the destination text (without its trailing separators)
// and each name.
void CopyTree(FileSystem& fs, TreeEnds ends, const TreeOptions& options, Report& report,
              CreationSink* sink = nullptr);

// The same from two texts: both folders are opened as named (the user's links on the
// way followed).
void CopyTree(FileSystem& fs, PathView destination, PathView source, const TreeOptions& options,
              Report& report, CreationSink* sink = nullptr);

}  // namespace delver
