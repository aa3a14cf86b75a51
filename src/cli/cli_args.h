// The command line of delver-cli, parsed as a pure function of the argument vector so
// that tests and a fuzzer can call it without a process.
#pragma once

#include <cstdint>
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
  PathText selection;  // the marked part of the source; its own name unless --select
  bool dry_run = false;
  bool null_terminated = false;  // --null: the dry-run list as raw paths, each ended by NUL
  bool quiet = false;
  unsigned jobs = 0;  // --jobs N; 0: decided from the file systems
  // The tree's options (--children and --tree only).
  std::vector<PathText> excludes;       // --exclude PATTERN, in order
  std::vector<PathText> exclude_files;  // --exclude-from FILE, in order
  bool exclude_vcs = false;             // --exclude-vcs
  std::uint32_t max_depth = 0;          // --max-depth N; 0: no limit
  CarrySet carry = 0;                   // --times, --perms, --owner, --xattrs
  bool archive = false;                 // -a, --archive
  bool list = false;  // --list: the tree's folders relative to SOURCE; no DESTINATION
  // --from-list FILE ("-": standard input) DESTINATION: the folders a list names.
  bool from_list = false;
  PathText list_file;
  bool from0 = false;    // --from0: the list's entries are ended by NUL
  bool outline = false;  // --outline: the list is an indented outline
};

struct ParseResult {
  messages::UsageError error;  // kNone when `request` is valid
  CliRequest request;
  bool ok() const { return error.kind == messages::UsageError::kNone; }
};

// `args` are the arguments after the program's name, as the system hands them over.
ParseResult ParseArguments(const std::vector<PathText>& args);

}  // namespace delver::cli
