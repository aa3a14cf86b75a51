#include "create/exclude_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "support/command_output.h"
#include "support/left_out.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

namespace stdfs = std::filesystem;
#define P(s) PathText(DV_PATH(s))

#ifndef _WIN32
// The folders of `root` that a walk keeps when it neither creates nor enters what the
// patterns leave out, relative and joined by "/", each asked with its parent's state.
void Keep(const stdfs::path& folder, const std::string& relative, const ExcludePatterns& patterns,
          TreeFilter::State state, std::set<std::string>& kept) {
  for (const auto& entry : stdfs::directory_iterator(folder)) {
    if (!entry.is_directory()) continue;
    const TreeFilter::State inner = patterns.Enter(state, entry.path().filename().native());
    if (inner == TreeFilter::kLeftOut) continue;
    const std::string name = entry.path().filename().string();
    const std::string path = relative.empty() ? name : relative + "/" + name;
    kept.insert(path);
    Keep(entry.path(), path, patterns, inner, kept);
  }
}

std::set<std::string> Kept(const stdfs::path& root, const ExcludePatterns& patterns) {
  std::set<std::string> kept;
  Keep(root, "", patterns, patterns.Top(), kept);
  return kept;
}

// What find keeps of the same tree when `test` prunes.
std::set<std::string> Find(const stdfs::path& root, const std::string& test) {
  const std::string command = "cd '" + root.string() +
                              "' && LC_ALL=C.UTF-8 find . -mindepth 1 -type d \\( " + test +
                              " \\) -prune -o -type d -print";
  std::set<std::string> kept;
  for (const std::string& path : testing::Entries(testing::CommandOutput(command), '\n')) {
    kept.insert(path.substr(2));  // "./"
  }
  return kept;
}

TEST(ExcludePatterns, LeaveOutWhatFindPrunesOnARealTree) {
  testing::TempFolder tmp;
  tmp.Folders({"build/x", "src/build", "src/lib/build/deep", "docs/old/v1", "docs/Old",
               "docs/new/old", ".git/objects/ab", "node_modules/a/node_modules/b", "out/a/b", "tmp",
               "src/tmp", "src/a/b/tmp/c", "Cache", "cache2", "x[1]", "ja/資料/月報"});
  struct Row {
    std::vector<const char*> patterns;
    std::string find;
    PathStyle style = PathStyle::Posix;
  };
  const Row rows[] = {
      // A name without "/" at any depth; a trailing "/" changes nothing.
      {{"build"}, "-name build"},
      {{"build/"}, "-name build"},
      {{"node_modules"}, "-name node_modules"},
      // A leading "/" or one inside anchors at the top.
      {{"/build"}, "-path ./build"},
      {{"/build/"}, "-path ./build"},
      {{"docs/old"}, "-path ./docs/old"},
      {{"/docs/*/v1"}, "-path './docs/*/v1'"},
      // "**" across levels: none or more in front or inside, one or more at the end.
      {{"**/tmp"}, "-name tmp"},
      {{"src/**/tmp"}, "-path ./src/tmp -o -path './src/*/tmp'"},
      {{"out/**"}, "-path './out/*'"},
      {{"**"}, "-true"},
      // Within a name.
      {{"[Oo]ld", "?ache"}, "-name '[Oo]ld' -o -name '?ache'"},
      {{"cache*"}, "-name 'cache*'"},
      {{"x\\[1]"}, "-name 'x\\[1]'"},
      {{"資?"}, "-name '資?'"},
      {{"[!a-z]*"}, "-name '[!a-z]*'"},
      // Letter case: exact on POSIX, ignored in the Windows style.
      {{"OLD"}, "-name OLD"},
      {{"OLD", "/DOCS/NEW"}, "-iname old -o -ipath ./docs/new", PathStyle::Windows},
      {{"src\\**\\TMP"}, "-ipath ./src/tmp -o -ipath './src/*/tmp'", PathStyle::Windows},
  };
  for (const Row& row : rows) {
    ExcludePatterns patterns(row.style);
    for (const char* p : row.patterns) ASSERT_EQ(patterns.Add(p), PatternError::kNone) << p;
    EXPECT_EQ(Kept(tmp.path(), patterns), Find(tmp.path(), row.find))
        << row.patterns[0] << " against find " << row.find;
  }
}

// The filter is asked from every worker at once; whatever their number, the walk leaves
// out what the patterns name and nothing else.
TEST(ExcludePatterns, AWalkOnManyWorkersLeavesOutWhatThePatternsName) {
  testing::TempFolder tmp;
  for (const char* top : {"p", "q", "r", "s"}) {
    for (const char* mid : {"build", "src", ".git", "docs"}) {
      stdfs::create_directories(tmp.path() / "src" / top / mid / "x" / "build" / "y");
    }
  }
  stdfs::create_directory(tmp.path() / "dest");
  ExcludePatterns patterns;
  for (const char* p : {"build", ".git", "/q/docs", "r/**/x"})
    ASSERT_EQ(patterns.Add(p), PatternError::kNone);
  const std::set<std::string> want = Kept(tmp.path() / "src", patterns);
  for (const unsigned jobs : {1u, 4u}) {
    stdfs::remove_all(tmp.path() / "dest");
    stdfs::create_directory(tmp.path() / "dest");
    TreeOptions options;
    options.filter = &patterns;
    options.jobs = jobs;
    Report report;
    CopyTree(NativeFileSystem(), tmp.str() + "/dest", tmp.str() + "/src", options, report);
    std::set<std::string> made;
    for (const auto& e : stdfs::recursive_directory_iterator(tmp.path() / "dest")) {
      made.insert(e.path().lexically_relative(tmp.path() / "dest").generic_string());
    }
    EXPECT_EQ(made, want) << jobs << " workers";
    // Four in each top folder: build, .git, and the build below src/x and docs/x (or
    // what leaves those out higher up: /q/docs, r/**/x).
    EXPECT_EQ(report.excluded, 16u) << jobs << " workers";
  }
}
#endif

TEST(ExcludePatterns, WindowsStyleIgnoresCaseAndTakesEitherSeparator) {
  ExcludePatterns win(PathStyle::Windows);
  for (const PathChar* p :
       {DV_PATH("/Build"), DV_PATH("obj\\"), DV_PATH("Docs/**/Old"), DV_PATH("[a-c]ache")}) {
    ASSERT_EQ(win.Add(p), PatternError::kNone);
  }
  const std::pair<PathText, bool> rows[] = {
      {P("BUILD"), true},     {P("src\\build"), false},     {P("a\\b\\OBJ"), true},
      {P("docs\\old"), true}, {P("DOCS\\x\\y\\OLD"), true}, {P("x\\docs\\old"), false},
      {P("Cache"), true},     {P("dache"), false},          {P("src"), false},
  };
  for (const auto& [path, excluded] : rows) EXPECT_EQ(win.Matches(path), excluded) << ToUtf8(path);
  // Beyond ASCII, by the system's one folding of letter case.
  ASSERT_EQ(win.Add(FromUtf8("\xC3\x89t\xC3\xA9*")), PatternError::kNone);  // "Été*"
  EXPECT_TRUE(
      win.Matches(FromUtf8("\xC3\x89T\xC3\x89"
                           "2024")));                       // "ÉTÉ2024"
  EXPECT_TRUE(win.Matches(FromUtf8("\xC3\xA9t\xC3\xA9")));  // "été"
  EXPECT_FALSE(win.Matches(FromUtf8("ete")));
}

TEST(ExcludePatterns, AnEscapedNameMatchesThatNameOnly) {
  for (const PathStyle style : {PathStyle::Posix, PathStyle::Windows}) {
    ExcludePatterns patterns(style);
    ASSERT_EQ(patterns.Add(EscapeForPattern(P("a*[b]?"), style)), PatternError::kNone);
    EXPECT_TRUE(patterns.Matches(P("a*[b]?")));
    EXPECT_FALSE(patterns.Matches(P("axxbq")));
  }
}

using testing::LeftOut;

// A pattern file's meaning as git gives it: the last pattern that matches decides, a
// folder left out takes everything below it along, and every line git takes is taken.
TEST(ExcludePatterns, APatternFileMeansWhatGitMakesOfIt) {
  struct Row {
    const char* file;
    const char* path;
    bool left_out;
  };
  const Row rows[] = {
      // "!" keeps what an earlier line left out; a later line wins.
      {"*\n!a/\n", "a", false},
      {"*\n!a/\n", "b", true},
      {"*\n!a/\n", "a/x", true},
      {"a\n!a\n", "a", false},
      {"!a\na\n", "a", true},
      {"!keep\n", "!keep", false},
      {"\\!keep\n", "!keep", true},
      // Nothing below a folder left out is looked at, "!" or not.
      {"a/\n!a/b\n", "a/b", true},
      {"/a/*\n!/a/b\n", "a/b", false},
      {"/a/*\n!/a/b\n", "a/c", true},
      // POSIX classes.
      {"[[:upper:]]\n", "A", true},
      {"[[:upper:]]\n", "a", false},
      {"[[:digit:]x]y\n", "7y", true},
      {"[[::]ab]\n", "[ab]", false},
      {"[[:]ab]\n", "[ab]", true},
      // Trailing spaces go, unless escaped; a tab stays.
      {"a  \n", "a", true},
      {"a\\ \n", "a ", true},
      {"a\t\n", "a", false},
      {"a\t\n", "a\t", true},
      // "./x" is the top's x, not every x.
      {"./build\n", "build", true},
      {"./build\n", "src/build", false},
      // Lines git takes though they can never match: nothing is left out, nothing refused.
      {"ab[\n[!\na[]b\n[\\]\nfoo\\\n/\nfoo[/]bar\nx\n", "x", true},
      {"ab[\n[!\na[]b\n[\\]\nfoo\\\n/\nfoo[/]bar\nx\n", "ab[", false},
      // A character at a time, not a byte.
      {"caf?\n", "caf\xC3\xA9", true},
      {"[\xC3\xA9\xC3\xA8]t\xC3\xA9\n", "\xC3\xA8t\xC3\xA9", true},
  };
  for (const Row& row : rows) {
    ExcludePatterns patterns(PathStyle::Posix);
    for (const PatternLineError& e : AddPatternLines(row.file, patterns)) {
      EXPECT_FALSE(Refuses(e.error)) << row.file;
    }
    EXPECT_EQ(LeftOut(patterns, row.path), row.left_out) << "\"" << row.path << "\" with\n"
                                                         << row.file;
  }
}

TEST(ExcludePatterns, PatternsThatCanNeverMatchAreToldAndLeftOut) {
  const std::pair<const char*, PatternError> rows[] = {
      {"", PatternError::kEmpty},
      {"!", PatternError::kEmpty},
      {"/", PatternError::kEmpty},
      {"a[bc", PatternError::kOpenBracket},
      {"[!", PatternError::kOpenBracket},
      {"a\\", PatternError::kTrailingEscape},
      {"[[:word:]]", PatternError::kUnknownClass},
      {"a//b", PatternError::kEmptyLevel},
      {"//a", PatternError::kEmptyLevel},
      {"..", PatternError::kDotLevel},
      {"a/../b", PatternError::kDotLevel},
  };
  ExcludePatterns posix(PathStyle::Posix);
  for (const auto& [pattern, error] : rows)
    EXPECT_EQ(posix.Add(FromUtf8(pattern)), error) << pattern;
  EXPECT_EQ(posix.Add(PathText(DV_PATH("a\0b"), 3)), PatternError::kNul);
  EXPECT_TRUE(posix.empty());
}

TEST(ExcludePatterns, AnExcludeFileSkipsCommentsAndBlanksAndNamesItsBadLines) {
  ExcludePatterns patterns;
  const auto errors = AddPatternLines(
      "\xEF\xBB\xBF# build output\r\nbuild  \r\n\r\n   \n[oops\nnode_modules", patterns);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 5u);
  EXPECT_EQ(errors[0].error, PatternError::kOpenBracket);
  EXPECT_EQ(patterns.size(), 2u);
  EXPECT_TRUE(patterns.Matches(P("build")));  // the trailing blanks trimmed, the CR too
  EXPECT_TRUE(patterns.Matches(P("node_modules")));
}

TEST(ExcludePatterns, APatternFilePastItsBoundsIsRefusedAtTheLineThatPassesThem) {
  ExcludePatterns patterns;
  std::string long_line = "a\nb\n" + std::string(kMaxPatternLine + 1, 'x') + "\nc\n";
  auto errors = AddPatternLines(long_line, patterns);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 3u);
  EXPECT_EQ(errors[0].error, PatternError::kLineTooLong);
  std::string many;
  while (many.size() <= kMaxPatternFile) many += "#" + std::string(1000, 'x') + "\n";
  errors = AddPatternLines(many, patterns);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, kMaxPatternFile / 1002 + 1);
  EXPECT_EQ(errors[0].error, PatternError::kFileTooLarge);
}

}  // namespace
}  // namespace delver
