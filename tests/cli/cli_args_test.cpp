/*
 * Checks ParseArguments against whole command lines. The tests cover the paths, mode and flags a
 * good line gives, and the English fragment each usage error carries, together with a non-empty
 * Japanese text for each. They also cover both spellings of the options that take values, the
 * position at which --help and --version are taken, and the options of trees and lists. Each case
 * builds its arguments with Args and DV_PATH and reads the outcome through the request and the
 * error of ParseResult.
 */
#include "cli/cli_args.h"

#include <gtest/gtest.h>

namespace delver::cli {
namespace {

// Turns a literal into PathText, so that expected values compare with the request's fields as the
// same type.
#define P(s) PathText(DV_PATH(s))

// The error in English, used both for the fragment checks and as the message a failed assertion
// prints.
std::string English(const ParseResult& r) {
  return messages::DescribeUsageError(r.error, messages::Language::kEnglish);
}

// The literals are copied into PathText values in the same order.
std::vector<PathText> Args(std::initializer_list<const PathChar*> list) {
  return std::vector<PathText>(list.begin(), list.end());
}

// Each row is a whole command line and the request it should give. A repeated --children is
// accepted; "--select=/a/b" marks the whole source; "." and "/" under --tree give an empty marked
// part. In the last row --select takes "--quiet" as its value, so quiet stays false and "x--quiet"
// becomes the source.
TEST(CliArgs, OptionsInAnyOrderAroundThePaths) {
  struct Row {
    std::vector<PathText> args;
    MakeMode mode;
    PathText source, destination, selection;
    bool dry_run, quiet;
  };
  // Without --select the marked part is the source's own name, as a copy makes it; the
  // whole source is marked only when asked for.
  const Row rows[] = {
      {Args({DV_PATH("/a/b"), DV_PATH("/d")}), MakeMode::kChain, P("/a/b"), P("/d"), P("b"), false,
       false},
      {Args({DV_PATH("--tree"), DV_PATH("/a/b/"), DV_PATH("/d")}), MakeMode::kTree, P("/a/b/"),
       P("/d"), P("b"), false, false},
      {Args({DV_PATH("/a/b"), DV_PATH("--children"), DV_PATH("/d"), DV_PATH("--children")}),
       MakeMode::kChildren, P("/a/b"), P("/d"), P("b"), false, false},
      {Args({DV_PATH("--tree"), DV_PATH("."), DV_PATH("/d")}), MakeMode::kTree, P("."), P("/d"),
       P(""), false, false},
      {Args({DV_PATH("--tree"), DV_PATH("/"), DV_PATH("/d")}), MakeMode::kTree, P("/"), P("/d"),
       P(""), false, false},
      {Args({DV_PATH("--select=/a/b"), DV_PATH("/a/b"), DV_PATH("/d")}), MakeMode::kChain,
       P("/a/b"), P("/d"), P("/a/b"), false, false},
      {Args({DV_PATH("/a/b"), DV_PATH("/d"), DV_PATH("--select"), DV_PATH("b"),
             DV_PATH("--dry-run"), DV_PATH("--quiet")}),
       MakeMode::kChain, P("/a/b"), P("/d"), P("b"), true, true},
      {Args({DV_PATH("--select=a/"), DV_PATH("/a/b"), DV_PATH("/d")}), MakeMode::kChain, P("/a/b"),
       P("/d"), P("a/"), false, false},
      {Args({DV_PATH("--tree"), DV_PATH("--select"), DV_PATH(""), DV_PATH("/a"), DV_PATH("/d")}),
       MakeMode::kTree, P("/a"), P("/d"), P(""), false, false},
      // After "--" every argument is a path; "-" alone is always one.
      {Args({DV_PATH("--"), DV_PATH("--tree"), DV_PATH("-")}), MakeMode::kChain, P("--tree"),
       P("-"), P("--tree"), false, false},
      {Args({DV_PATH("--select"), DV_PATH("--quiet"), DV_PATH("x--quiet"), DV_PATH("d")}),
       MakeMode::kChain, P("x--quiet"), P("d"), P("--quiet"), false, false},
  };
  // ASSERT stops at the first line that fails to parse and prints its English error. The field
  // checks after it go on past a mismatch.
  for (const Row& r : rows) {
    ParseResult got = ParseArguments(r.args);
    ASSERT_TRUE(got.ok()) << English(got);
    EXPECT_EQ(got.request.action, CliRequest::kRun);
    EXPECT_EQ(got.request.mode, r.mode);
    EXPECT_EQ(got.request.source, r.source);
    EXPECT_EQ(got.request.destination, r.destination);
    EXPECT_EQ(got.request.selection, r.selection);
    EXPECT_EQ(got.request.dry_run, r.dry_run);
    EXPECT_EQ(got.request.quiet, r.quiet);
  }
}

// Each row pairs a bad line with a fragment of its English message. Here an empty --select in
// chain mode is refused with the same word as "/" and "src/..", although the first test accepts it
// with --tree. --jobs refuses 0, 65 and a non-number alike.
TEST(CliArgs, UsageErrorsSayWhat) {
  const std::pair<std::vector<PathText>, std::string> rows[] = {
      {Args({DV_PATH("--children"), DV_PATH("--tree"), DV_PATH("s"), DV_PATH("d")}), "together"},
      {Args({DV_PATH("--bogus"), DV_PATH("s"), DV_PATH("d")}), "unknown option: --bogus"},
      {Args({DV_PATH("-t"), DV_PATH("s"), DV_PATH("d")}), "unknown option: -t"},
      {Args({DV_PATH("s")}), "SOURCE and DESTINATION"},
      {Args({}), "SOURCE and DESTINATION"},
      {Args({DV_PATH("s"), DV_PATH("d"), DV_PATH("e")}), "more paths"},
      {Args({DV_PATH("s"), DV_PATH("d"), DV_PATH("--select")}), "--select needs"},
      {Args({DV_PATH("--select"), DV_PATH("x"), DV_PATH("src"), DV_PATH("d")}), "does not occur"},
      {Args({DV_PATH("--select"), DV_PATH(""), DV_PATH("src"), DV_PATH("d")}), "exit"},
      {Args({DV_PATH("/"), DV_PATH("d")}), "exit"},
      {Args({DV_PATH("src/.."), DV_PATH("d")}), "exit"},
      {Args({DV_PATH(""), DV_PATH("d")}), "SOURCE is empty"},
      {Args({DV_PATH("s"), DV_PATH("")}), "DESTINATION is empty"},
      {Args({DV_PATH("--jobs"), DV_PATH("0"), DV_PATH("s"), DV_PATH("d")}), "from 1 to 64"},
      {Args({DV_PATH("--jobs=65"), DV_PATH("s"), DV_PATH("d")}), "from 1 to 64"},
      {Args({DV_PATH("--jobs=x"), DV_PATH("s"), DV_PATH("d")}), "from 1 to 64"},
      {Args({DV_PATH("s"), DV_PATH("d"), DV_PATH("--jobs")}), "--jobs needs"},
      {Args({DV_PATH("--null"), DV_PATH("s"), DV_PATH("d")}), "--null needs --dry-run"},
      // The tree's options need a tree; a list is made without one, and --list has no
      // DESTINATION.
      {Args({DV_PATH("--exclude"), DV_PATH("x"), DV_PATH("s"), DV_PATH("d")}),
       "--exclude needs --children or --tree"},
      {Args({DV_PATH("--times"), DV_PATH("s"), DV_PATH("d")}), "--times needs --children"},
      {Args({DV_PATH("-a"), DV_PATH("s"), DV_PATH("d")}), "--archive needs --children"},
      {Args({DV_PATH("--tree"), DV_PATH("--list"), DV_PATH("--owner"), DV_PATH("s")}),
       "--list and --owner cannot"},
      {Args({DV_PATH("--from-list=l"), DV_PATH("--xattrs"), DV_PATH("d")}),
       "--from-list and --xattrs cannot"},
      {Args({DV_PATH("--tree"), DV_PATH("--max-depth=x"), DV_PATH("s"), DV_PATH("d")}),
       "--max-depth takes a number from 1 to"},
      {Args({DV_PATH("--children"), DV_PATH("--max-depth=2"), DV_PATH("s"), DV_PATH("d")}),
       "--children and --max-depth cannot"},
      {Args({DV_PATH("--tree"), DV_PATH("--list"), DV_PATH("s"), DV_PATH("d")}),
       "--list takes SOURCE only"},
      {Args({DV_PATH("--tree"), DV_PATH("--list"), DV_PATH("--dry-run"), DV_PATH("s")}),
       "--list and --dry-run cannot"},
      {Args({DV_PATH("--from-list"), DV_PATH("l"), DV_PATH("s"), DV_PATH("d")}),
       "--from-list takes DESTINATION only"},
      {Args({DV_PATH("--from-list=l"), DV_PATH("--tree"), DV_PATH("d")}),
       "--from-list and --tree cannot"},
      {Args({DV_PATH("--from-list=l"), DV_PATH("--times"), DV_PATH("d")}),
       "--from-list and --times cannot"},
      {Args({DV_PATH("--from-list=l"), DV_PATH("--from0"), DV_PATH("--outline"), DV_PATH("d")}),
       "--from0 and --outline cannot"},
      {Args({DV_PATH("--outline"), DV_PATH("s"), DV_PATH("d")}), "--outline needs --from-list"},
      {Args({DV_PATH("--from-list"), DV_PATH(""), DV_PATH("d")}), "--from-list needs a value"},
      // The offending argument is echoed with its control characters escaped.
      {Args({DV_PATH("--\x1b[2J\n"), DV_PATH("s"), DV_PATH("d")}), "unknown option: --\\e[2J\\n"},
  };
  // EXPECT rather than ASSERT, so every row is checked and each failure prints the whole message.
  // The Japanese text only has to be non-empty.
  for (const auto& [args, want] : rows) {
    ParseResult got = ParseArguments(args);
    EXPECT_NE(English(got).find(want), std::string::npos) << "got: " << English(got);
    EXPECT_FALSE(messages::DescribeUsageError(got.error, messages::Language::kJapanese).empty());
  }
}

// Without --jobs the request holds 0. The value is read whether it is the next argument or follows
// "=", and wherever the option stands among the paths.
TEST(CliArgs, JobsAreTakenInBothSpellings) {
  EXPECT_EQ(ParseArguments(Args({DV_PATH("s"), DV_PATH("d")})).request.jobs, 0u);
  EXPECT_EQ(ParseArguments(Args({DV_PATH("--jobs"), DV_PATH("16"), DV_PATH("s"), DV_PATH("d")}))
                .request.jobs,
            16u);
  EXPECT_EQ(ParseArguments(Args({DV_PATH("s"), DV_PATH("--jobs=1"), DV_PATH("d")})).request.jobs,
            1u);
}

// -0 and --null each set null_terminated together with --dry-run; without either, it stays false.
TEST(CliArgs, NullEndsTheDryRunListInEitherSpelling) {
  for (const PathChar* option : {DV_PATH("--null"), DV_PATH("-0")}) {
    const ParseResult got =
        ParseArguments(Args({DV_PATH("--dry-run"), option, DV_PATH("s"), DV_PATH("d")}));
    ASSERT_TRUE(got.ok()) << English(got);
    EXPECT_TRUE(got.request.null_terminated);
    EXPECT_TRUE(got.request.dry_run);
  }
  EXPECT_FALSE(ParseArguments(Args({DV_PATH("--dry-run"), DV_PATH("s"), DV_PATH("d")}))
                   .request.null_terminated);
}

// Arguments are read in order, and the first one that decides wins. An unknown option before
// --help is an error, and --help before it answers. --version after a path still answers. After
// "--", the word --help is only a path, which leaves DESTINATION missing.
TEST(CliArgs, HelpAndVersionAnswerWhenTheyAreMet) {
  EXPECT_EQ(English(ParseArguments(Args({DV_PATH("--bogus"), DV_PATH("--help")}))),
            "unknown option: --bogus");
  EXPECT_EQ(ParseArguments(Args({DV_PATH("--help"), DV_PATH("--bogus")})).request.action,
            CliRequest::kHelp);
  EXPECT_EQ(ParseArguments(Args({DV_PATH("s"), DV_PATH("--version")})).request.action,
            CliRequest::kVersion);
  EXPECT_FALSE(ParseArguments(Args({DV_PATH("--"), DV_PATH("--help")})).ok());
}

// --exclude gathers its values in order from both spellings, --exclude-from goes to its own list,
// and --max-depth reads its value from the next argument.
TEST(CliArgs, ListsAndTreeOptionsAreTakenInBothSpellings) {
  const ParseResult tree = ParseArguments(
      Args({DV_PATH("--tree"), DV_PATH("--exclude"), DV_PATH("a"), DV_PATH("--exclude=/b/"),
            DV_PATH("--exclude-from=f"), DV_PATH("--exclude-vcs"), DV_PATH("--max-depth"),
            DV_PATH("3"), DV_PATH("--times"), DV_PATH("s"), DV_PATH("d")}));
  ASSERT_TRUE(tree.ok()) << English(tree);
  EXPECT_EQ(tree.request.excludes, (std::vector<PathText>{P("a"), P("/b/")}));
  EXPECT_EQ(tree.request.exclude_files, (std::vector<PathText>{P("f")}));
  EXPECT_TRUE(tree.request.exclude_vcs);
  EXPECT_EQ(tree.request.max_depth, 3u);
  EXPECT_EQ(tree.request.carry, kCarryTimes);

  // What the folders take from their sources: each option its own, -a as --archive.
  const ParseResult carried =
      ParseArguments(Args({DV_PATH("--children"), DV_PATH("--perms"), DV_PATH("--owner"),
                           DV_PATH("--xattrs"), DV_PATH("-a"), DV_PATH("s"), DV_PATH("d")}));
  ASSERT_TRUE(carried.ok()) << English(carried);
  // -a sets archive only. The carry bits hold just the three options named on the line, and none
  // are added for -a.
  EXPECT_EQ(carried.request.carry, kCarryPerms | kCarryOwner | kCarryXattrs);
  EXPECT_TRUE(carried.request.archive);

  // --list takes SOURCE alone, and -0 sets null_terminated for the list as it does for a dry run.
  const ParseResult list =
      ParseArguments(Args({DV_PATH("--children"), DV_PATH("--list"), DV_PATH("-0"), DV_PATH("s")}));
  ASSERT_TRUE(list.ok()) << English(list);
  EXPECT_TRUE(list.request.list && list.request.null_terminated);
  EXPECT_EQ(list.request.source, P("s"));

  // The value "-" of --from-list is kept as the list file rather than read as an option, and the
  // only path given becomes DESTINATION.
  const ParseResult from =
      ParseArguments(Args({DV_PATH("--from-list"), DV_PATH("-"), DV_PATH("--from0"),
                           DV_PATH("--dry-run"), DV_PATH("d")}));
  ASSERT_TRUE(from.ok()) << English(from);
  EXPECT_TRUE(from.request.from_list && from.request.from0 && from.request.dry_run);
  EXPECT_EQ(from.request.list_file, P("-"));
  EXPECT_EQ(from.request.destination, P("d"));
}

}  // namespace
}  // namespace delver::cli
