// The chain of folders: a relative path created below a base folder, one creation
// per level, outermost first.
#pragma once

#include <string>
#include <vector>

#include "paths/file_system.h"

namespace delver {

struct LevelOutcome {
  PathText path;  // the full text the level was asked for with
  Status status;  // created, there already, or failed with the platform's reason
};

struct ChainResult {
  bool refused = false;    // nothing was tried; see refusal
  std::string refusal;     // a short message for the user (UTF-8)
  std::vector<LevelOutcome> levels;
};

// The message for a relative part that names a parent folder.
extern const char kParentComponentRefusal[];
// The reason given for a level below one that could not be created or entered.
extern const char kLevelAboveFailed[];

// Creates each level of `relative` below `base`: base + separator + first component,
// then the next component below that, and so on. A failing level does not stop the
// chain (the levels below it are still reported, and fail in turn). A link standing
// where a level would go is not followed: that level fails. A relative part
// with a ".." component would lead outside the base and is refused before anything
// is created.
// With `dry_run` nothing is created: a level that is not there yet is reported as
// created (it would be), and so is every level below it.
ChainResult MakeChain(FileSystem& fs, PathView relative, PathView base, bool dry_run = false);

}  // namespace delver
