#include "cli/cli_args.h"

#include <string>

#include "cli/terminal_text.h"

namespace delver::cli {

namespace {

constexpr unsigned kMaxJobs = 64;

using messages::UsageError;

ParseResult Error(UsageError::Kind kind, std::string argument = {}) {
  ParseResult r;
  r.error.kind = kind;
  r.error.argument = std::move(argument);
  r.error.limit = kMaxJobs;
  return r;
}

bool Is(const PathText& arg, const PathChar* option) { return arg == option; }

}  // namespace

ParseResult ParseArguments(const std::vector<PathText>& args) {
  ParseResult result;
  CliRequest& req = result.request;
  std::vector<const PathText*> paths;
  bool have_selection = false;
  bool options_ended = false;
  const PathText select_eq = DV_PATH("--select=");

  for (std::size_t i = 0; i < args.size(); ++i) {
    const PathText& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      paths.push_back(&arg);  // "-" alone is a name too
      continue;
    }
    MakeMode mode = MakeMode::kChain;
    if (Is(arg, DV_PATH("--"))) {
      options_ended = true;
    } else if (Is(arg, DV_PATH("--help"))) {
      req.action = CliRequest::kHelp;
      return result;
    } else if (Is(arg, DV_PATH("--version"))) {
      req.action = CliRequest::kVersion;
      return result;
    } else if (Is(arg, DV_PATH("--children"))) {
      mode = MakeMode::kChildren;
    } else if (Is(arg, DV_PATH("--tree"))) {
      mode = MakeMode::kTree;
    } else if (Is(arg, DV_PATH("--dry-run"))) {
      req.dry_run = true;
    } else if (Is(arg, DV_PATH("--null")) || Is(arg, DV_PATH("-0"))) {
      req.null_terminated = true;
    } else if (Is(arg, DV_PATH("--quiet"))) {
      req.quiet = true;
    } else if (Is(arg, DV_PATH("--jobs")) || arg.compare(0, 7, DV_PATH("--jobs=")) == 0) {
      PathText value;
      if (Is(arg, DV_PATH("--jobs"))) {
        if (i + 1 == args.size()) return Error(UsageError::kOptionNeedsValue, "--jobs");
        value = args[++i];
      } else {
        value = arg.substr(7);
      }
      unsigned n = 0;
      bool digits = !value.empty() && value.size() <= 3;
      for (PathChar c : value) {
        if (c < '0' || c > '9') digits = false;
        if (digits) n = n * 10 + static_cast<unsigned>(c - '0');
      }
      if (!digits || n < 1 || n > kMaxJobs) {
        return Error(UsageError::kJobsOutOfRange);
      }
      req.jobs = n;
    } else if (Is(arg, DV_PATH("--select"))) {
      if (i + 1 == args.size()) return Error(UsageError::kOptionNeedsValue, "--select");
      req.selection = args[++i];
      have_selection = true;
    } else if (arg.compare(0, select_eq.size(), select_eq) == 0) {
      req.selection = arg.substr(select_eq.size());
      have_selection = true;
    } else {
      return Error(UsageError::kUnknownOption, TerminalText(arg));
    }
    if (mode != MakeMode::kChain) {
      if (req.mode != MakeMode::kChain && req.mode != mode) {
        return Error(UsageError::kChildrenAndTree);
      }
      req.mode = mode;
    }
  }

  // Without a dry run there is no list to end with NULs: the folders would be made.
  if (req.null_terminated && !req.dry_run) return Error(UsageError::kNullNeedsDryRun);
  if (paths.size() != 2) {
    return Error(paths.size() < 2 ? UsageError::kTooFewPaths : UsageError::kTooManyPaths);
  }
  req.source = *paths[0];
  req.destination = *paths[1];
  if (req.source.empty()) return Error(UsageError::kEmptySource);
  if (req.destination.empty()) return Error(UsageError::kEmptyDestination);
  if (!have_selection) {
    req.selection = req.source;
  } else if (req.source.find(req.selection) == PathText::npos) {
    return Error(UsageError::kSelectionNotInSource);
  }
  if (req.mode == MakeMode::kChain && req.selection.empty()) {
    return Error(UsageError::kNothingToCreate);
  }
  return result;
}

}  // namespace delver::cli
