// The tree walk: a source folder's subfolders reproduced below a destination folder,
// depth first, each folder created before its own subfolders, in the listing's order.
#pragma once

#include <cstdint>
#include <memory>

#include "create/report.h"
#include "paths/file_system.h"

namespace delver {

// Which folders of a tree are left out: neither created nor entered, nor anything
// below them. The verdict on a folder depends on its name and on its parent's state, a
// small handle the filter gives out and the walk keeps for each folder it is in, so a
// folder costs the same at any depth. Asked from several threads at once. One owned by
// a shared pointer is kept alive by the walk that uses it, for a walker left behind in
// a call that does not answer.
class TreeFilter : public std::enable_shared_from_this<TreeFilter> {
 public:
  using State = std::uint32_t;
  // Enter's answer for a folder that is left out.
  static constexpr State kLeftOut = 0xFFFFFFFFu;

  virtual ~TreeFilter() = default;
  // The state of the top of the tree (the source folder itself).
  virtual State Top() const = 0;
  // The state of the subfolder `name` of a folder in state `parent`, or kLeftOut.
  virtual State Enter(State parent, PathView name) const = 0;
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
  // The destination does not tell apart names that differ only in letter case: source
  // folders whose names fold to one are each told as a failure (and made as one). The
  // walk asks the destination itself; a caller may set it to have it so anyway.
  bool fold_case = false;
  // The source is a listing given whole (a list read before the run), not a folder on a
  // disk: nothing made can lie inside it.
  bool listed_source = false;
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

// Whether a walk under these options is refused a destination in its own source: one
// that goes deeper than one level would meet the folders it creates (one level cannot
// loop, a list of the tree makes nothing, and a listed source is on no disk).
inline bool GuardedAgainstItsSource(const TreeOptions& options) {
  return options.max_depth != 1 && !options.list_only && !options.listed_source;
}

// Whether subfolders made in `destination` would be made in the source or below it: by
// the texts, and by what the destination leads to (its handle when it is open, else the
// nearest existing folder on its way, in which it would be made).
bool IntoSource(FileSystem& fs, PathView destination, FolderHandle* destination_handle,
                PathView source_text, FolderHandle& source);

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
