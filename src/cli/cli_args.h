// The command line of delver-cli, parsed as a pure function of the argument vector so
// that tests and a fuzzer can call it without a process.
#pragma once

#include <string>
#include <vector>

#include "paths/path_text.h"

namespace delver::cli {

struct CliRequest {
  enum Action { kRun, kHelp, kVersion };
  Action action = kRun;
  int index = 0;  // 0: the chain only; 1: --children; 2: --tree
  PathText source;
  PathText destination;
  PathText selection;  // the marked part of the source; all of it unless --select
  bool dry_run = false;
  bool null_terminated = false;  // --null: the dry-run list as raw paths, each ended by NUL
  bool quiet = false;
};

struct ParseResult {
  std::string error;  // a usage error (UTF-8); empty when `request` is valid
  CliRequest request;
  bool ok() const { return error.empty(); }
};

// `args` are the arguments after the program's name, as the system hands them over.
ParseResult ParseArguments(const std::vector<PathText>& args);

// The text of --help.
extern const char kUsage[];

}  // namespace delver::cli
