// Runs the built delver-cli and checks its exit status, its output and the folders on
// disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

extern char** environ;

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::TempFolder;

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const stdfs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

CliResult Cli(const TempFolder& tmp, std::vector<std::string> args) {
  const std::string out = (tmp.path() / ".out").string();
  const std::string err = (tmp.path() / ".err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), DELVER_CLI_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  CliResult r;
  pid_t pid;
  if (posix_spawn(&pid, DELVER_CLI_PATH, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = Slurp(out);
  r.err = Slurp(err);
  stdfs::remove(out);
  stdfs::remove(err);
  return r;
}

class CliRun : public ::testing::Test {
 protected:
  CliRun() {
    // The messages' language follows the locale; these tests read the English ones.
    setenv("LC_ALL", "C", 1);
    tmp.Folders({"Work/Sales/Reports/Jan/W1", "Work/Sales/Reports/Feb", "dest"});
    std::ofstream(tmp.path() / "Work/Sales/Reports/sum.txt") << "x";
  }
  std::string At(const char* relative) const { return tmp.str() + "/" + relative; }
  std::set<std::string> Dest() const { return tmp.Tree(tmp.path() / "dest"); }
  TempFolder tmp;
};

TEST_F(CliRun, TreeWithASelectionCreatesChainAndTreeAndSummarises) {
  CliResult r = Cli(tmp, {"--tree", At("Work/Sales/Reports"), At("dest"), "--select", "Sales/Reports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "created 5, there already 0, failed 0\n");
  EXPECT_EQ(Dest(), (std::set<std::string>{"Sales/", "Sales/Reports/", "Sales/Reports/Jan/",
                                           "Sales/Reports/Jan/W1/", "Sales/Reports/Feb/"}));
  // Again: everything is there already, and that is success.
  CliResult again = Cli(tmp, {"--tree", "--select=Sales/Reports", At("Work/Sales/Reports"), At("dest")});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "created 0, there already 5, failed 0\n");
}

TEST_F(CliRun, DryRunPrintsWhatWouldBeCreatedInOrderAndCreatesNothing) {
  CliResult r = Cli(tmp, {"--dry-run", "--children", "--select", "", At("Work/Sales/Reports"),
                    At("dest/")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The listing's order is the system's; both subfolders, each on a line of its own.
  EXPECT_TRUE(r.out == At("dest/Jan\n") + At("dest/Feb\n") ||
              r.out == At("dest/Feb\n") + At("dest/Jan\n"))
      << r.out;
  EXPECT_EQ(r.err, "would create 2, there already 0, would fail 0\n");
  EXPECT_TRUE(Dest().empty());
}

TEST_F(CliRun, BadUsageAndRefusalsExitTwoAndCreateNothing) {
  const std::vector<std::vector<std::string>> rows = {
      {"--bogus", At("Work"), At("dest")},
      {"--select", "Nope", At("Work"), At("dest")},
      {"--select", "", At("Work"), At("dest")},
      {"--select", "Work/../..", At("Work/../../x"), At("dest")},
      {"--tree", At("Work/Gone"), At("dest")},
      {"--children", At("Work/Sales/Reports/sum.txt"), At("dest")},
      {At("Work")},
  };
  for (const auto& args : rows) {
    CliResult r = Cli(tmp, args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_EQ(r.err.rfind("delver-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(Dest().empty());
}

TEST_F(CliRun, FailuresAndARefusedTreeExitOneWithEachFailureOnALine) {
  std::ofstream(tmp.path() / "dest/Reports") << "in the way";
  CliResult blocked = Cli(tmp, {"--quiet", "--tree", "--select", "Reports", At("Work/Sales/Reports"),
                          At("dest")});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err.rfind("failed: " + At("dest/Reports") + ": ", 0), 0u) << blocked.err;
  EXPECT_EQ(std::count(blocked.err.begin(), blocked.err.end(), '\n'), 1);  // no summary

  CliResult refused = Cli(tmp, {"--tree", "--select", "", At("Work"), At("Work/Sales")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("delver-cli: the destination is the source folder"), std::string::npos)
      << refused.err;
  EXPECT_EQ(tmp.Tree(tmp.path() / "Work/Sales").count("Sales/"), 0u);
}

TEST_F(CliRun, MessagesFollowTheLanguageOfTheLocale) {
  std::ofstream(tmp.path() / "dest/Reports") << "in the way";
  const std::vector<std::string> args = {"--select", "Reports", At("Work/Sales/Reports"), At("dest")};
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  CliResult ja = Cli(tmp, args);
  setenv("LC_ALL", "", 1);
  setenv("LANG", "en_GB.UTF-8", 1);
  CliResult en = Cli(tmp, args);
  EXPECT_EQ(ja.err, "失敗: " + At("dest/Reports") + ": 同名のフォルダ以外の項目があります\n" +
                        "作成 0、既存 0、失敗 1\n");
  EXPECT_EQ(en.err, "failed: " + At("dest/Reports") +
                        ": something that is not a folder has this name\n" +
                        "created 0, there already 0, failed 1\n");
}

TEST_F(CliRun, HelpAndVersion) {
  CliResult help = Cli(tmp, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: delver-cli [--children | --tree]", 0), 0u);
  CliResult version = Cli(tmp, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("delver-cli ") + DELVER_VERSION + "\n");
}

}  // namespace
}  // namespace delver
