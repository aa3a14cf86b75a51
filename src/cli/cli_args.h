// The command line of delver-cli, parsed as a pure function of the argument vector so
// that tests and a fuzzer can call it without a process.
#pragma once

#include <string>
#include <vector>

#include "create/make_command.h"
#include "messages/messages.h"
#include "paths/path_text.h"

namespace delver::cli {

struct CliRequest {
  enum Action { kRun, kHelp, kVersion };
  Action action = kRun;
  MakeMode mode = MakeMode::kChain;  // --children, --tree
  PathText source;
  PathText destination;
  PathText selection;  // the marked part of the source; all of it unless --select
  bool dry_run = false;
  bool null_terminated = false;  // --null: the dry-run list as raw paths, each ended by NUL
  bool quiet = false;
  unsigned jobs = 0;  // --jobs N; 0: decided from the file systems
};

struct ParseResult {
  messages::UsageError error;  // kNone when `request` is valid
  CliRequest request;
  bool ok() const { return error.kind == messages::UsageError::kNone; }
};

// `args` are the arguments after the program's name, as the system hands them over.
ParseResult ParseArguments(const std::vector<PathText>& args);

}  // namespace delver::cli
