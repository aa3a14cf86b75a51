// Windows only: the text forms that the Win32 file system implementation hands to the
// system, exposed so that tests can check them.
#pragma once

#ifdef _WIN32

#include "paths/path_text.h"

namespace delver {

// The extended-length form (\\?\C:\..., \\?\UNC\server\share\...) of a path text, which
// the wide Win32 calls take without the MAX_PATH limit. Relative, drive-relative and
// rooted texts are made full against the current folder first; "." and ".." are
// resolved and the trailing dots and blanks of a name are trimmed as the ordinary form
// does; doubled separators count as one. A text already in the extended form keeps its
// prefix and is otherwise taken literally, but for doubled separators. A device text
// (\\.\...) is returned as it is. The empty text, and a text that holds a null
// character, give the empty text, which names nothing.
PathText ExtendedLengthPath(PathView text);

// Whether a reparse point of this tag stands for another place (a junction, a symbolic
// link, a mounted folder): such a folder is a link to the walk, never entered on the
// source side and gone through in the destination only when it is the user's own. Tag
// 0 means the system did not give one (Wine reports its symbolic links that way); it is
// taken for a link too, since a folder that cannot be told apart from a link must be
// judged as one.
bool IsLinkTag(unsigned long tag);

}  // namespace delver

#endif  // _WIN32
