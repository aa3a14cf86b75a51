#include "create/copy_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "messages/messages.h"
#include "paths/memory_file_system.h"
#include "support/deep_chain.h"
#include "support/recording_sink.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace delver {
namespace {

#define P(s) PathText(DV_PATH(s))
using testing::RecordingSink;

// --- Windows-style scenarios in memory ---

TEST(CopyTree, DepthFirstEachFolderBeforeItsSubfoldersInListingOrder) {
  MemoryFileSystem fs;
  fs.AddDrive('D');
  fs.AddFolder(P("C:\\Projects\\Alpha\\Docs\\Notes"));
  fs.AddFolder(P("C:\\Projects\\Alpha\\Src"));
  fs.AddFile(P("C:\\Projects\\Alpha\\readme.txt"));
  fs.AddFile(P("C:\\Projects\\Alpha\\Docs\\a.doc"));
  fs.AddFolder(P("D:\\Backup\\Projects\\Alpha"));
  Report report;
  RecordingSink sink;
  CopyTree(fs, P("D:\\Backup\\Projects\\Alpha"), P("C:\\Projects\\Alpha"), {}, report, &sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"+D:\\Backup\\Projects\\Alpha\\Docs",
                                                   "+D:\\Backup\\Projects\\Alpha\\Docs\\Notes",
                                                   "+D:\\Backup\\Projects\\Alpha\\Src"}));
  EXPECT_EQ(report.created, 3u);
  EXPECT_FALSE(report.HasProblems());
  for (const PathText& p : fs.Snapshot()) {  // no file came along
    if (p[0] == 'D') {
      EXPECT_EQ(p.back(), PathChar('\\')) << ToUtf8(p);
    }
  }
}

TEST(CopyTree, GuardComparesWholeComponentsAndIdentity) {
  struct Row {
    PathText source, destination;
    bool refused;
  };
  const Row rows[] = {
      {P("C:\\Data"), P("C:\\Data\\Copy\\x"), true},
      {P("C:\\Data"), P("C:\\Data"), true},
      {P("C:\\Data"), P("C:\\Data\\"), true},
      {P("C:\\Data\\"), P("C:\\\\Data\\\\Copy"), true},
      {P("c:\\data"), P("C:\\DATA\\Copy"), true},
      {P("C:\\Data"), P("C:\\Link\\x"), true},  // a junction that leads into the source
      {P("C:\\Data"), P("C:\\Data2\\x"), false},
      {P("C:\\Data\\"), P("C:\\Data2"), false},
      {P("C:\\Data"), P("D:\\Data\\x"), false},
      {P("C:\\Data\\Sub"), P("C:\\Data"), false},  // the source inside the destination
  };
  for (const Row& r : rows) {
    MemoryFileSystem fs;
    fs.AddDrive('D');
    fs.AddFolder(P("C:\\Data\\Sub\\Deep"));
    fs.AddLink(P("C:\\Link"), P("C:\\Data"));
    fs.AddFolder(r.destination);
    Report report;
    CopyTree(fs, r.destination, r.source, {}, report);
    EXPECT_EQ(report.tree_refused, r.refused)
        << ToUtf8(r.source) << " -> " << ToUtf8(r.destination);
    if (r.refused) {
      EXPECT_EQ(report.created, 0u);
      EXPECT_NE(messages::ReportMessage(report).find(
                    messages::TreeRefusal(messages::Language::kJapanese)),
                std::string::npos);
    } else {
      EXPECT_GT(report.created, 0u) << ToUtf8(r.destination);
    }
  }
}

TEST(CopyTree, DryRunRefusesADestinationThatWouldBeCreatedInsideTheSource) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\Data\\Sub"));
  fs.AddLink(P("C:\\Link"), P("C:\\Data"));
  TreeOptions dry;
  dry.dry_run = true;
  Report report;
  CopyTree(fs, P("C:\\Link\\new\\x"), P("C:\\Data"), dry, report);
  EXPECT_TRUE(report.tree_refused);
  // Elsewhere a missing destination is what the real run meets: nowhere to create in.
  Report elsewhere;
  CopyTree(fs, P("C:\\Other\\new"), P("C:\\Data"), dry, elsewhere);
  EXPECT_FALSE(elsewhere.tree_refused);
  EXPECT_EQ(elsewhere.created, 0u);
  EXPECT_EQ(elsewhere.failed, 1u);
  EXPECT_TRUE(elsewhere.left_out);
}

TEST(CopyTree, FailuresAreReportedOnceAndTheWalkGoesOn) {
  MemoryFileSystem fs;
  fs.AddDrive('D');
  for (const auto* p : {DV_PATH("C:\\S\\A\\a1"), DV_PATH("C:\\S\\B\\b1\\b2"),
                        DV_PATH("C:\\S\\C\\c1\\c2"), DV_PATH("C:\\S\\D")}) {
    fs.AddFolder(p);
  }
  fs.AddFolder(P("D:\\T"));
  fs.FailList(P("C:\\S\\B"));
  fs.FailCreate(P("D:\\T\\C"), Status::Win32(19));  // the media is write protected
  Report report;
  RecordingSink sink;
  CopyTree(fs, P("D:\\T"), P("C:\\S"), {}, report, &sink);
  // B itself is created though it cannot be read; C cannot be created, and what lies
  // below it is reported with it, not folder by folder.
  EXPECT_EQ(sink.Of('+'),
            (std::vector<std::string>{"D:\\T\\A", "D:\\T\\A\\a1", "D:\\T\\B", "D:\\T\\D"}));
  EXPECT_EQ(sink.Of('!'), (std::vector<std::string>{"C:\\S\\B", "D:\\T\\C"}));
  ASSERT_EQ(report.first_failures.size(), 2u);
  EXPECT_EQ(report.first_failures[0].status, Status::Win32(5));
  EXPECT_EQ(report.first_failures[1].status, Status::Win32(19));
  EXPECT_TRUE(report.first_failures[0].left_out_below);
  EXPECT_TRUE(report.first_failures[1].left_out_below);
  EXPECT_EQ(report.failed, 2u);
  EXPECT_TRUE(report.left_out);
  const std::string message = messages::ReportMessage(report);
  EXPECT_NE(message.find("2 件"), std::string::npos);
  EXPECT_NE(message.find("D:\\T\\C"), std::string::npos);
}

TEST(CopyTree, SourceJunctionsAreCreatedByNameAndNeverEnteredDestinationOnesJudgedByOwner) {
  for (bool foreign : {false, true}) {
    MemoryFileSystem fs;
    fs.AddDrive('D');
    fs.AddFolder(P("C:\\S\\Real"));
    fs.AddFolder(P("C:\\Elsewhere\\Secret"));
    fs.AddLink(P("C:\\S\\Loop"), P("C:\\S"));
    fs.AddLink(P("C:\\S\\Out"), P("C:\\Elsewhere"));
    fs.AddFolder(P("D:\\T"));
    fs.AddFolder(P("D:\\Outside"));
    fs.AddLink(P("D:\\T\\Real"), P("D:\\Outside"), foreign);
    fs.AddFolder(P("C:\\S\\Real\\Below"));
    Report report;
    RecordingSink sink;
    CopyTree(fs, P("D:\\T"), P("C:\\S"), {}, report, &sink);
    if (foreign) {
      // Another user's junction is not gone through: nothing lands in D:\Outside.
      EXPECT_EQ(sink.Of('+'), (std::vector<std::string>{"D:\\T\\Loop", "D:\\T\\Out"}));
      EXPECT_EQ(sink.Of('!'), (std::vector<std::string>{"D:\\T\\Real"}));
      ASSERT_EQ(report.first_failures.size(), 1u);
      EXPECT_EQ(report.first_failures[0].status.code, Status::kForeignLink);
      EXPECT_EQ(fs.Resolve(P("D:\\Outside\\Below")), P(""));
    } else {
      // The user's own is gone through as any folder there already is.
      EXPECT_EQ(sink.Of('+'),
                (std::vector<std::string>{"D:\\T\\Real\\Below", "D:\\T\\Loop", "D:\\T\\Out"}));
      EXPECT_EQ(sink.Of('='), (std::vector<std::string>{"D:\\T\\Real"}));
      EXPECT_EQ(fs.Resolve(P("D:\\Outside\\Below")), P("D:\\Outside\\Below"));
    }
  }
}

TEST(CopyTree, DepthOneCreatesOnlyTheDirectSubfolders) {
  MemoryFileSystem fs;
  fs.AddFolder(P("C:\\S\\A\\Deep"));
  fs.AddFolder(P("C:\\S\\B"));
  TreeOptions one;
  one.max_depth = 1;
  Report report;
  RecordingSink sink;
  // The destination ends with a separator, as for an empty selection: one separator
  // in the reported paths all the same.
  CopyTree(fs, P("C:\\S\\A\\"), P("C:\\S"), one, report, &sink);
  EXPECT_EQ(sink.Of('='), (std::vector<std::string>{}));
  EXPECT_EQ(sink.Of('+'), (std::vector<std::string>{"C:\\S\\A\\A", "C:\\S\\A\\B"}));
  EXPECT_FALSE(report.tree_refused);  // one level cannot loop
}

#ifndef _WIN32
namespace stdfs = std::filesystem;
using testing::DeepChainLength;
using testing::MakeDeepChain;
using testing::RemoveDeepChain;
using testing::TempFolder;

// Every folder below `root`, relative, as TempFolder::Tree gives them.
std::set<std::string> Folders(const TempFolder& tmp, const std::string& below) {
  std::set<std::string> out;
  for (const auto& e : tmp.Tree(tmp.path() / below)) {
    if (!e.empty() && e.back() == '/') out.insert(e);
  }
  return out;
}

TEST(CopyTreeOnDisk, ReplicatesEveryFolderDepthFirstAndNothingElse) {
  TempFolder tmp;
  tmp.Folders({"src/a/b/c", "src/a/d", "src/e", "src/.hidden/x", "dest/a/d"});
  std::ofstream(tmp.path() / "src/a/file.txt") << "data";
  std::ofstream(tmp.path() / "src/e/other") << "data";
  const std::string dest = tmp.str() + "/dest";
  Report report;
  RecordingSink sink;
  CopyTree(NativeFileSystem(), dest + "/", tmp.str() + "/src", {}, report, &sink);

  EXPECT_EQ(Folders(tmp, "dest"), Folders(tmp, "src"));
  EXPECT_FALSE(stdfs::exists(tmp.path() / "dest/a/file.txt"));
  EXPECT_EQ(report.created, 5u);
  EXPECT_EQ(report.existed, 2u);
  EXPECT_FALSE(report.HasProblems());
  // Each folder comes after its parent, and each subtree is done before its next
  // sibling begins.
  const auto& ev = sink.events;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    const std::string p = ev[i].substr(1);
    EXPECT_EQ(p.find("//"), std::string::npos) << p;
    const std::string parent = p.substr(0, p.rfind('/'));
    bool parent_first = parent == dest;
    for (std::size_t j = 0; j < i; ++j) parent_first |= ev[j].substr(1) == parent;
    EXPECT_TRUE(parent_first) << p;
    bool left = false;
    for (std::size_t j = i + 1; j < ev.size(); ++j) {
      const bool inside = ev[j].compare(1, p.size() + 1, p + "/") == 0;
      EXPECT_FALSE(inside && left) << ev[j] << " after leaving " << p;
      left |= !inside;
    }
  }
}

TEST(CopyTreeOnDisk, NamesADestinationFoldsToOneAreEachAFailureAndBothAreWalked) {
  // Told to fold case here (a FAT volume or a casefolding folder would be asked): every
  // member of each group is a failure, at the top and below it, in a dry run as in the
  // real run, and the walk still goes into each, so that nothing that can exist is lost.
  TempFolder tmp;
  tmp.Folders(
      {"src/Docs/a", "src/docs/b", "src/DOCS", "src/x/Ärger", "src/x/ärger/c", "src/y", "dest"});
  TreeOptions options;
  options.fold_case = true;
  for (const bool dry_run : {true, false}) {
    options.dry_run = dry_run;
    Report report;
    RecordingSink sink;
    CopyTree(NativeFileSystem(), tmp.str() + "/dest", tmp.str() + "/src", options, report, &sink);
    std::set<std::string> twins;
    for (const Failure& f : sink.failures) {
      EXPECT_EQ(f.status, Status::Of(Status::kCaseTwin)) << ToUtf8(f.path);
      EXPECT_FALSE(f.left_out_below);
      twins.insert(ToUtf8(f.path).substr(tmp.str().size() + 6));
    }
    EXPECT_EQ(twins, (std::set<std::string>{"DOCS", "Docs", "docs", "x/Ärger", "x/ärger"}))
        << dry_run;
    EXPECT_EQ(report.failed, 5u);
  }
  // This disk does not fold: each was made, with what lies below it.
  EXPECT_EQ(Folders(tmp, "dest"), Folders(tmp, "src"));
}

TEST(CopyTreeOnDisk, DryRunCreatesNothingAndTellsWhatTheRealRunDoes) {
  TempFolder tmp;
  tmp.Folders({"src/a/b", "src/c/d/e", "dest/c"});
  const auto before = tmp.Tree();
  TreeOptions dry;
  dry.dry_run = true;
  Report planned, done;
  RecordingSink plan, real;
  CopyTree(NativeFileSystem(), tmp.str() + "/dest", tmp.str() + "/src", dry, planned, &plan);
  EXPECT_EQ(tmp.Tree(), before);
  CopyTree(NativeFileSystem(), tmp.str() + "/dest", tmp.str() + "/src", {}, done, &real);
  EXPECT_EQ(plan.events, real.events);
  EXPECT_EQ(planned.created, 4u);
  EXPECT_EQ(planned.existed, 1u);
}

// A symbolic link in the source is not a folder of the tree, wherever it sits: beside
// real subfolders, in a leaf (which is never opened), dangling, to a file, or back up.
TEST(CopyTreeOnDisk, TheTreeIsExactlyTheFoldersAWalkThatFollowsNoLinkFinds) {
  TempFolder tmp;
  tmp.Folders({"src/a/real/deep", "src/a/leaf", "src/b/y", "outside/secret", "dest"});
  stdfs::create_directory_symlink("..", tmp.path() / "src/a/loop");
  stdfs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "src/a/out");
  stdfs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "src/a/leaf/out");
  stdfs::create_directory_symlink(tmp.path() / "src", tmp.path() / "src/b/y/up");
  stdfs::create_directory_symlink(tmp.path() / "nowhere", tmp.path() / "src/dangling");
  std::ofstream(tmp.path() / "src/a/file") << "x";
  stdfs::create_symlink(tmp.path() / "src/a/file", tmp.path() / "src/a/filelink");
  for (bool dry_run : {true, false}) {
    TreeOptions options;
    options.dry_run = dry_run;
    Report report;
    CopyTree(NativeFileSystem(), tmp.str() + "/dest", tmp.str() + "/src", options, report);
    EXPECT_EQ(report.created, 6u);
    EXPECT_FALSE(report.HasProblems());
  }
  EXPECT_EQ(Folders(tmp, "dest"), Folders(tmp, "src"));
  EXPECT_EQ(tmp.Tree(tmp.path() / "dest").size(), 6u);  // no link came along either
}

TEST(CopyTreeOnDisk, DestinationLinksAreGoneThroughOnlyWhenTheUsersOwnAndNotIntoTheSource) {
  TempFolder tmp;
  tmp.Folders(
      {"src/mine/x", "src/theirs/x", "src/back/x", "src/dangling/x", "big", "other", "dest"});
  stdfs::create_directory_symlink(tmp.path() / "big", tmp.path() / "dest/mine");
  stdfs::create_directory_symlink(tmp.path() / "other", tmp.path() / "dest/theirs");
  stdfs::create_directory_symlink(tmp.path() / "src", tmp.path() / "dest/back");
  stdfs::create_directory_symlink(tmp.path() / "nowhere", tmp.path() / "dest/dangling");
  const uid_t other = geteuid() == 0 ? 65534 : 0;
  const bool foreign = lchown((tmp.str() + "/dest/theirs").c_str(), other, other) == 0;
  for (bool dry_run : {true, false}) {
    TreeOptions options;
    options.dry_run = dry_run;
    Report report;
    RecordingSink sink;
    CopyTree(NativeFileSystem(), tmp.str() + "/dest", tmp.str() + "/src", options, report, &sink);
    std::map<std::string, Status::Code> failed;
    for (const Failure& f : sink.failures) {
      failed[ToUtf8(f.path).substr(tmp.str().size())] = f.status.code;
      EXPECT_TRUE(f.left_out_below);
    }
    std::map<std::string, Status::Code> expected = {{"/dest/back", Status::kIntoSource},
                                                    {"/dest/dangling", Status::kLinkInTheWay}};
    if (foreign) expected["/dest/theirs"] = Status::kForeignLink;
    EXPECT_EQ(failed, expected) << (dry_run ? "dry run" : "real run");
    EXPECT_EQ(sink.Of('+'), std::vector<std::string>{tmp.str() + "/dest/mine/x"});
  }
  EXPECT_EQ(Folders(tmp, "big"), std::set<std::string>{"x/"});
  EXPECT_TRUE(stdfs::is_empty(tmp.path() / "other") || !foreign);
  EXPECT_EQ(Folders(tmp, "src"),
            (std::set<std::string>{"mine/", "mine/x/", "theirs/", "theirs/x/", "back/", "back/x/",
                                   "dangling/", "dangling/x/"}));
  if (!foreign) GTEST_SKIP() << "a link of another user's cannot be made here";
}

TEST(CopyTreeOnDisk, GuardRefusesADestinationInsideTheSourceHoweverWritten) {
  struct Row {
    const char* destination;  // relative to the temporary folder
    bool dry_run;
    bool refused;
  };
  const Row rows[] = {
      {"src/copy", false, true},          {"src", false, true}, {"src//", false, true},
      {"alias/copy", false, true},         // through a link to the source
      {"other/../src/copy", false, true},  // through ".."
      {"alias/new/deeper", true, true},    // not there yet, in a dry run
      {"src2/x", false, false},            // a longer name that begins the same
  };
  for (const Row& r : rows) {
    TempFolder tmp;
    tmp.Folders({"src/sub/deep", "src/copy", "other", "src2/x"});
    stdfs::create_directory_symlink(tmp.path() / "src", tmp.path() / "alias");
    const auto before = tmp.Tree();
    TreeOptions options;
    options.dry_run = r.dry_run;
    Report report;
    CopyTree(NativeFileSystem(), tmp.str() + "/" + r.destination, tmp.str() + "/src", options,
             report);
    EXPECT_EQ(report.tree_refused, r.refused) << r.destination;
    if (r.refused) {
      EXPECT_EQ(tmp.Tree(), before) << r.destination;
    } else {
      EXPECT_TRUE(stdfs::is_directory(tmp.path() / "src2/x/sub/deep"));
    }
  }
}

TEST(CopyTreeOnDisk, DeepChainIsCopiedWhollyWithFewDescriptors) {
  // Twenty thousand folders made and removed: in memory where the system has a
  // file system there, so that the test stays quick on a busy disk.
  std::error_code ec;
  const bool shm = stdfs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0;
  TempFolder tmp(shm ? stdfs::path("/dev/shm") : stdfs::temp_directory_path());
  tmp.Folders({"src", "dest"});
  constexpr int kLevels = 10000;
  MakeDeepChain(tmp.str() + "/src", kLevels, "level");
  // In a child process with few descriptors allowed: one per level would run out.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Sixteen descriptors: the walk keeps as many levels open as that leaves room for.
    struct rlimit limit = {16, 16};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    TreeOptions dry;
    dry.dry_run = true;
    Report planned, report, again;
    CopyTree(NativeFileSystem(), tmp.str() + "/dest", tmp.str() + "/src", dry, planned);
    if (planned.created != kLevels || DeepChainLength(tmp.str() + "/dest", "level") != 0) _exit(4);
    CopyTree(NativeFileSystem(), tmp.str() + "/dest", tmp.str() + "/src", {}, report);
    if (report.created != kLevels || report.HasProblems() || report.left_out) _exit(1);
    CopyTree(NativeFileSystem(), tmp.str() + "/dest", tmp.str() + "/src", dry, again);
    _exit(again.existed == kLevels && !again.HasProblems() ? 0 : 5);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(DeepChainLength(tmp.str() + "/dest", "level"), kLevels);
  RemoveDeepChain(tmp.str() + "/dest", "level");
  RemoveDeepChain(tmp.str() + "/src", "level");
}

// A sink that lets a test act in the middle of a walk.
class HookSink final : public CreationSink {
 public:
  std::function<void(PathView)> on_created;
  std::vector<Failure> failures;
  void OnCreated(PathView path) override { on_created(path); }
  void OnFailed(const Failure& failure) override { failures.push_back(failure); }
};

// Every folder that was not made lies under a reported path: the siblings left at the
// shallower levels too, not only the folder that went away.
// A deep walk with few descriptors lets its upper levels go and finds them again on
// the way back. One of them is moved away (with the walk below it), or moved away and
// another folder put in its place, when the walk is 50 levels further down.
struct MovedRun {
  Report report;
  HookSink sink;
  std::string dest;
};

void RunWithAMove(TempFolder& tmp, MovedRun& run, bool replace) {
  tmp.Folders({"src/z/zz", "dest"});
  constexpr int kLevels = 60;
  MakeDeepChain(tmp.str() + "/src", kLevels, "d");
  // Siblings beside each level of the chain, left for after it (or done before it,
  // as the listing's order has it).
  std::string level = tmp.str() + "/src";
  for (int i = 0; i < 10; ++i) {
    level += "/d";
    for (const char* s : {"/s", "/t", "/u"}) mkdir((level + s).c_str(), 0777);
  }
  run.dest = tmp.str() + "/dest";
  const std::string fourth = run.dest + "/d/d/d/d";
  const std::string fifth = fourth + "/d";
  const auto base = std::count(run.dest.begin(), run.dest.end(), '/');
  bool moved = false;
  run.sink.on_created = [&](PathView path) {
    if (moved || std::count(path.begin(), path.end(), '/') - base <= 50) return;
    moved = std::rename(fifth.c_str(), (tmp.str() + "/moved").c_str()) == 0;
    if (replace) {
      moved = moved && std::rename(fourth.c_str(), (tmp.str() + "/old4").c_str()) == 0 &&
              mkdir(fourth.c_str(), 0777) == 0;
    }
  };
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit few = saved;
  few.rlim_cur = 40;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  TreeOptions alone;
  alone.jobs = 1;  // the move happens at one moment of one walk's order
  CopyTree(NativeFileSystem(), run.dest, tmp.str() + "/src", alone, run.report, &run.sink);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(stdfs::is_directory(tmp.path() / "dest/z/zz"));  // the walk went on
  EXPECT_EQ(DeepChainLength(tmp.str() + "/moved", "d"), kLevels - 5);
}

// Where each folder of the source went: the destination, the moved part, or (where
// the fourth level was replaced) the old fourth level; what went nowhere lies below the
// reported folder.
void ExpectEveryFolderAccountedFor(TempFolder& tmp, const MovedRun& run,
                                   const std::string& reported) {
  for (const std::string& folder : Folders(tmp, "src")) {
    const std::string rel = "/" + folder.substr(0, folder.size() - 1);
    if (stdfs::is_directory(run.dest + rel)) continue;
    if (rel.rfind("/d/d/d/d/d", 0) == 0 &&
        stdfs::is_directory(tmp.str() + "/moved" + rel.substr(10))) {
      continue;
    }
    if (rel.rfind("/d/d/d/d/", 0) == 0 &&
        stdfs::is_directory(tmp.str() + "/old4" + rel.substr(8))) {
      continue;
    }
    EXPECT_FALSE(reported.empty()) << rel << " was made nowhere";
    EXPECT_EQ(rel.rfind(reported + "/", 0), 0u) << rel << " is not under " << reported;
  }
}

TEST(CopyTreeOnDisk, AFolderMovedAwayDuringADeepWalkIsFollowedAndNothingIsLost) {
  TempFolder tmp;
  MovedRun run;
  RunWithAMove(tmp, run, false);
  // Its parent is found again by the way the walk reached it: nothing is left out.
  EXPECT_FALSE(run.report.HasProblems());
  EXPECT_TRUE(run.sink.failures.empty());
  ExpectEveryFolderAccountedFor(tmp, run, "");
}

TEST(CopyTreeOnDisk, AFolderReplacedDuringADeepWalkIsReportedByItsOwnName) {
  TempFolder tmp;
  MovedRun run;
  RunWithAMove(tmp, run, true);
  // The fourth level is not the folder the walk left: what it still had to do is not
  // made, and it is reported by its own name; the walk goes on above it.
  std::string reported;
  if (!run.sink.failures.empty()) {
    ASSERT_EQ(run.sink.failures.size(), 1u);
    EXPECT_EQ(run.sink.failures[0].status.code, Status::kMoved);
    EXPECT_TRUE(run.sink.failures[0].left_out_below);
    reported = ToUtf8(run.sink.failures[0].path).substr(run.dest.size());
    EXPECT_EQ(reported, "/d/d/d/d");
  }
  ExpectEveryFolderAccountedFor(tmp, run, reported);
}

TEST(CopyTreeOnDisk, AnUnreadableSubfolderIsCreatedAndItsSubtreeLeftOut) {
  TempFolder tmp;
  tmp.Folders({"src/a/x", "src/b/y", "dest"});
  stdfs::permissions(tmp.path() / "dest", stdfs::perms::all);
  stdfs::permissions(tmp.path() / "src/a", stdfs::perms::none);
  const std::string src = tmp.str() + "/src";
  const std::string dest = tmp.str() + "/dest";
  std::string why;
  int rc = testing::RunUnprivileged(
      [&] {
        Report report;
        RecordingSink sink;
        CopyTree(NativeFileSystem(), dest, src, {}, report, &sink);
        if (sink.Of('!') != std::vector<std::string>{src + "/a"}) return 1;
        if (sink.failures[0].status != Status::Errno(EACCES) || !sink.failures[0].left_out_below) {
          return 2;
        }
        return report.created == 3 && report.left_out ? 0 : 3;
      },
      why);
  if (rc == -1) GTEST_SKIP() << why;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Folders(tmp, "dest"), (std::set<std::string>{"a/", "b/", "b/y/"}));
}

TEST(CopyTreeOnDisk, AReadOnlyDestinationFailsOncePerSubtree) {
  TempFolder tmp;
  tmp.Folders({"src/a/x/y", "src/b", "dest"});
  stdfs::permissions(tmp.path() / "dest", stdfs::perms::owner_read | stdfs::perms::owner_exec |
                                              stdfs::perms::others_read |
                                              stdfs::perms::others_exec);
  const std::string src = tmp.str() + "/src";
  const std::string dest = tmp.str() + "/dest";
  std::string why;
  int rc = testing::RunUnprivileged(
      [&] {
        Report report;
        RecordingSink sink;
        CopyTree(NativeFileSystem(), dest, src, {}, report, &sink);
        if (report.created != 0 || report.failed != 2) return 1;
        for (const auto& f : sink.failures) {
          if (f.status != Status::Errno(EACCES)) return 2;
        }
        return 0;
      },
      why);
  if (rc == -1) GTEST_SKIP() << why;
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(Folders(tmp, "dest").empty());
}

// Runs `body` in a child process with a mount namespace of its own, after `mount` has
// mounted what the test needs there; the child's exit status, or kCannotMount where
// this system does not allow it.
constexpr int kCannotMount = 77;
int InMountNamespace(const std::function<bool()>& mount_it, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(kCannotMount);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kCannotMount);
    if (!mount_it()) _exit(kCannotMount);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Returns 4 when a folder not made lies under no reported path, 5 when the count of
// folders made is not what is there.
TEST(CopyTreeOnDisk, AFullDiskFailsTheRestAndTheWalkEnds) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  for (int i = 0; i < 30; ++i) tmp.Folders({("src/f" + std::to_string(i) + "/g").c_str()});
  const std::string src = tmp.str() + "/src";
  const std::string dest = tmp.str() + "/dest";
  // A small file system of its own, in a mount namespace of a child process.
  const int rc = InMountNamespace(
      [&] { return mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=64k,nr_inodes=20") == 0; },
      [&] {
        Report report;
        RecordingSink sink;
        CopyTree(NativeFileSystem(), dest, src, {}, report, &sink);
        if (report.created == 0 || report.failed == 0) return 1;
        if (report.created + report.failed < 30) return 2;  // every subtree was tried
        if (sink.failures.empty() || sink.failures.back().status != Status::Errno(ENOSPC)) {
          return 3;
        }
        // Which folders were made depends on the walkers' timing; that every folder not
        // made lies under a path the report names, and that the count is exact, does not.
        std::uint64_t made = 0;
        for (int i = 0; i < 30; ++i) {
          const std::string f = dest + "/f" + std::to_string(i);
          for (const std::string& folder : {f, f + "/g"}) {
            if (stdfs::is_directory(folder)) {
              ++made;
              continue;
            }
            const bool named =
                std::any_of(sink.failures.begin(), sink.failures.end(), [&](const Failure& x) {
                  const std::string at = ToUtf8(x.path);
                  return folder == at || folder.rfind(at + "/", 0) == 0;
                });
            if (!named) return 4;
          }
        }
        if (made != report.created) return 5;
        return 0;
      });
  if (rc == kCannotMount) GTEST_SKIP() << "mounting a small file system is not allowed here";
  EXPECT_EQ(rc, 0);
}

// A destination that the source reaches (here a bind mount of it inside the source)
// would be met again and again as the walk creates in it; it is not entered.
TEST(CopyTreeOnDisk, ADestinationMountedInsideTheSourceIsNotEnteredAgain) {
  TempFolder tmp;
  tmp.Folders({"src/a/b", "src/m", "dest/pre"});
  const std::string src = tmp.str() + "/src";
  const std::string dest = tmp.str() + "/dest";
  const int rc = InMountNamespace(
      [&] { return mount(dest.c_str(), (src + "/m").c_str(), nullptr, MS_BIND, nullptr) == 0; },
      [&] {
        for (bool dry_run : {true, false}) {
          TreeOptions options;
          options.dry_run = dry_run;
          Report report;
          RecordingSink sink;
          CopyTree(NativeFileSystem(), dest, src, options, report, &sink);
          if (report.tree_refused) return 1;
          // a, a/b and m are made; m, the destination itself seen from the source, is
          // not entered.
          if (report.created + report.existed != 3) return 2;
          if (sink.failures.size() != 1 || sink.failures[0].status.code != Status::kLoop) {
            return 3;
          }
        }
        return 0;
      });
  if (rc == kCannotMount) GTEST_SKIP() << "bind mounts are not allowed here";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Folders(tmp, "dest"), (std::set<std::string>{"pre/", "a/", "a/b/", "m/"}));
}
#endif

}  // namespace
}  // namespace delver
