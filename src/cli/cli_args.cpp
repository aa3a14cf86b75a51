#include "cli/cli_args.h"

#include <string>

#include "cli/terminal_text.h"

namespace delver::cli {

const char kUsage[] =
    "Usage: delver-cli [--children | --tree] [--select TEXT] [--dry-run [--null]]\n"
    "                  [--quiet] [--jobs N] SOURCE DESTINATION\n"
    "\n"
    "Creates the marked part of SOURCE, without its drive or server root, as a chain of\n"
    "nested folders inside DESTINATION. Only folders are created; no file is read,\n"
    "written, moved or deleted.\n"
    "\n"
    "  --children      also create SOURCE's direct subfolders below the chain\n"
    "  --tree          also create SOURCE's whole subfolder tree below the chain\n"
    "  --select TEXT   the marked part of SOURCE (it must occur in SOURCE; default: all\n"
    "                  of it); with --children or --tree an empty TEXT puts the\n"
    "                  subfolders directly into DESTINATION\n"
    "  --dry-run       print each folder that would be created, and create nothing\n"
    "  -0, --null      with --dry-run, end each folder with a NUL byte instead of a\n"
    "                  newline and print it exactly as it is, unescaped (for xargs -0)\n"
    "  --quiet         print failures only, not the summary\n"
    "  --jobs N        keep N folders' steps in flight (1: one at a time); by default\n"
    "                  16 where SOURCE or DESTINATION is on a network or FUSE file\n"
    "                  system, 1 on a local disk\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "  --              end of the options\n"
    "\n"
    "Links: a symbolic link in SOURCE is not a folder of the tree (neither created nor\n"
    "entered); in DESTINATION an existing link of your own is gone through, another\n"
    "user's is not. On Windows, junctions in SOURCE are created by name, never entered.\n"
    "\n"
    "In every line printed, a name's control characters and bytes that are not UTF-8\n"
    "are shown escaped (\\e, \\n, \\x7f, ...), and a backslash as \\\\ (on Windows,\n"
    "where it is the separator, as it is).\n"
    "\n"
    "Exit status: 0 when every folder asked for exists at the end; 1 when some could\n"
    "not be created or the tree was refused or left out in part; 2 for bad usage or\n"
    "input, with nothing created.\n";

namespace {

constexpr unsigned kMaxJobs = 64;

ParseResult Error(std::string why) {
  ParseResult r;
  r.error = std::move(why);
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
        if (i + 1 == args.size()) return Error("--jobs needs a number N");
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
        return Error("--jobs takes a number from 1 to " + std::to_string(kMaxJobs));
      }
      req.jobs = n;
    } else if (Is(arg, DV_PATH("--select"))) {
      if (i + 1 == args.size()) return Error("--select needs a TEXT");
      req.selection = args[++i];
      have_selection = true;
    } else if (arg.compare(0, select_eq.size(), select_eq) == 0) {
      req.selection = arg.substr(select_eq.size());
      have_selection = true;
    } else {
      return Error("unknown option: " + TerminalText(arg));
    }
    if (mode != MakeMode::kChain) {
      if (req.mode != MakeMode::kChain && req.mode != mode) {
        return Error("--children and --tree cannot be given together");
      }
      req.mode = mode;
    }
  }

  // Without a dry run there is no list to end with NULs: the folders would be made.
  if (req.null_terminated && !req.dry_run) return Error("--null needs --dry-run");
  if (paths.size() != 2) {
    return Error(paths.size() < 2 ? "SOURCE and DESTINATION are needed"
                                  : "only SOURCE and DESTINATION are taken, not more paths");
  }
  req.source = *paths[0];
  req.destination = *paths[1];
  if (req.source.empty()) return Error("SOURCE is empty");
  if (req.destination.empty()) return Error("DESTINATION is empty");
  if (!have_selection) {
    req.selection = req.source;
  } else if (req.source.find(req.selection) == PathText::npos) {
    return Error("the --select TEXT does not occur in SOURCE");
  }
  if (req.mode == MakeMode::kChain && req.selection.empty()) {
    return Error("exit: an empty --select TEXT leaves nothing to create without --children "
                 "or --tree");
  }
  return result;
}

}  // namespace delver::cli
