// The exclude patterns against git, the judge of what .gitignore means: the shell-style
// matching cases git keeps for its own matcher (those that can be folder paths), and
// random small trees with random pattern files compared with `git check-ignore`.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "create/exclude_patterns.h"
#include "support/command_output.h"
#include "support/left_out.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

using testing::LeftOut;

// One table row: the test below gives `pattern` alone to a fresh Posix-style pattern set and
// expects Matches on `path` to return `matches`.
struct Case {
  // A slash-separated path relative to the top; characters such as "*", "[" or "\" in it are plain
  // name characters, not pattern syntax.
  const char* path;
  // Written as the pattern would appear in a .gitignore line, before the test puts "/" in front;
  // C++ doubles each backslash, so "foo\\*" is the five-character pattern foo\* that matches a
  // literal star.
  const char* pattern;
  bool matches;
};

// Each pattern is anchored at the top with a leading "/" and asked about the path
// alone, its parents not asked about: the matcher's answer on a whole path.
const Case kMatcherCases[] = {
    {"foo", "foo", true},
    {"foo", "bar", false},
    {"foo", "???", true},
    {"foo", "??", false},
    {"foo", "*", true},
    {"foo", "f*", true},
    {"foo", "*f", false},
    {"foo", "*foo*", true},
    {"foobar", "*ob*a*r*", true},
    {"aaaaaaabababab", "*ab", true},
    {"foo*", "foo\\*", true},
    {"foobar", "foo\\*bar", false},
    {"f\\oo", "f\\\\oo", true},
    {"ball", "*[al]?", true},
    {"ten", "[ten]", false},
    {"ten", "**[!te]", true},
    {"ten", "**[!ten]", false},
    {"ten", "t[a-g]n", true},
    {"ten", "t[!a-g]n", false},
    {"ton", "t[!a-g]n", true},
    {"ton", "t[^a-g]n", true},
    {"a]b", "a[]]b", true},
    {"a-b", "a[]-]b", true},
    {"a]b", "a[]-]b", true},
    {"aab", "a[]-]b", false},
    {"aab", "a[]a-]b", true},
    {"]", "]", true},
    {"foo/baz/bar", "foo*bar", false},
    {"foo/baz/bar", "foo**bar", false},
    {"foobazbar", "foo**bar", true},
    {"foo/baz/bar", "foo/**/bar", true},
    {"foo/baz/bar", "foo/**/**/bar", true},
    {"foo/b/a/z/bar", "foo/**/bar", true},
    {"foo/b/a/z/bar", "foo/**/**/bar", true},
    {"foo/bar", "foo/**/bar", true},
    {"foo/bar", "foo/**/**/bar", true},
    {"foo/bar", "foo?bar", false},
    {"foo/bar", "foo[/]bar", false},
    {"foo/bar", "foo[^a-z]bar", false},
    {"foo/bar", "f[^eiu][^eiu][^eiu][^eiu][^eiu]r", false},
    {"foo-bar", "f[^eiu][^eiu][^eiu][^eiu][^eiu]r", true},
    {"foo", "**/foo", true},
    {"XXX/foo", "**/foo", true},
    {"bar/baz/foo", "**/foo", true},
    {"bar/baz/foo", "*/foo", false},
    {"foo/bar/baz", "**/bar*", false},
    {"deep/foo/bar/baz", "**/bar/*", true},
    {"deep/foo/bar", "**/bar/*", false},
    {"foo/bar/baz", "**/bar**", false},
    {"foo/bar/baz/x", "*/bar/**", true},
    {"deep/foo/bar/baz/x", "*/bar/**", false},
    {"deep/foo/bar/baz/x", "**/bar/*/*", true},
    {"acrt", "a[c-c]st", false},
    {"acrt", "a[c-c]rt", true},
    {"]", "[!]-]", false},
    {"a", "[!]-]", true},
    {"\\", "\\", false},
    {"XXX/\\", "*/\\", false},
    {"XXX/\\", "*/\\\\", true},
    {"foo", "foo", true},
    {"@foo", "@foo", true},
    {"foo", "@foo", false},
    {"[ab]", "\\[ab]", true},
    {"[ab]", "[[]ab]", true},
    {"[ab]", "[[:]ab]", true},
    {"[ab]", "[[::]ab]", false},
    {"[ab]", "[[:digit]ab]", true},
    {"[ab]", "[\\[:]ab]", true},
    {"?a?b", "\\??\\?b", true},
    {"abc", "\\a\\b\\c", true},
    {"foo/bar/baz/to", "**/t[o]", true},
    {"a1B", "[[:alpha:]][[:digit:]][[:upper:]]", true},
    {"a", "[[:digit:][:upper:][:space:]]", false},
    {"A", "[[:digit:][:upper:][:space:]]", true},
    {"1", "[[:digit:][:upper:][:space:]]", true},
    {"1", "[[:digit:][:upper:][:spaci:]]", false},
    {" ", "[[:digit:][:upper:][:space:]]", true},
    {"5", "[[:xdigit:]]", true},
    {"f", "[[:xdigit:]]", true},
    {"D", "[[:xdigit:]]", true},
    {"_",
     "[[:alnum:][:alpha:][:blank:][:cntrl:][:digit:][:graph:][:lower:][:print:][:punct:][:space:][:"
     "upper:][:xdigit:]]",
     true},
    {"5", "[a-c[:digit:]x-z]", true},
    {"b", "[a-c[:digit:]x-z]", true},
    {"y", "[a-c[:digit:]x-z]", true},
    {"q", "[a-c[:digit:]x-z]", false},
    {"]", "[\\\\-^]", true},
    {"[", "[\\\\-^]", false},
    {"-", "[\\-_]", true},
    {"]", "[\\]]", true},
    {"\\]", "[\\]]", false},
    {"\\", "[\\]]", false},
    {"ab", "a[]b", false},
    {"a[]b", "a[]b", false},
    {"ab[", "ab[", false},
    {"ab", "[!", false},
    {"ab", "[-", false},
    {"-", "[-]", true},
    {"-", "[a-", false},
    {"-", "[!a-", false},
    {"-", "[--A]", true},
    {"5", "[--A]", true},
    {" ", "[ --]", true},
    {"$", "[ --]", true},
    {"-", "[ --]", true},
    {"0", "[ --]", false},
    {"-", "[---]", true},
    {"-", "[------]", true},
    {"j", "[a-e-n]", false},
    {"-", "[a-e-n]", true},
    {"a", "[!------]", true},
    {"[", "[]-a]", false},
    {"^", "[]-a]", true},
    {"^", "[!]-a]", false},
    {"[", "[!]-a]", true},
    {"^", "[a^bc]", true},
    {"-b]", "[a-]b]", true},
    {"\\", "[\\]", false},
    {"\\", "[\\\\]", true},
    {"\\", "[!\\\\]", false},
    {"G", "[A-\\\\]", true},
    {"aaabbb", "b*a", false},
    {"aabcaa", "*ba*", false},
    {",", "[,]", true},
    {",", "[\\\\,]", true},
    {"\\", "[\\\\,]", true},
    {"-", "[,-.]", true},
    {"+", "[,-.]", false},
    {"-.]", "[,-.]", false},
    {"2", "[\\1-\\3]", true},
    {"3", "[\\1-\\3]", true},
    {"4", "[\\1-\\3]", false},
    {"\\", "[[-\\]]", true},
    {"[", "[[-\\]]", true},
    {"]", "[[-\\]]", true},
    {"-", "[[-\\]]", false},
    {"-adobe-courier-bold-o-normal--12-120-75-75-m-70-iso8859-1", "-*-*-*-*-*-*-12-*-*-*-m-*-*-*",
     true},
    {"-adobe-courier-bold-o-normal--12-120-75-75-X-70-iso8859-1", "-*-*-*-*-*-*-12-*-*-*-m-*-*-*",
     false},
    {"-adobe-courier-bold-o-normal--12-120-75-75-/-70-iso8859-1", "-*-*-*-*-*-*-12-*-*-*-m-*-*-*",
     false},
    {"abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txt", "**/*a*b*g*n*t", true},
    {"abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txtz", "**/*a*b*g*n*t", false},
    {"foo", "*/*/*", false},
    {"foo/bar", "*/*/*", false},
    {"foo/bba/arr", "*/*/*", true},
    {"foo/bb/aa/rr", "*/*/*", false},
    {"foo/bb/aa/rr", "**/**/**", true},
    {"abcXdefXghi", "*X*i", true},
    {"ab/cXd/efXg/hi", "*X*i", false},
    {"ab/cXd/efXg/hi", "*/*X*/*/*i", true},
    {"ab/cXd/efXg/hi", "**/*X*/**/*i", true},
    {"foo", "fo", false},
    {"foo/bar", "foo/bar", true},
    {"foo/bar", "foo/*", true},
    {"foo/bba/arr", "foo/*", false},
    {"foo/bba/arr", "foo/**", true},
    {"foo/bba/arr", "foo*", false},
    {"foo/bba/arr", "foo**", false},
    {"foo/bba/arr", "foo/*arr", false},
    {"foo/bba/arr", "foo/**arr", false},
    {"foo/bba/arr", "foo/*z", false},
    {"foo/bba/arr", "foo/**z", false},
    {"foo/bar", "foo?bar", false},
    {"foo/bar", "foo[/]bar", false},
    {"foo/bar", "foo[^a-z]bar", false},
    {"ab/cXd/efXg/hi", "*Xg*i", false},
    {"a", "[A-Z]", false},
    {"A", "[A-Z]", true},
    {"A", "[a-z]", false},
    {"a", "[a-z]", true},
    {"a", "[[:upper:]]", false},
    {"A", "[[:upper:]]", true},
    {"A", "[[:lower:]]", false},
    {"a", "[[:lower:]]", true},
    {"A", "[B-Za]", false},
    {"a", "[B-Za]", true},
    {"A", "[B-a]", false},
    {"a", "[B-a]", true},
    {"z", "[Z-y]", false},
    {"Z", "[Z-y]", true},
};

// A new ExcludePatterns is made for each row, so no pattern from an earlier row can change a later
// answer; a failing row prints its pattern and path.
TEST(ExcludePatternsAgainstGit, TheMatcherAgreesWithGitsOwnCases) {
  for (const Case& c : kMatcherCases) {
    ExcludePatterns patterns(PathStyle::Posix);
    patterns.Add(FromUtf8(std::string("/") + c.pattern));
    // Matches is asked once on the full path. The random test below instead judges each folder
    // through LeftOut and compares it with git's answer, which counts ignored parents.
    EXPECT_EQ(patterns.Matches(FromUtf8(c.path)), c.matches)
        << "pattern " << c.pattern << " on " << c.path;
  }
}

#ifndef _WIN32
namespace stdfs = std::filesystem;

// Random names and pattern levels from a small alphabet, so that they meet often: ASCII
// only ("?" and "[...]" take a character here and a byte in git), and no "./" in front
// (anchored here, never matching in git).
class Random {
 public:
  // The seed fixes the whole sequence, so a given seed builds the same names and pattern lines
  // each time.
  explicit Random(unsigned seed) : engine_(seed) {}
  // Gives a value from 0 to n - 1 inclusive, so Below(4) == 0 is a one-in-four chance. n must be
  // at least 1, because n - 1 on zero wraps to the largest size_t.
  std::size_t Below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
  }
  // N is deduced from the array type, so an item added to a table is picked from with no count to
  // update.
  template <std::size_t N>
  const char* Pick(const char* const (&items)[N]) {
    // Each item of the array is equally likely.
    return items[Below(N)];
  }

  // The names mix case, spaces, tabs, a leading "!" or "#", brackets, a backslash and a trailing
  // space: text that means something in a pattern line shows up here as literal folder names.
  std::string Name() {
    static const char* const kNames[] = {"a",    "b",  "A",   "ab",  "ba", "aa",   "a b",
                                         "a\t",  "!a", "#a",  "[a]", "a*", "x.y",  "B",
                                         "a\\b", "-",  "ab ", "a]",  "b?", "abab", "Ab"};
    return Pick(kNames);
  }

  // One in six levels is a bare "**". Otherwise one to three pieces are joined with no "/" between
  // them, so two "*" pieces in a row can also give "**" next to other text.
  std::string Level() {
    static const char* const kPieces[] = {
        "a",    "b",           "A",   "ab",          "*",    "?",   "[ab]",        "[!a]", "[a-b]",
        "[]a]", "[[:upper:]]", "\\*", "\\!",         "\\#",  "\\[", "[[:alpha:]]", "[^b]", "\\ ",
        " ",    "\t",          "x.y", "[[:space:]]", "\\\\", "]",   "-",           "[a-]"};
    if (Below(6) == 0) return "**";
    std::string level;
    for (std::size_t n = 1 + Below(3); n > 0; --n) level += Pick(kPieces);
    return level;
  }

  // A line may be negated with "!" (one in four), anchored with a leading "/" (one in four),
  // limited to folders by a trailing "/" (one in five), or end in two unescaped spaces (one in
  // six).
  std::string Line() {
    std::string line;
    if (Below(4) == 0) line += "!";
    if (Below(4) == 0) line += "/";
    // The inner draw first picks an upper bound from 1 to 3, so short lines are favoured: one
    // level has chance 11/18, two 5/18 and three 2/18.
    for (std::size_t n = 1 + Below(Below(3) + 1); n > 0; --n) {
      line += Level();
      // "/" goes only between levels, so the body never ends in a separator unless the optional
      // trailing "/" is added afterwards.
      if (n > 1) line += "/";
    }
    if (Below(5) == 0) line += "/";
    if (Below(6) == 0) line += "  ";
    return line;
  }

 private:
  // std::mt19937 gives the same sequence everywhere for a seed, but the standard leaves
  // uniform_int_distribution's mapping to each library, so the rounds can differ between standard
  // libraries.
  std::mt19937 engine_;
};

// What git leaves out of each round's tree, the round's folder being the top: every
// path git calls ignored, with everything below it.
std::set<std::string> GitLeavesOut(const stdfs::path& repo, const std::vector<std::string>& paths) {
  {
    // One NUL-terminated entry per path, so names with spaces, tabs or a leading "#" reach git
    // unchanged. The inner scope closes the stream, which flushes the file before git reads it.
    std::ofstream list(repo / ".paths", std::ios::binary);
    for (const std::string& p : paths) list << p << '\0';
  }
  // HOME=. and the two config variables keep user and system settings out. core.ignorecase=false
  // makes "A" and "a" different names. With --stdin -z, git reads the NUL-separated list and
  // writes back only the paths it finds ignored, also NUL-separated.
  const std::string command = "cd '" + repo.string() +
                              "' && HOME=. GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null "
                              "git -c core.ignorecase=false check-ignore --stdin -z <.paths";
  // Holds exactly the paths git reported, each still prefixed with its round's "rN/".
  std::set<std::string> ignored;
  for (std::string& p : testing::Entries(testing::CommandOutput(command), '\0')) {
    ignored.insert(std::move(p));
  }
  std::set<std::string> out;
  // Every proper prefix of the path is looked up: for "r3/ab/a b", first "r3" and then "r3/ab". If
  // any of them is ignored, the path counts as left out, with everything below it.
  for (const std::string& p : paths) {
    // The round's own folder ("rN") is never ignored; its subfolders' ways are asked.
    for (std::size_t at = p.find('/'); at != std::string::npos; at = p.find('/', at + 1)) {
      if (ignored.count(p.substr(0, at)) != 0) out.insert(p);
    }
    // Otherwise the path counts as left out only if git reported the path itself.
    if (ignored.count(p) != 0) out.insert(p);
  }
  return out;
}

// Skips rather than fails where git is not on the PATH.
TEST(ExcludePatternsAgainstGit, RandomTreesAndPatternFilesAgreeWithCheckIgnore) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  // Thousands of folders made and removed: in memory where the system has it.
  std::error_code ec;
  testing::TempFolder tmp(stdfs::is_directory("/dev/shm", ec) ? stdfs::path("/dev/shm")
                                                              : stdfs::temp_directory_path());
  const stdfs::path repo = tmp.path() / "repo";
  stdfs::create_directory(repo);
  // The repository makes check-ignore read each round's .gitignore from that round's folder, so a
  // round's patterns apply only below its own "rN" and rounds cannot affect one another.
  ASSERT_EQ(std::system(("git init -q '" + repo.string() + "'").c_str()), 0);
  // Rounds side by side, one folder each, so that git is run once.
  constexpr int kRounds = 1500;
  Random random(20261213);
  struct Round {
    std::string text;
    std::vector<std::string> folders;  // relative to the round's folder
  };
  std::vector<Round> rounds(kRounds);
  std::vector<std::string> all;
  for (int r = 0; r < kRounds; ++r) {
    Round& round = rounds[r];
    const std::string top = "r" + std::to_string(r);
    // The set removes repeats and sorts. Each chain inserts every prefix as it grows, so a
    // folder's parents are always listed: depth 2 giving "ab", then "ab/a b", inserts both.
    std::set<std::string> folders;
    // Four to eleven chains per round, each one to four names deep.
    for (std::size_t n = 4 + random.Below(8); n > 0; --n) {
      std::string path;
      for (std::size_t depth = 1 + random.Below(4); depth > 0; --depth) {
        path += (path.empty() ? "" : "/") + random.Name();
        folders.insert(path);
      }
    }
    for (const std::string& f : folders) {
      stdfs::create_directories(repo / top / f);
      round.folders.push_back(f);
      all.push_back(top + "/" + f);
    }
    // One to four newline-terminated lines. Binary mode writes "\n" unchanged, and trailing spaces
    // and tabs are kept for git to judge.
    for (std::size_t n = 1 + random.Below(4); n > 0; --n) round.text += random.Line() + "\n";
    std::ofstream(repo / top / ".gitignore", std::ios::binary) << round.text;
  }
  // All rounds go to git in a single run; the rounds are then checked one by one against its
  // answer.
  const std::set<std::string> git = GitLeavesOut(repo, all);
  int disagreements = 0;
  // Reporting stops after ten disagreeing rounds, and the break below reports only the first
  // differing folder of a round, so a broken matcher does not flood the output.
  for (int r = 0; r < kRounds && disagreements < 10; ++r) {
    const Round& round = rounds[r];
    ExcludePatterns patterns(PathStyle::Posix);
    // The pattern set is built from exactly the text written to that round's .gitignore.
    AddPatternLines(round.text, patterns);
    for (const std::string& f : round.folders) {
      // Asked with the path relative to the round's folder, where the patterns are rooted; git's
      // answers carry the "rN/" prefix, which is added back on the next line.
      const bool ours = LeftOut(patterns, f);
      const bool theirs = git.count("r" + std::to_string(r) + "/" + f) != 0;
      if (ours == theirs) continue;
      ++disagreements;
      ADD_FAILURE() << "folder \"" << f << "\": git " << (theirs ? "leaves it out" : "keeps it")
                    << ", we do not; the patterns:\n"
                    << round.text;
      break;
    }
  }
}
#endif

}  // namespace
}  // namespace delver
