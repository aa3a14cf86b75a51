// The carried attributes of a folder on Linux and macOS, read and set through an open
// descriptor (also one opened with O_PATH, which the f-calls refuse: the system's own
// name for the descriptor, /proc/self/fd/N, stands in for it then).
#pragma once

#include "paths/file_system.h"

namespace delver::posix {

// What this process can carry: the owner only with the right to give a folder away.
CarrySet Carriable();

Status ReadAttributes(int fd, CarrySet what, FolderAttributes& out);
Status ApplyAttributes(int fd, CarrySet what, const FolderAttributes& attrs);

}  // namespace delver::posix
