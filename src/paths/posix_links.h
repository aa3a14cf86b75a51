// How the POSIX file system follows a route through links: one component at a time
// from open descriptors, never by handing a text with links in it to the system, so
// that every link met is judged by whose it is before anything is done through it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "paths/file_system.h"

namespace delver::posix {

// Flags for a descriptor that only names a folder (enough for the *at calls).
#ifdef O_PATH
inline constexpr int kNameOnlyFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kNameOnlyFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
#endif

// How many links one route may go through before it counts as a loop (ELOOP), as the
// system itself counts them.
inline constexpr int kMaxLinks = 40;

// Whether a link may steer where this run creates folders: it belongs to the user
// running the program or to root, and nobody else can change the folder that holds it.
// That folder belongs to one of them and is writable by neither its group nor others,
// or it is sticky (where only an entry's owner may rename or remove it, as the
// kernel's protected links reason). Root's links are the system's own (/var/run,
// /lib); anyone else could point theirs at a folder of their choosing, or rename
// another link onto its name in a folder they may write to, at any moment.
bool TrustedLink(const struct stat& link, const struct stat& holder);

// Opens the folder `path` names, relative to `start` (AT_FDCWD: the current folder),
// with `flags` for the folder reached. Each component is opened without following a
// link; a link met is judged by TrustedLink (kForeignLink when it fails) and its
// target is taken up from there: an absolute target from "/" opened anew, ".." as the
// parent of the folder the route has reached. `links` is how many links the route went
// through before (and after, when given). A route that ends on anything but a folder
// is ENOTDIR, one that goes through more than kMaxLinks links ELOOP.
Status FollowRoute(int start, std::string_view path, int flags, int& out, int* links = nullptr);

// The link `name` of the folder `parent`, judged and gone through to the folder it
// leads to, opened with `flags`. kForeignLink for a link that steers no run (it or one
// met on its way); kLinkInTheWay when it leads to no folder. Where `name` turns out not
// to be a link: kMoved for a folder that took its place, kFileInTheWay for a file.
// Under kNever no link is gone through (kLinkInTheWay).
Status FollowLinkAt(int parent, const std::string& name, LinkRule rule, int flags, int& out);

}  // namespace delver::posix
