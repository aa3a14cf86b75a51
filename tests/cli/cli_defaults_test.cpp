// What delver-cli makes when only SOURCE and DESTINATION are given, as users of a copy
// expect it: the source's own folder by its name, a DESTINATION made when only it is
// missing, and a tree into its own source refused before anything is made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "cli/cli_run.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::Cli;
using testing::CliResult;
using testing::TempFolder;
using Tree = std::set<std::string>;

class CliDefaults : public ::testing::Test {
 protected:
  CliDefaults() {
    setenv("LC_ALL", "C", 1);
    tmp.Folders({"Work/Sales/Reports/Jan/W1", "Work/Sales/Reports/Feb", "dest"});
  }
  std::string At(const std::string& relative) const { return tmp.str() + "/" + relative; }
  TempFolder tmp;
};

TEST_F(CliDefaults, WithoutSelectTheSourcesOwnFolderIsMadeInDestination) {
  const Tree reports = {"Reports/", "Reports/Jan/", "Reports/Jan/W1/", "Reports/Feb/"};
  const struct {
    std::vector<std::string> args;
    Tree made;
  } rows[] = {
      {{"--tree", At("Work/Sales/Reports"), At("dest")}, reports},
      {{"--tree", At("Work/Sales/Reports/"), At("dest")}, reports},
      {{"--tree", At("Work/Sales/./Reports"), At("dest")}, reports},
      {{"--children", At("Work/Sales/Reports"), At("dest")},
       {"Reports/", "Reports/Jan/", "Reports/Feb/"}},
      {{At("Work/Sales/Reports"), At("dest")}, {"Reports/"}},
      // An empty --select puts the contents directly into DESTINATION, and a source
      // named by where it is has no name of its own to make.
      {{"--tree", "--select", "", At("Work/Sales/Reports"), At("dest")},
       {"Jan/", "Jan/W1/", "Feb/"}},
      {{"--tree", At("Work/Sales/Reports/Jan/.."), At("dest")}, {"Jan/", "Jan/W1/", "Feb/"}},
      // A longer --select marks that much of the path.
      {{"--children", "--select", "Sales/Reports", At("Work/Sales/Reports"), At("dest")},
       {"Sales/", "Sales/Reports/", "Sales/Reports/Jan/", "Sales/Reports/Feb/"}},
  };
  for (const auto& r : rows) {
    CliResult got = Cli(tmp, r.args);
    const std::string what = r.args[r.args.size() - 2];
    EXPECT_EQ(got.status, 0) << what << ": " << got.err;
    EXPECT_EQ(tmp.Tree(tmp.path() / "dest"), r.made) << what;
    stdfs::remove_all(tmp.path() / "dest");
    stdfs::create_directory(tmp.path() / "dest");
  }
}

TEST_F(CliDefaults, AMissingDestinationIsMadeWhenItsParentIsThere) {
  CliResult made = Cli(tmp, {"--tree", At("Work/Sales/Reports"), At("dest/new")});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "created 5 (DESTINATION among them), there already 0, failed 0\n");
  EXPECT_EQ(tmp.Tree(tmp.path() / "dest"), (Tree{"new/", "new/Reports/", "new/Reports/Jan/",
                                                 "new/Reports/Jan/W1/", "new/Reports/Feb/"}));

  // A dry run tells it first, and makes nothing.
  CliResult dry = Cli(tmp, {"--dry-run", "--children", At("Work/Sales/Reports"), At("dest/next")});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out.rfind(At("dest/next") + "\n" + At("dest/next/Reports") + "\n", 0), 0u)
      << dry.out;
  EXPECT_EQ(dry.err, "would create 4 (DESTINATION among them), there already 0, would fail 0\n");
  EXPECT_FALSE(stdfs::exists(tmp.path() / "dest/next"));

  // There already: not made, not said.
  CliResult there = Cli(tmp, {At("Work/Sales/Reports"), At("dest/new")});
  EXPECT_EQ(there.err, "created 0, there already 1, failed 0\n");

  // A relative DESTINATION is told as it was written.
  const stdfs::path here = stdfs::current_path();
  stdfs::current_path(tmp.path());
  CliResult relative = Cli(tmp, {"--dry-run", At("Work/Sales/Reports"), "rel"});
  stdfs::current_path(here);
  EXPECT_EQ(relative.out, "rel\nrel/Reports\n");

  // A list is made the same way.
  const std::string list = "a/b\n";
  CliResult listed = Cli(tmp, {"--from-list", "-", At("dest/listed")}, &list);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "created 3 (DESTINATION among them), there already 0, failed 0\n");
  EXPECT_TRUE(stdfs::is_directory(tmp.path() / "dest/listed/a/b"));
  CliResult planned = Cli(tmp, {"--dry-run", "--from-list", "-", At("dest/planned")}, &list);
  EXPECT_EQ(planned.out, At("dest/planned") + "\n" + At("dest/planned/a") + "\n" +
                             At("dest/planned/a/b") + "\n");
  EXPECT_FALSE(stdfs::exists(tmp.path() / "dest/planned"));

  // Deeper than one missing folder: an error, as before, and nothing made.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--tree", At("Work/Sales/Reports"), At("dest/a/b")},
        std::vector<std::string>{"--from-list", "-", At("dest/a/b")}}) {
    CliResult deep = Cli(tmp, args, &list);
    EXPECT_EQ(deep.status, 1) << args[0];
    EXPECT_NE(deep.err.find("failed: " + At("dest/a/b")), std::string::npos) << deep.err;
    EXPECT_FALSE(stdfs::exists(tmp.path() / "dest/a"));
  }
}

TEST_F(CliDefaults, ATreeIntoItsOwnSourceIsRefusedBeforeAnythingIsMade) {
  stdfs::create_directory_symlink(tmp.path() / "Work/Sales", tmp.path() / "link");
  const std::vector<std::vector<std::string>> rows = {
      {"--tree", At("Work"), At("Work/Sales")},  // the chain "Work" would be made inside
      {"--tree", "--select", "", At("Work"), At("Work")},
      {"--tree", At("Work/Sales"), At("Work/Sales/Reports/new")},  // to be made inside
      {"--tree", At("Work/Sales"), At("link")},                    // there by a link
      {"--tree", "--dry-run", At("Work"), At("link/x")},
  };
  const Tree before = tmp.Tree(tmp.path());
  for (const auto& args : rows) {
    CliResult r = Cli(tmp, args);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
    EXPECT_EQ(r.err,
              "delver-cli: the destination is the source folder or lies inside it; nothing was "
              "created\n")
        << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tmp.Tree(tmp.path()), before) << args.back();
  }
  // One level of subfolders cannot loop: made as asked.
  CliResult children = Cli(tmp, {"--children", At("Work/Sales"), At("Work/Sales/Reports")});
  EXPECT_EQ(children.status, 0) << children.err;
  EXPECT_TRUE(stdfs::is_directory(tmp.path() / "Work/Sales/Reports/Sales/Reports"));
}

}  // namespace
}  // namespace delver
