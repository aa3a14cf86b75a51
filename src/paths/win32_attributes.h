// The carried attributes of a folder on Windows, read and set through an open handle:
// the times and the attributes hidden, system, read-only and not content indexed, the
// explicit entries of the DACL (the inherited ones come from the new folder's own
// parent, as Windows gives them), and the owner.
#pragma once

#include <windows.h>

#include "paths/file_system.h"

namespace delver::win32 {

// The access a handle needs to read, and to be given, what `what` asks for.
ACCESS_MASK ReadAccess(CarrySet what);
ACCESS_MASK ApplyAccess(CarrySet what);

// What this run can carry: the owner only where the restore privilege is there to be
// enabled (an elevated run); never extended attributes.
CarrySet Carriable();

Status ReadAttributes(HANDLE h, CarrySet what, FolderAttributes& out);
Status ApplyAttributes(HANDLE h, CarrySet what, const FolderAttributes& attrs);

}  // namespace delver::win32
