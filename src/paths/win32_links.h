// Windows only: whose links may steer a run, judged from the security of a link and of
// the folder that holds it.
#pragma once

#ifdef _WIN32

#include "paths/file_system.h"

namespace delver::win32 {

// Whether a link may be gone through, given the security descriptors (owner and DACL)
// of the link itself and of the folder that holds it: Ok, or kForeignLink.
//
// A link steers this run only where nobody but the run's own side could have put it
// there or could swap it: the user running the program, SYSTEM, the Administrators
// group and TrustedInstaller (each of the last three may change any file on the
// system anyway, as root may on POSIX). So both owners must be among them, and no one
// else may
//  - both add an entry to the holding folder (FILE_ADD_FILE or FILE_ADD_SUBDIRECTORY)
//    and take the link away (FILE_DELETE_CHILD on the folder, or DELETE on the link),
//    which together rename another entry onto the link's name;
//  - rewrite the link in place (FILE_WRITE_DATA or FILE_WRITE_ATTRIBUTES on it);
//  - change either DACL or owner (WRITE_DAC, WRITE_OWNER), which gives the rest.
// Generic rights count as what they stand for on files; a NULL DACL grants everything.
// Entries are read as the system's access check reads them, in order, the first to
// name a right deciding it, with entries that apply only to what is created below
// skipped. Which groups a stranger belongs to cannot be known here, so a deny counts
// only where it surely applies (to the very principal allowed, or to Everyone), and
// the rights of all others are taken together as if one stranger held them all.
// OWNER RIGHTS stands for the owner, judged on its own; CREATOR OWNER and CREATOR
// GROUP grant no one anything outside what is inherited.
//
// A system drive's root, where Authenticated Users may create folders but not remove
// others' entries, keeps a link there: such a link is followed as long as its own DACL
// gives no one else DELETE (a junction made there inherits Authenticated Users'
// modify right, and is then refused: any of them could rename it away).
Status JudgeLink(void* link_security, void* holder_security);

}  // namespace delver::win32

#endif  // _WIN32
