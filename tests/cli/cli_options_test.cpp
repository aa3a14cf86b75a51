// delver-cli's options beyond the make buttons, on real folders, each compared with
// what find and stat say of the same folders: excludes, the depth limit, folder times,
// and a structure saved with --list and made again with --from-list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cli/cli_run.h"
#include "support/command_output.h"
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
  for (const std::string& path : testing::Entries(testing::CommandOutput(command), '\n')) {
    found.insert(path.substr(2));  // "./"
  }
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
  // And names a terminal or an editor would act on or hide, which the plain list quotes.
  for (const char* odd : {"src/caf\xE9", "src/#hash", "src/\"q\"",
                          "src/\xEF\xBB\xBF"
                          "bom",
                          "src/\xE2\x80\xAEgpj.exe", "src/a b/ c", "src/\x1B[2J"}) {
    stdfs::create_directories(tmp.path() / odd);
  }
  CliResult listed = Cli(tmp, {"--tree", "--list", "--null", At("src")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::ofstream(tmp.path() / "saved", std::ios::binary) << listed.out;
  CliResult made = Cli(tmp, {"--from-list", At("saved"), "--from0", At("dest")});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(Folders("dest"), Folders("src"));

  // The plain list, one line a path, does the same through a pipe: what --list writes
  // is what --from-list reads.
  CliResult lines = Cli(tmp, {"--tree", "--list", At("src")});
  ASSERT_EQ(lines.status, 0) << lines.err;
  for (const char c : lines.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
  EXPECT_NE(lines.out.find("\"back\\\\slash\"\n"), std::string::npos) << lines.out;
  EXPECT_NE(lines.out.find("\"caf\\351\"\n"), std::string::npos) << lines.out;
  stdfs::create_directory(tmp.path() / "dest2");
  CliResult piped = Cli(tmp, {"--from-list", "-", At("dest2")}, &lines.out);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(Find(tmp.path() / "dest2", "-type d"), Folders("src"));

  // Again from standard input, as an outline: everything is there already.
  const std::string outline = "a\n\tb\n\t\tc\n\tbuild\n";
  CliResult again = Cli(tmp, {"--from-list", "-", "--outline", At("dest")}, &outline);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "created 0, there already 4, failed 0\n");
}

// What delver-cli prints, its status and the folders it makes are the same for any
// number of walkers: a tree with excludes, folders there already and a file in the way
// (a failure line), as a dry run and for real, and a list made again with --from-list.
TEST_F(CliOptions, AnyNumberOfJobsPrintsAndMakesTheSame) {
  for (const char* a : {"p", "q", "r"}) {
    for (const char* b : {"1", "2", "3"}) {
      for (const char* c : {"x", "y", "build"}) {
        stdfs::create_directories(tmp.path() / "src" / a / b / c / "z");
      }
    }
  }
  const std::string list = "p\n\tone\n\t\tdeep\n\ttwo\nq\n\tthree\n";
  std::ofstream(tmp.path() / "list") << list;
  auto ready = [&](const std::string& dest) {
    stdfs::create_directories(tmp.path() / dest / "q/2");
    stdfs::create_directories(tmp.path() / dest / "r");
    std::ofstream(tmp.path() / dest / "r/3") << "in the way";
  };
  auto same = [&](const CliResult& r, const std::string& dest) {
    std::string text = std::to_string(r.status) + "|" + r.out + "|" + r.err;
    const std::string at = At(dest);
    for (auto i = text.find(at); i != std::string::npos; i = text.find(at, i)) {
      text.replace(i, at.size(), "DEST");
    }
    return text;
  };
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "4", "16"}) {
    const std::string dry = std::string("dry") + jobs;
    const std::string real = std::string("real") + jobs;
    const std::string listed = std::string("listed") + jobs;
    for (const std::string& d : {dry, real, listed}) ready(d);
    const std::map<std::string, std::string> got = {
        {"dry run", same(Cli(tmp, {"--tree", "--select", "", "--exclude", "build", "--exclude-vcs",
                                   "--jobs", jobs, "--dry-run", At("src"), At(dry)}),
                         dry)},
        {"run", same(Cli(tmp, {"--tree", "--select", "", "--exclude", "build", "--jobs", jobs,
                               At("src"), At(real)}),
                     real)},
        {"folders",
         [&] {
           std::string all;
           for (const std::string& f : Folders(real.c_str())) all += f + "\n";
           return all;
         }()},
        {"from list",
         same(Cli(tmp, {"--from-list", At("list"), "--outline", "--jobs", jobs, At(listed)}),
              listed)},
    };
    EXPECT_NE(got.at("run").find("failed 1"), std::string::npos) << got.at("run");
    if (first.empty()) first = got;
    for (const auto& [what, text] : got)
      EXPECT_EQ(text, first.at(what)) << what << ", --jobs " << jobs;
  }
}

TEST_F(CliOptions, AListWrittenOnWindowsIsMadeAsItsLevelsAndItsDrivesAreRefused) {
  const std::string list =
      "\xEF\xBB\xBF# "
      "\xE3\x83\x86\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAC\r\nSales\\Reports\\Jan\r\nSales/"
      "Reports\\Feb\r\n";
  CliResult made = Cli(tmp, {"--from-list", "-", At("dest")}, &list);
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(Folders("dest"), (std::set<std::string>{"Sales", "Sales/Reports", "Sales/Reports/Jan",
                                                    "Sales/Reports/Feb"}));
  const std::string outline = "# template\nProject\n\t# a note\n\t\"#1 \"\n\t\tdocs\n";
  stdfs::create_directory(tmp.path() / "out");
  CliResult outlined = Cli(tmp, {"--from-list", "-", "--outline", At("out")}, &outline);
  EXPECT_EQ(outlined.status, 0) << outlined.err;
  EXPECT_EQ(Folders("out"), (std::set<std::string>{"Project", "Project/#1 ", "Project/#1 /docs"}));

  const std::string absolute = "ok\r\nC:\\Work\\Sales\r\n\\\\srv\\share\\x\r\n";
  CliResult refused = Cli(tmp, {"--from-list", "-", At("never")}, &absolute);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("standard input:2: an absolute path"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("standard input:3: an absolute path"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(stdfs::exists(tmp.path() / "never"));
}

TEST_F(CliOptions, AnEndlessListIsRefusedWithItsLineNumberAndNothingIsMade) {
  stdfs::create_directory(tmp.path() / "dest");
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--from0"}}) {
    std::vector<std::string> args = {"--from-list", "/dev/zero", At("dest")};
    args.insert(args.end(), extra.begin(), extra.end());
    CliResult r = Cli(tmp, args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.rfind("delver-cli: /dev/zero:", 0), 0u) << r.err;
    EXPECT_NE(
        r.err.find(extra.empty() ? ":1: the line is too long" : ":10000001: the list has too many"),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(Folders("dest").empty());
  }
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
  // A destination deeper than one missing folder is a failure of the run, as for the
  // tree.
  std::ofstream(tmp.path() / "good") << "x\n";
  CliResult no_dest = Cli(tmp, {"--from-list", At("good"), At("gone/deeper")});
  EXPECT_EQ(no_dest.status, 1);
  EXPECT_FALSE(stdfs::exists(tmp.path() / "gone"));
}

}  // namespace
}  // namespace delver
