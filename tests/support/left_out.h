// Test support: whether a walk under a filter leaves out the folder at a path.
#pragma once

#include <string>

#include "create/copy_tree.h"

namespace delver::testing {

// Whether the walk leaves out the folder at `path` (names joined by "/", UTF-8): some
// folder on its way is left out, each asked with its parent's state as the walk asks.
inline bool LeftOut(const TreeFilter& filter, const std::string& path) {
  TreeFilter::State state = filter.Top();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    state = filter.Enter(state, FromUtf8(path.substr(start, i - start)));
    if (state == TreeFilter::kLeftOut) return true;
    start = i + 1;
  }
  return false;
}

}  // namespace delver::testing
