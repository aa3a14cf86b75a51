// What delver-cli reads besides its arguments: exclude files and folder lists, read
// whole (on a thread of their own, so that a stop is heard meanwhile) and checked
// before anything is made. Each function prints what is wrong, on
// standard error, and answers false; the caller then exits with 2.
#pragma once

#include <string>

#include "cli/cli_args.h"
#include "create/exclude_patterns.h"
#include "create/report.h"
#include "create/structure_list.h"
#include "messages/messages.h"

namespace delver::cli {

// The whole of the file `name`, or of standard input for "-"; 0 or the error number.
// Reading stops, read in pieces, once `out` holds more than `limit` bytes (the caller
// refuses what is past its bound, with the line where it is passed).
int ReadInput(const PathText& name, std::string& out,
              std::size_t limit = static_cast<std::size_t>(-1));

// Where a stop asked for while a file is read is heard (the sink's stop) and told: the
// file that did not answer goes into the report, which is marked stopped, and the
// reading function answers false without a message of its own.
struct InputStop {
  Report& report;
  CreationSink* sink;
};

// The patterns of --exclude, --exclude-from and --exclude-vcs, in that order.
bool BuildExcludes(const CliRequest& request, ExcludePatterns& patterns,
                   messages::Language language, const InputStop& stop);

// The list of --from-list, in the format --from0 or --outline ask for.
bool ReadList(const CliRequest& request, FolderList& list, messages::Language language,
              const InputStop& stop);

}  // namespace delver::cli
