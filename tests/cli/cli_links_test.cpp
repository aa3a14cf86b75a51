// Whose links steer a run: delver-cli as root, and as `nobody`, on real folders with
// links of root's and of nobody's on the destination's route. A link is followed only
// when it belongs to the user running the program or to root and nobody else may
// change the folder that holds it (theirs, not writable by others, or sticky), also
// where it is met on the way of another link's target.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

extern char** environ;

namespace delver {
namespace {

namespace stdfs = std::filesystem;
using testing::TempFolder;

struct CliRun {
  int status = -1;
  std::string err;
};

// delver-cli with `args`, as root or, through setpriv, as nobody.
CliRun Cli(const TempFolder& tmp, std::vector<std::string> args, bool as_nobody) {
  const std::string err = (tmp.path() / "err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  args.insert(args.begin(), DELVER_CLI_PATH);
  if (as_nobody) {
    args.insert(args.begin(),
                {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  CliRun r;
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(err);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  stdfs::remove(err);
  return r;
}

class LinkOwners : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make links of another user's";
    const passwd* pw = getpwnam("nobody");
    if (pw == nullptr || access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "needs the user nobody and setpriv";
    }
    nobody_ = pw->pw_uid;
    nogroup_ = pw->pw_gid;
    setenv("LC_ALL", "C", 1);
    // secret: root's alone, where no one else's link may lead a run of root's.
    tmp.Folders({"secret", "evil", "dst", "real", "pub", "open", "src/L/t1/t2"});
    chmod(At("secret").c_str(), 0700);
    Own("evil", nobody_);
    Own("open", nobody_);
    Link(At("secret"), "evil/x", nobody_);  // nobody's link in nobody's folder
    Link(At("secret"), "evil/mine", 0);     // root's link in nobody's folder
    Link(At("evil/x"), "dst/L", 0);         // root's link through nobody's
    Link("../real", "dst/Own", 0);          // root's link to root's folder
    Link("../open", "pub/R", 0);            // root's link, for nobody to go through
    Link("loop2", "dst/loop1", 0);
    Link("loop1", "dst/loop2", 0);
    // Root's folders that others may change: anyone may write to ww, nobody's group to
    // gw, and st is sticky (each entry's owner alone may rename it). Root's links in the
    // first two could be swapped for another's by renaming one onto their names.
    tmp.Folders({"ww", "gw", "st"});
    chmod(At("ww").c_str(), 0777);
    ASSERT_EQ(chown(At("gw").c_str(), 0, nogroup_), 0);
    chmod(At("gw").c_str(), 0775);
    chmod(At("st").c_str(), 01777);
    Link(At("secret"), "ww/good", 0);
    Link(At("secret"), "gw/L", 0);
    Link("../real", "st/good", 0);
    std::ofstream(At("list")) << "good/l\n";
  }
  std::string At(const std::string& relative) const { return tmp.str() + "/" + relative; }
  void Own(const std::string& relative, uid_t uid) const {
    ASSERT_EQ(lchown(At(relative).c_str(), uid, uid == 0 ? 0 : nogroup_), 0) << relative;
  }
  void Link(const std::string& target, const std::string& relative, uid_t uid) const {
    stdfs::create_directory_symlink(target, At(relative));
    Own(relative, uid);
  }

  TempFolder tmp;
  uid_t nobody_ = 0;
  gid_t nogroup_ = 0;
};

TEST_F(LinkOwners, OnlyTheRunnersAndRootsLinksInFoldersNoOneElseMayChangeSteerARun) {
  struct Row {
    const char* what;
    bool as_nobody;
    std::vector<std::string> args;  // "@x" stands for the temporary folder's "x"
    int status;
    const char* made;        // a folder that must exist afterwards, or null
    const char* refused_at;  // where another user's link is reported, or null
  };
  const Row rows[] = {
      {"own link to own folder, a relative target with ..",
       false,
       {"--select", "Own/c", "/s/Own/c", "@dst"},
       0,
       "real/c",
       nullptr},
      {"own link through a foreign link, chain level",
       false,
       {"--select", "L/c", "/s/L/c", "@dst"},
       1,
       nullptr,
       "dst/L"},
      {"own link through a foreign link, tree folder",
       false,
       {"--tree", "--select", "", "@src", "@dst"},
       1,
       nullptr,
       "dst/L"},
      {"a foreign link in the DESTINATION argument",
       false,
       {"--select", "v", "/s/v", "@evil/x/"},
       1,
       nullptr,
       "evil/x"},
      {"a foreign link in a folder its owner owns",
       false,
       {"--select", "x/c", "/s/x/c", "@evil"},
       1,
       nullptr,
       "evil/x"},
      {"own link in a folder another user owns",
       false,
       {"--select", "mine/c", "/s/mine/c", "@evil"},
       1,
       nullptr,
       "evil/mine"},
      {"root's link run as an ordinary user, chain level",
       true,
       {"--select", "R/c", "/s/R/c", "@pub"},
       0,
       "open/c",
       nullptr},
      {"root's link run as an ordinary user, DESTINATION argument",
       true,
       {"--select", "d", "/s/d", "@pub/R"},
       0,
       "open/d",
       nullptr},
      {"root's link in root's folder anyone may write to, chain level",
       false,
       {"--select", "good/c", "/s/good/c", "@ww"},
       1,
       nullptr,
       "ww/good"},
      {"root's link in root's folder anyone may write to, DESTINATION argument",
       false,
       {"--select", "v", "/s/v", "@ww/good/"},
       1,
       nullptr,
       "ww/good"},
      {"root's link in root's folder anyone may write to, list",
       false,
       {"--from-list", "@list", "@ww"},
       1,
       nullptr,
       "ww/good"},
      {"root's link in root's folder another user's group may write to, tree folder",
       false,
       {"--tree", "--select", "", "@src", "@gw"},
       1,
       nullptr,
       "gw/L"},
      {"root's link in a sticky folder anyone may write to",
       false,
       {"--select", "good/sticky", "/s/good/sticky", "@st"},
       0,
       "real/sticky",
       nullptr},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(a.starts_with("@") ? At(a.substr(1)) : a);
    const CliRun r = Cli(tmp, args, row.as_nobody);
    EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
    if (row.made != nullptr) {
      EXPECT_TRUE(stdfs::is_directory(At(row.made))) << row.what;
    }
    if (row.refused_at != nullptr) {
      EXPECT_NE(r.err.find(At(row.refused_at)), std::string::npos) << row.what << "\n" << r.err;
      EXPECT_NE(r.err.find("another user's link"), std::string::npos) << row.what << "\n" << r.err;
    }
    EXPECT_TRUE(stdfs::is_empty(At("secret"))) << row.what;
  }
}

TEST_F(LinkOwners, LinksThatLeadRoundEndAsALoopAndMakeNothing) {
  const CliRun r = Cli(tmp, {"--select", "loop1/c", "/s/loop1/c", At("dst")}, false);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Too many levels of symbolic links"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace delver
