// A folder structure read from a list, made inside a destination folder: each folder
// once, each parent before its children, every one created inside its parent's open
// handle, never through a text.
#pragma once

#include <memory>

#include "create/make_chain.h"
#include "create/report.h"
#include "create/structure_list.h"
#include "paths/file_system.h"

namespace delver {

// Opens `destination` as named (the user's links on the way followed), then makes the
// list's folders as the tree walk makes a source folder's subfolders (copy_tree.h), the
// list standing for the source: depth first in the list's order, under the walk's
// rules and failure policy. A folder there already is gone through, and so is a link
// of the user's own that leads to one; another user's link, a file, or a refusal of the
// system fails that folder, and nothing below it is made. A folder replaced while the
// run is below it is reported by its own name, and the rest of the list is still made.
// Reported paths are the destination text (without trailing separators), one separator
// and the names. With `dry_run` nothing is created: each folder tells what creating it
// would meet, and below one that is not there yet every folder would be created. The
// sink's stop request ends the work at the next folder. However deep the list, only
// as many handles are held at once as the file system's level budget allows; `jobs`
// walkers share the work as they share a walk (0: as the file system suits), with the
// same outcomes in the same order.
// With `make_destination`, a destination that is missing while its parent folder exists
// is made first, as a level of its own (counted, and marked in the report).
// The work runs on a thread of its own, as the make command's does (executor.h): a
// stop brings the report back within a second even when a call never returns, and the
// list and a file system owned by a shared pointer stay alive for that call.
void MakeFromList(FileSystem& fs, const std::shared_ptr<const FolderList>& list,
                  PathView destination, bool dry_run, Report& report, CreationSink* sink = nullptr,
                  bool make_destination = false, unsigned jobs = 0);
// The same with a copy of `list`.
void MakeFromList(FileSystem& fs, const FolderList& list, PathView destination, bool dry_run,
                  Report& report, CreationSink* sink = nullptr, bool make_destination = false,
                  unsigned jobs = 0);

}  // namespace delver
