// The tree walk: a source folder's subfolders reproduced below a destination folder,
// depth first, each folder created before its own subfolders, in the listing's order.
#pragma once

#include <cstdint>

#include "create/report.h"
#include "paths/file_system.h"

namespace delver {

struct TreeOptions {
  // 1: only the source's direct subfolders; 0: no limit.
  std::uint32_t max_depth = 0;
  // Create nothing; report as created every folder that is not there yet.
  bool dry_run = false;
};

// What the report says when the walk is refused, and what a failure's reason gets
// when the folders below it were left out.
extern const char kTreeRefusal[];
extern const char kLeftOutNote[];

// Creates below `destination` a folder for every folder below `source`. Refused (and
// said so in the report) when the destination is the source or lies inside it. Links
// and junctions in the source are created by name but never entered; a link in the
// destination where a folder would go is a failure. A subfolder that cannot be read
// is still created; its subtree is left out and the walk goes on. With max_depth 1
// nothing can loop, and the guard is not made. Reported paths hold one separator
// between the destination text (without its trailing separators) and each name.
void CopyTree(FileSystem& fs, PathView destination, PathView source, const TreeOptions& options,
              Report& report, CreationSink* sink = nullptr);

}  // namespace delver
