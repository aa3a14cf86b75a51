// Test support on Windows: a folder that holds a link to a sibling folder.
#pragma once

#ifdef _WIN32

#include "paths/path_text.h"
#include "support/temp_folder.h"

namespace delver::testing {

// A folder that holds `target` (which holds `inner`) and `link`, a junction or
// symbolic link to `target`. Real Windows makes a junction inside `tmp`, which needs no
// privilege. Wine 8 can make neither a junction nor a symbolic link (its
// CreateSymbolicLinkW reports success and makes nothing), so there the build prepares
// such a folder with a Unix symbolic link, which Wine shows as a reparse point, and
// names it in DELVER_LINK_FIXTURE; tests must then leave that folder as it is.
class LinkFixture {
 public:
  explicit LinkFixture(const TempFolder& tmp);
  PathText folder;  // empty when no link can be had here
  const char* how = "";
};

}  // namespace delver::testing

#endif  // _WIN32
