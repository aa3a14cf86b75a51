// delver-cli's options beyond the make buttons, on real folders, each compared with
// what find and stat say of the same folders: excludes, the depth limit, folder times,
// and a structure saved with --list and made again with --from-list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "cli/cli_run.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::Cli;
using testing::CliResult;
using testing::TempFolder;

// What `find` prints below `root` (relative, one per entry), given its tests.
std::set<std::string> Find(const stdfs::path& root, const std::string& tests) {
  const std::string command =
      "cd '" + root.string() + "' && LC_ALL=C.UTF-8 find . -mindepth 1 " + tests + " -print";
  std::set<std::string> found;
  FILE* pipe = popen(command.c_str(), "r");
  char line[4096];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string path(line);
    path.pop_back();
    found.insert(path.substr(2));
  }
  if (pipe != nullptr) pclose(pipe);
  return found;
}

class CliOptions : public ::testing::Test {
 protected:
  CliOptions() {
    setenv("LC_ALL", "C", 1);
    tmp.Folders({"src/a/b/c/d", "src/a/build/x", "src/build/y", "src/.git/objects/ab",
                 "src/docs/old/v1", "src/docs/Old", "src/node_modules/m/node_modules/n", "dest"});
    std::ofstream(tmp.path() / "src/a/file.txt") << "not a folder";
  }
  std::string At(const std::string& relative) const { return tmp.str() + "/" + relative; }
  std::set<std::string> Folders(const char* below) const {
    return Find(tmp.path() / below, "-type d");
  }
  TempFolder tmp;
};

TEST_F(CliOptions, ExcludedFoldersAreLeftOutAsFindPrunesThem) {
  std::ofstream(tmp.path() / "patterns") << "# generated\nnode_modules/\n\n/docs/old\n";
  const std::vector<std::string> options = {"--tree",         "--select",     "",
                                            "--exclude-vcs",  "--exclude",    "build",
                                            "--exclude-from", At("patterns"), At("src")};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = options;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::set<std::string> want =
      Find(tmp.path() / "src",
           "-type d \\( -name .git -o -name build -o -name node_modules -o -path ./docs/old \\) "
           "-prune -o -type d");
  // The dry run lists nothing of what is left out, and says how much was.
  CliResult dry = Cli(tmp, with({"--dry-run", At("dest")}));
  EXPECT_EQ(dry.status, 0) << dry.err;
  std::set<std::string> listed;
  std::istringstream lines(dry.out);
  for (std::string line; std::getline(lines, line);) listed.insert(line.substr(At("dest/").size()));
  EXPECT_EQ(listed, want);
  EXPECT_NE(dry.err.find(", left out 5"), std::string::npos) << dry.err;

  CliResult made = Cli(tmp, with({At("dest")}));
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(Folders("dest"), want);
  EXPECT_EQ(made.err,
            "created " + std::to_string(want.size()) + ", there already 0, failed 0, left out 5\n");

  // A line that can never match is said, and the run goes on without it.
  std::ofstream(tmp.path() / "bad") << "ok\n[oops\n";
  stdfs::create_directory(tmp.path() / "warned");
  CliResult warned = Cli(tmp, {"--tree", "--quiet", "--select", "", "--exclude-from", At("bad"),
                               At("src"), At("warned")});
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_EQ(warned.err, "delver-cli: " + At("bad") +
                            ":2: warning: a \"[\" has no \"]\"; the pattern can never match a "
                            "folder and is left out\n");
  EXPECT_EQ(Folders("warned"), Folders("src"));

  // A pattern file without end is refused at its first line, before anything is made.
  CliResult endless = Cli(tmp, {"--tree", "--exclude-from", "/dev/zero", At("src"), At("fresh")});
  EXPECT_EQ(endless.status, 2);
  EXPECT_EQ(endless.err, "delver-cli: /dev/zero:1: the line is too long (at most 64 KiB)\n");
  EXPECT_FALSE(stdfs::exists(tmp.path() / "fresh"));
}

TEST_F(CliOptions, TheDepthLimitCountsLevelsAsFindMaxdepthDoes) {
  for (const int depth : {1, 2, 4}) {
    stdfs::remove_all(tmp.path() / "dest");
    stdfs::create_directory(tmp.path() / "dest");
    CliResult r = Cli(tmp, {"--tree", "--max-depth", std::to_string(depth), "--select", "",
                            At("src"), At("dest")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Folders("dest"),
              Find(tmp.path() / "src", "-maxdepth " + std::to_string(depth) + " -type d"))
        << depth;
  }
  // --children is --tree --max-depth 1, and the two do not go together.
  CliResult children = Cli(tmp, {"--children", "--dry-run", "--select", "", At("src"), At("x")});
  CliResult depth_one =
      Cli(tmp, {"--tree", "--max-depth=1", "--dry-run", "--select", "", At("src"), At("x")});
  EXPECT_EQ(children.out, depth_one.out);
  EXPECT_EQ(Cli(tmp, {"--children", "--max-depth", "2", At("src"), At("x")}).status, 2);
  EXPECT_EQ(Cli(tmp, {"--tree", "--max-depth", "0", At("src"), At("x")}).status, 2);
}

TEST_F(CliOptions, TimesAreTheSourcesOnFoldersCreatedAndSetAfterTheirSubfolders) {
  // Distinct old times, with nanoseconds, on folders with subfolders and on leaves.
  const char* folders[] = {"a", "a/b", "a/b/c", "a/b/c/d", "docs", "docs/old"};
  long second = 1000000000;
  for (const char* f : folders) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {second++, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, At(std::string("src/") + f).c_str(), times, 0), 0);
  }
  // A folder there already keeps its own time, and what is made in it changes it.
  stdfs::create_directories(tmp.path() / "dest/docs");
  CliResult r = Cli(tmp, {"--tree", "--times", "--select", "", At("src"), At("dest")});
  EXPECT_EQ(r.status, 0) << r.err;
  auto mtime = [&](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(At(path).c_str(), &st), 0) << path;
    return std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  };
  for (const char* f : folders) {
    if (std::string(f) == "docs") continue;
    EXPECT_EQ(mtime(std::string("dest/") + f), mtime(std::string("src/") + f)) << f;
  }
  EXPECT_NE(mtime("dest/docs"), mtime("src/docs"));
}

TEST_F(CliOptions, AListedTreeIsMadeAgainExactlyFromTheList) {
  // Names a line-based list could not carry: a newline, trailing and leading blanks, a
  // backslash; --list --null and --from0 carry them exactly.
  for (const char* odd : {"src/two\nlines", "src/ends ", "src/ starts", "src/back\\slash"}) {
    stdfs::create_directories(tmp.path() / odd / "inner");
  }
  CliResult listed = Cli(tmp, {"--tree", "--list", "--null", At("src")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::ofstream(tmp.path() / "saved", std::ios::binary) << listed.out;
  CliResult made = Cli(tmp, {"--from-list", At("saved"), "--from0", At("dest")});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(Folders("dest"), Folders("src"));

  // Again from standard input, as an outline: everything is there already.
  const std::string outline = "a\n\tb\n\t\tc\n\tbuild\n";
  CliResult again = Cli(tmp, {"--from-list", "-", "--outline", At("dest")}, &outline);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "created 0, there already 4, failed 0\n");
}

TEST_F(CliOptions, AWrongListIsToldLineByLineAndNothingIsMade) {
  std::ofstream(tmp.path() / "list") << "fine/one\r\n../escape\r\nname \r\n/etc\r\nok\r\n";
  CliResult r = Cli(tmp, {"--from-list", At("list"), At("dest")});
  EXPECT_EQ(r.status, 2);
  const std::string l = "delver-cli: " + At("list");
  EXPECT_EQ(r.err, l + ":2: a \"..\" name would lead outside the destination: \"../escape\"\n" + l +
                       ":3: the line ends in a blank (quote the line if the blank is part " +
                       "of the name): \"name \"\n" + l +
                       ":4: an absolute path (a path relative to the destination is needed): " +
                       "\"/etc\"\n");
  EXPECT_TRUE(Folders("dest").empty());

  CliResult missing = Cli(tmp, {"--from-list", At("nowhere"), At("dest")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("delver-cli: cannot read " + At("nowhere") + ": ", 0), 0u);
  // A destination that is not there is a failure of the run, as for the tree.
  std::ofstream(tmp.path() / "good") << "x\n";
  CliResult no_dest = Cli(tmp, {"--from-list", At("good"), At("gone")});
  EXPECT_EQ(no_dest.status, 1);
  EXPECT_FALSE(stdfs::exists(tmp.path() / "gone"));
}

}  // namespace
}  // namespace delver
