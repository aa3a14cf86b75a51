// delver-cli: the make command from a command line, for scripts. The arguments are
// parsed in cli_args; the work is the core's make command; this file prints.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "cli/cli_args.h"
#include "cli/cli_inputs.h"
#include "cli/terminal_progress.h"
#include "cli/terminal_text.h"
#include "create/exclude_patterns.h"
#include "create/make_command.h"
#include "create/make_list.h"
#include "messages/messages.h"
#include "text/quote.h"

namespace {

using delver::PathText;
using delver::PathView;

// A name as a terminal may safely show it: no control character of it reaches the
// terminal raw.
void Print(std::FILE* out, PathView path) {
  const std::string text = delver::cli::TerminalText(path);
  std::fwrite(text.data(), 1, text.size(), out);
}

// Prints from the walk as it goes: in a dry run (and for --list) each folder that would
// be created on standard output, and every failure on standard error. --list writes
// the line format --from-list reads (a path plainly, or quoted where it must be), the
// dry run a line a terminal may show (escaped), and with --null either is the exact
// path ended by a NUL.
class Printer final : public delver::CreationSink {
 public:
  Printer(bool dry_run, bool list, bool null_terminated, delver::messages::Language language)
      : dry_run_(dry_run || list),
        list_(list),
        null_terminated_(null_terminated),
        language_(language) {}
  void OnCreated(PathView path) override {
    if (!dry_run_) return;
#ifdef _WIN32
    const std::string raw = delver::ToUtf8(path);
#else
    const std::string raw(path);
#endif
    if (null_terminated_) {
      std::fwrite(raw.data(), 1, raw.size(), stdout);
      std::fputc('\0', stdout);
      return;
    }
    if (list_) {
      const std::string line =
          delver::text::QuoteLine(raw, delver::kNativeStyle == delver::PathStyle::Windows);
      std::fwrite(line.data(), 1, line.size(), stdout);
    } else {
      Print(stdout, path);
    }
    std::fputc('\n', stdout);
  }
  bool WantsPaths() override { return dry_run_; }
  void OnFailed(const delver::Failure& failure) override {
    std::fflush(stdout);
    const std::string line =
        delver::messages::FailureLine(delver::cli::TerminalText(failure.path), failure, language_);
    std::fprintf(stderr, "%s\n", line.c_str());
  }

 private:
  bool dry_run_;
  bool list_;
  bool null_terminated_;
  delver::messages::Language language_;
};

std::vector<PathText> Arguments(int argc, char** argv) {
  std::vector<PathText> args;
#ifdef _WIN32
  // The narrow arguments lose every character outside the code page.
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 1; i < count; ++i) args.emplace_back(wide[i]);
    LocalFree(wide);
  }
#else
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
  return args;
}

// The work, stopped at the next folder by SIGINT or SIGTERM, with its progress line on
// standard error while that is a terminal; the line is gone when this returns.
template <typename Work>
void RunWithProgress(bool listing, delver::CreationSink& printer, bool quiet,
                     delver::messages::Language language, Work work) {
  // A list on the same terminal shows the progress itself.
  const bool draw =
      !quiet && delver::cli::IsTerminal(stderr) && !(listing && delver::cli::IsTerminal(stdout));
  delver::cli::TerminalProgress progress(&printer, stderr, draw, listing, language);
  delver::ProgressMeter meter(&progress, progress.Callback());
  work(&meter);
  progress.Erase();
}

// The exit status of a run that a signal stopped: 128 and the signal's number.
int StoppedStatus(const delver::Report& report, int status) {
  const int signal = delver::cli::CaughtSignal();
  return report.stopped && signal != 0 ? 128 + signal : status;
}

// Hears a stop while the inputs are read: SIGINT or SIGTERM. What did not answer is
// printed as any failure.
class SignalStop final : public delver::CreationSink {
 public:
  explicit SignalStop(delver::CreationSink& printer) : printer_(printer) {}
  void OnFailed(const delver::Failure& failure) override { printer_.OnFailed(failure); }
  bool StopRequested() override { return delver::cli::CaughtSignal() != 0; }

 private:
  delver::CreationSink& printer_;
};

// The end of a run that got as far as making: the summary and the exit status.
int Conclude(const delver::cli::CliRequest& req, const delver::Report& report,
             delver::messages::Language language) {
  int status = report.failed > 0 || report.tree_refused || report.left_out ? 1 : 0;
  if (std::fflush(stdout) != 0) {
    std::perror("delver-cli: standard output");
    status = 1;
  }
  // The Ctrl-C may have come at any moment up to here, and its echo with it.
  delver::cli::ClearEchoedStop(stderr);
  if (report.tree_refused) {
    std::fprintf(stderr, "delver-cli: %s\n", delver::messages::TreeRefusal(language).c_str());
  }
  if (!req.quiet) {
    const std::string summary = req.list ? delver::messages::ListSummary(report, language)
                                         : delver::messages::Summary(report, req.dry_run, language);
    std::fprintf(stderr, "%s\n", summary.c_str());
  }
  return StoppedStatus(report, status);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a stop asked for while the arguments are read is kept for the work,
  // which then stops at once and still tells its summary.
  delver::cli::CatchStopSignals();
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#endif
  const delver::messages::Language language = delver::messages::CommandLineLanguage();
  const delver::cli::ParseResult parsed = delver::cli::ParseArguments(Arguments(argc, argv));
  if (!parsed.ok()) {
    std::fprintf(stderr, "delver-cli: %s\n%s\n",
                 delver::messages::DescribeUsageError(parsed.error, language).c_str(),
                 delver::messages::SeeHelp(language).c_str());
    return 2;
  }
  const delver::cli::CliRequest& req = parsed.request;
  if (req.action == delver::cli::CliRequest::kHelp) {
    std::fputs(delver::messages::CliUsage(language), stdout);
    return 0;
  }
  if (req.action == delver::cli::CliRequest::kVersion) {
    std::printf("delver-cli %s\n", DELVER_VERSION);
    return 0;
  }

  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

  const bool listing = req.dry_run || req.list;
  Printer printer(req.dry_run, req.list, req.null_terminated, language);

  // Everything read besides the arguments is checked before anything is made. Shared:
  // a walker left behind in a call that does not answer may still ask the patterns.
  auto excludes = std::make_shared<delver::ExcludePatterns>();
  auto list = std::make_shared<delver::FolderList>();
  {
    delver::Report read;
    SignalStop stop(printer);
    const delver::cli::InputStop heard{read, &stop};
    if (!delver::cli::BuildExcludes(req, *excludes, language, heard) ||
        (req.from_list && !delver::cli::ReadList(req, *list, language, heard))) {
      return read.stopped ? Conclude(req, read, language) : 2;
    }
  }

  delver::MakeOutcome outcome;
  if (req.from_list) {
    RunWithProgress(listing, printer, req.quiet, language, [&](delver::CreationSink* sink) {
      delver::MakeFromList(delver::NativeFileSystem(), list, req.destination, req.dry_run,
                           outcome.report, sink, /*make_destination=*/true, req.jobs);
    });
  } else {
    delver::MakeRequest make;
    make.mode = req.mode;
    make.source_text = req.source;
    make.selection = req.selection;
    make.destination_text = req.destination;
    make.dry_run = req.dry_run;
    make.jobs = req.jobs;
    make.max_depth = req.max_depth;
    make.filter = excludes->empty() ? nullptr : excludes.get();
    make.carry = req.carry;
    make.archive = req.archive;
    make.list_only = req.list;
    make.make_destination = true;
    RunWithProgress(listing, printer, req.quiet, language, [&](delver::CreationSink* sink) {
      outcome = delver::RunMakeCommand(delver::NativeFileSystem(), make, sink);
    });
  }
  switch (outcome.kind) {
    case delver::MakeOutcome::kOpenPicker:
    case delver::MakeOutcome::kNoticeExit:
      // The arguments are checked so that neither can happen; say so all the same.
      std::fprintf(stderr, "delver-cli: nothing to create\n");
      return 2;
    case delver::MakeOutcome::kRefused:
      std::fprintf(stderr, "delver-cli: %s\n",
                   delver::messages::DescribeRefusal(
                       outcome.refusal, delver::cli::TerminalText(outcome.refusal.path), language)
                       .c_str());
      return 2;
    case delver::MakeOutcome::kDone:
      break;
  }

  return Conclude(req, outcome.report, language);
}
