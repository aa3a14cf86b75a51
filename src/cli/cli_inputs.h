// What delver-cli reads besides its arguments: exclude files and folder lists, read
// whole and checked before anything is made. Each function prints what is wrong, on
// standard error, and answers false; the caller then exits with 2.
#pragma once

#include <string>

#include "cli/cli_args.h"
#include "create/exclude_patterns.h"
#include "create/structure_list.h"
#include "messages/messages.h"

namespace delver::cli {

// The whole of the file `name`, or of standard input for "-"; 0 or the error number.
// Reading stops, read in pieces, once `out` holds more than `limit` bytes (the caller
// refuses what is past its bound, with the line where it is passed).
int ReadInput(const PathText& name, std::string& out,
              std::size_t limit = static_cast<std::size_t>(-1));

// The patterns of --exclude, --exclude-from and --exclude-vcs, in that order.
bool BuildExcludes(const CliRequest& request, ExcludePatterns& patterns,
                   messages::Language language);

// The list of --from-list, in the format --from0 or --outline ask for.
bool ReadList(const CliRequest& request, FolderList& list, messages::Language language);

}  // namespace delver::cli
