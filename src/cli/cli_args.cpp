/*
 * Turns an argument vector into a CliRequest or the first usage error found. ParseArguments walks
 * the arguments once, sorting each into a path, a valued option matched against kValueOptions in
 * either spelling, a flag, or "--", and it returns at once on --help, --version or a bad value.
 * CheckCombinations then tests the options against each other and against the path count. Only
 * after that check passes are the source, destination and selection filled in from the paths.
 */
#include "cli/cli_args.h"

#include <string>

#include "cli/terminal_text.h"

namespace delver::cli {

namespace {

// The largest --jobs value accepted, and also the limit that Error puts in every usage error by
// default.
constexpr unsigned kMaxJobs = 64;
constexpr unsigned kMaxDepth = 1000000;

using messages::UsageError;

// Each error is built here with kMaxJobs as its limit; the --max-depth error overwrites the limit
// afterwards.
ParseResult Error(UsageError::Kind kind, std::string argument = {}, std::string other = {}) {
  ParseResult r;
  r.error.kind = kind;
  r.error.argument = std::move(argument);
  r.error.other = std::move(other);
  r.error.limit = kMaxJobs;
  return r;
}

bool Is(const PathText& arg, const PathChar* option) { return arg == option; }

// A whole number from 1 to `limit` in decimal digits; 0 when it is not one.
unsigned Number(const PathText& value, unsigned limit) {
  // More than seven characters is refused before the loop, so n stays below 10,000,000 and cannot
  // overflow. For example, "0" gives 0 and so reads as not a number, "65" against limit 64 gives
  // 0, and "007" gives 7.
  if (value.empty() || value.size() > 7) return 0;
  unsigned n = 0;
  for (PathChar c : value) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n <= limit ? n : 0;
}

// The options that take a value, as "--name VALUE" or "--name=VALUE".
struct ValueOption {
  const PathChar* name;
  const char* shown;
};
// A prefix match needs "=" right after the name, so "--exclude-from=x" never matches "--exclude":
// the character after "--exclude" is '-'. The order of the entries therefore does not decide which
// option is taken.
constexpr ValueOption kValueOptions[] = {
    {DV_PATH("--select"), "--select"},       {DV_PATH("--jobs"), "--jobs"},
    {DV_PATH("--exclude"), "--exclude"},     {DV_PATH("--exclude-from"), "--exclude-from"},
    {DV_PATH("--max-depth"), "--max-depth"}, {DV_PATH("--from-list"), "--from-list"},
};

// Checks that hold between the options once all are read; kNone when they do.
ParseResult CheckCombinations(const CliRequest& req, bool have_selection, std::size_t paths) {
  // Both --children and --tree count as tree mode.
  const bool tree = req.mode != MakeMode::kChain;
  const char* tree_option = req.mode == MakeMode::kChildren ? "--children" : "--tree";
  // What the folders made take from their sources, in the order --help gives it.
  const std::pair<bool, const char*> carried[] = {
      {(req.carry & kCarryTimes) != 0, "--times"},
      {(req.carry & kCarryPerms) != 0, "--perms"},
      {(req.carry & kCarryOwner) != 0, "--owner"},
      {(req.carry & kCarryXattrs) != 0, "--xattrs"},
      {req.archive, "--archive"},
  };
  // Stays "" when nothing is carried, which the tests below detect through its first character.
  const char* first_carried = "";
  for (const auto& [given, name] : carried) {
    if (given) {
      first_carried = name;
      break;
    }
  }
  // The options of the tree walk, in the order --help gives them.
  const std::pair<bool, const char*> tree_only[] = {
      {!req.excludes.empty(), "--exclude"},    {!req.exclude_files.empty(), "--exclude-from"},
      {req.exclude_vcs, "--exclude-vcs"},      {req.max_depth != 0, "--max-depth"},
      {*first_carried != '\0', first_carried}, {req.list, "--list"},
  };
  // --from-list refuses tree mode, --select and every tree-walk option, and it needs exactly one
  // path, which becomes the destination.
  if (req.from_list) {
    if (tree) return Error(UsageError::kOptionsConflict, "--from-list", tree_option);
    if (have_selection) return Error(UsageError::kOptionsConflict, "--from-list", "--select");
    for (const auto& [given, name] : tree_only) {
      if (given) {
        return Error(UsageError::kOptionsConflict, "--from-list", name);
      }
    }
    if (req.from0 && req.outline)
      return Error(UsageError::kOptionsConflict, "--from0", "--outline");
    if (req.null_terminated && !req.dry_run) return Error(UsageError::kNullNeedsDryRun);
    if (paths != 1) return Error(UsageError::kFromListPaths);
    return {};
  }
  // Outside --from-list, --from0 and --outline have nothing to modify.
  if (req.from0) return Error(UsageError::kNeedsOption, "--from0", "--from-list");
  if (req.outline) return Error(UsageError::kNeedsOption, "--outline", "--from-list");
  // Each tree-walk option needs --children or --tree. Only the first one given, in the tree_only
  // order, is reported.
  for (const auto& [given, name] : tree_only) {
    if (given && !tree) return Error(UsageError::kNeedsTreeMode, name);
  }
  if (req.max_depth != 0 && req.mode == MakeMode::kChildren) {
    return Error(UsageError::kOptionsConflict, "--children", "--max-depth");
  }
  // --list takes a single path, the source, and leaves the destination unset.
  if (req.list) {
    if (req.dry_run) return Error(UsageError::kOptionsConflict, "--list", "--dry-run");
    if (have_selection) return Error(UsageError::kOptionsConflict, "--list", "--select");
    // A list makes nothing to give anything to.
    if (*first_carried != '\0') {
      return Error(UsageError::kOptionsConflict, "--list", first_carried);
    }
    if (paths != 1) return Error(UsageError::kListPaths);
    return {};
  }
  // Without a dry run there is no list to end with NULs: the folders would be made.
  if (req.null_terminated && !req.dry_run) return Error(UsageError::kNullNeedsDryRun);
  // With neither --list nor --from-list, exactly two paths are needed: the source and the
  // destination.
  if (paths != 2) {
    return Error(paths < 2 ? UsageError::kTooFewPaths : UsageError::kTooManyPaths);
  }
  return {};
}

}  // namespace

ParseResult ParseArguments(const std::vector<PathText>& args) {
  ParseResult result;
  CliRequest& req = result.request;
  std::vector<const PathText*> paths;
  bool have_selection = false;
  bool options_ended = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const PathText& arg = args[i];
    // Anything shorter than two characters, not starting with '-', or coming after "--" is a path,
    // so "" counts as one too.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      paths.push_back(&arg);  // "-" alone is a name too
      continue;
    }
    // An option with a value, in either spelling.
    const ValueOption* valued = nullptr;
    PathText value;
    for (const ValueOption& option : kValueOptions) {
      const PathText name = option.name;
      if (arg == name) {
        // The bare spelling consumes the next argument as the value even when it starts with '-'.
        // Given last, it has no value to take.
        if (i + 1 == args.size()) return Error(UsageError::kOptionNeedsValue, option.shown);
        value = args[++i];
      } else if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
                 arg[name.size()] == '=') {
        // The "=" spelling allows an empty value, e.g. "--select=" selects "".
        value = arg.substr(name.size() + 1);
      } else {
        continue;
      }
      valued = &option;
      break;
    }
    // Left as kChain when this argument sets no mode.
    MakeMode mode = MakeMode::kChain;
    if (valued != nullptr) {
      const PathText name = valued->name;
      if (name == DV_PATH("--select")) {
        req.selection = value;
        have_selection = true;
      } else if (name == DV_PATH("--jobs")) {
        req.jobs = Number(value, kMaxJobs);
        if (req.jobs == 0) return Error(UsageError::kJobsOutOfRange);
      } else if (name == DV_PATH("--exclude")) {
        req.excludes.push_back(value);
      } else if (name == DV_PATH("--exclude-from")) {
        req.exclude_files.push_back(value);
      } else if (name == DV_PATH("--max-depth")) {
        req.max_depth = Number(value, kMaxDepth);
        if (req.max_depth == 0) {
          ParseResult r = Error(UsageError::kNumberOutOfRange, "--max-depth");
          r.error.limit = kMaxDepth;
          return r;
        }
      } else {
        // Only --from-list remains. It is the only valued option whose empty value is refused
        // here.
        req.from_list = true;
        req.list_file = value;
        if (value.empty()) return Error(UsageError::kOptionNeedsValue, "--from-list");
      }
    } else if (Is(arg, DV_PATH("--"))) {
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
    } else if (Is(arg, DV_PATH("--exclude-vcs"))) {
      req.exclude_vcs = true;
    } else if (Is(arg, DV_PATH("--times"))) {
      req.carry |= kCarryTimes;
    } else if (Is(arg, DV_PATH("--perms"))) {
      req.carry |= kCarryPerms;
    } else if (Is(arg, DV_PATH("--owner"))) {
      req.carry |= kCarryOwner;
    } else if (Is(arg, DV_PATH("--xattrs"))) {
      req.carry |= kCarryXattrs;
    } else if (Is(arg, DV_PATH("--archive")) || Is(arg, DV_PATH("-a"))) {
      req.archive = true;
    } else if (Is(arg, DV_PATH("--list"))) {
      req.list = true;
    } else if (Is(arg, DV_PATH("--from0"))) {
      req.from0 = true;
    } else if (Is(arg, DV_PATH("--outline"))) {
      req.outline = true;
    } else {
      // The argument goes through TerminalText before it is stored in the error, so the message
      // echoes it escaped.
      return Error(UsageError::kUnknownOption, TerminalText(arg));
    }
    // Repeating the same mode is accepted; giving --children and --tree together, in either order,
    // is refused.
    if (mode != MakeMode::kChain) {
      if (req.mode != MakeMode::kChain && req.mode != mode) {
        return Error(UsageError::kChildrenAndTree);
      }
      req.mode = mode;
    }
  }

  // CheckCombinations guarantees one path for --from-list or --list and two otherwise, so the
  // indexing into paths below stays in range.
  ParseResult combined = CheckCombinations(req, have_selection, paths.size());
  if (!combined.ok()) return combined;
  if (req.from_list) {
    req.destination = *paths[0];
    if (req.destination.empty()) return Error(UsageError::kEmptyDestination);
    return result;
  }
  req.source = *paths[0];
  if (req.source.empty()) return Error(UsageError::kEmptySource);
  if (!req.list) {
    req.destination = *paths[1];
    if (req.destination.empty()) return Error(UsageError::kEmptyDestination);
  }
  // An explicit selection only has to appear somewhere in the source text. For example, source
  // "C:\Work\Sales" with --select Sales passes, and so does --select Work.
  if (!have_selection) {
    // As a copy makes it: the source's own folder, by its name, inside DESTINATION.
    req.selection = OwnName(req.source);
  } else if (req.source.find(req.selection) == PathText::npos) {
    return Error(UsageError::kSelectionNotInSource);
  }
  // In chain mode an empty selection leaves nothing to make; the tree modes accept one.
  if (req.mode == MakeMode::kChain && req.selection.empty()) {
    return Error(UsageError::kNothingToCreate);
  }
  return result;
}

}  // namespace delver::cli
