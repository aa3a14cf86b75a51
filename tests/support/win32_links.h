// Test support on Windows: links and junctions made on demand, on real Windows and
// under Wine.
#pragma once

#ifdef _WIN32

#include <string>
#include <vector>

#include "paths/path_text.h"
#include "support/temp_folder.h"

namespace delver::testing {

// Whether the tests run under Wine, whose file system is a Unix one underneath.
bool UnderWine();

// Under Wine only: runs `command` with the Unix shell and tells whether it succeeded.
// Wine starts a Unix program named by its Windows path as a Unix process.
bool RunUnix(const std::string& command);

// The Unix path of a Windows path, quoted for the shell (under Wine only).
std::string UnixQuoted(const PathText& windows_path);

// Links made for a test, removed again when it ends (declare it after the temporary
// folder, so that it goes first: Wine cannot remove a Unix link itself).
class Links {
 public:
  Links() = default;
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;
  ~Links();
  // Makes `at` (which must not exist) a link to the existing folder `target`: a
  // junction on Windows, which needs no privilege; a Unix symbolic link under Wine,
  // which cannot make a junction or a symbolic link itself (its CreateSymbolicLinkW
  // reports success and makes nothing) but shows a Unix link as a reparse point.
  // `why` says what failed.
  bool Make(const PathText& at, const PathText& target, std::string& why);

 private:
  std::vector<PathText> made_;
};

// Makes the link `link` to `folder` one that steers no run. Wine reports for a link
// the security of what it leads to (it opens the target even when asked for the link),
// and as owner the running user for files of its own Unix user and an anonymous user
// for any other: there `folder` is given to another Unix user, which needs root. On
// real Windows the link itself is opened to Everyone's changes.
// False (with `why`) where that cannot be done here.
bool MakeForeign(const PathText& link, const PathText& folder, std::string& why);

// A folder that holds `target` (which holds `inner`) and `link`, a junction or
// symbolic link to `target`. Under Wine a link is made through the Unix shell; where
// that is not possible the build may prepare such a folder (with a Unix symbolic link)
// and name it in DELVER_LINK_FIXTURE; tests must then leave that folder as it is.
class LinkFixture {
 public:
  explicit LinkFixture(const TempFolder& tmp);
  PathText folder;  // empty when no link can be had here
  const char* how = "";
  Links links;
};

}  // namespace delver::testing

#endif  // _WIN32
