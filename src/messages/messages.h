// Every sentence the program shows a user, in one place: failures, refusals and
// reports are values everywhere else and become text only here. The windows speak
// Japanese; the command line speaks the language of the user's locale.
#pragma once

#include <cstdint>
#include <string>

#include "create/exclude_patterns.h"
#include "create/make_command.h"
#include "create/report.h"
#include "create/structure_list.h"
#include "paths/file_system.h"

namespace delver::messages {

enum class Language { kJapanese, kEnglish };

// The language of delver-cli: Japanese where the user's locale names it (POSIX: the
// first of LC_ALL, LC_MESSAGES and LANG that is set; Windows: the user's display
// language), English otherwise.
Language CommandLineLanguage();
// The rule itself, for a locale name such as "ja_JP.UTF-8".
Language LanguageOfLocale(const char* name);

// Why one step failed, as a short phrase; the system's own text for its refusals.
std::string Describe(const Status& status, Language language);
// One failure: its reason, and that nothing below it was made where that is so.
std::string DescribeFailure(const Failure& failure, Language language);
// Why a make command made nothing at all; `shown_path` is the refusal's path as the
// caller shows it (delver-cli: escaped for a terminal).
std::string DescribeRefusal(const Refusal& refusal, const std::string& shown_path,
                            Language language);
// A tree that was not walked because the destination is the source or inside it.
std::string TreeRefusal(Language language);

// The windows' message after a make command: the refused tree, how many failed and the
// first few with their reasons. Empty when there is nothing to tell.
std::string ReportMessage(const Report& report);
// delver-cli's last line: the counts.
std::string Summary(const Report& report, bool dry_run, Language language);
// A line of delver-cli's for a failure: "failed: PATH: REASON", with the path as given.
std::string FailureLine(const std::string& shown_path, const Failure& failure, Language language);

// What is wrong with delver-cli's arguments; `argument` is the offending one, already
// escaped for a terminal.
struct UsageError {
  enum Kind : std::uint8_t {
    kNone,
    kUnknownOption,
    kOptionNeedsValue,  // `argument` names the option
    kJobsOutOfRange,
    kChildrenAndTree,
    kNullNeedsDryRun,
    kTooFewPaths,
    kTooManyPaths,
    kEmptySource,
    kEmptyDestination,
    kSelectionNotInSource,
    kNothingToCreate,   // the chain alone with an empty --select TEXT: the notice "exit"
    kOptionsConflict,   // `argument` and `other` cannot be given together
    kNeedsTreeMode,     // `argument` needs --children or --tree
    kNeedsOption,       // `argument` needs `other`
    kNumberOutOfRange,  // `argument` takes a number from 1 to `limit`
    kListPaths,         // --list takes SOURCE only
    kFromListPaths,     // --from-list takes DESTINATION only
  };
  Kind kind = kNone;
  std::string argument;
  std::string other;
  unsigned limit = 0;  // kJobsOutOfRange, kNumberOutOfRange: the largest number taken
};
std::string DescribeUsageError(const UsageError& error, Language language);
// delver-cli's inputs other than its arguments: an exclude file's pattern that was not
// taken, a list's entry that was refused, a file that could not be read (`path`
// already escaped for a terminal).
std::string DescribePatternError(PatternError error, Language language);
// A pattern left out because it can never match: the run goes on.
std::string PatternWarning(PatternError error, Language language);
std::string DescribeListError(const ListError& error, Language language);
std::string UnreadableInput(const std::string& path, int error, Language language);
// delver-cli --list's last line: the folders listed and those left out.
std::string ListSummary(const Report& report, Language language);

// The line after a usage error that points to --help.
std::string SeeHelp(Language language);
// The text of delver-cli --help.
const char* CliUsage(Language language);

// Said by delver when it is started without a desktop session.
extern const char kNoDesktop[];

// The folder picker's message when a drive cannot be opened, and its title.
std::string DriveMessage(const Status& status);
extern const char kDriveMessageTitle[];

// Why the help text could not be shown: it was in none of the places looked in, or it
// was found (at `file`, UTF-8) but nothing could show it.
enum class HelpFailure { kNotFound, kNoViewer };
std::string HelpFailureMessage(HelpFailure failure, const std::string& file, Language language);

// The main window's other messages.
extern const char kNoticeExit[];         // a make command with nothing marked
extern const char kUnexpectedFailure[];  // followed by what went wrong

// How far a long make command has come, for the progress window: the counts.
std::string ProgressCounts(std::uint64_t created, std::uint64_t existed, std::uint64_t failed);
// The progress window's line once a stop is asked for and the work has not ended yet.
extern const char kStopping[];
// delver-cli's progress line before the current folder: the folders made and how many
// a second.
std::string TerminalProgress(std::uint64_t created, std::uint64_t per_second, bool dry_run,
                             Language language);

}  // namespace delver::messages
