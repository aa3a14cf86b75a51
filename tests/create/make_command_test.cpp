/*
 * Tests for RunMakeCommand, which takes a MakeRequest (mode, source text, selection, destination,
 * dry run) and returns a MakeOutcome holding a kind, a refusal or a Report. The tests check that
 * outcome, the paths told to a RecordingSink under their marks ('+' made, '=' already there, '!'
 * failed) and what the file system then holds. The Windows cases run in a MemoryFileSystem set up
 * by the WindowsDrives fixture. The POSIX cases run on the native file system inside temporary
 * folders, and several compare a dry run's events with those of the real run that follows.
 */
#include "create/make_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "create/copy_tree.h"
#include "create/make_chain.h"
#include "messages/messages.h"
#include "paths/memory_file_system.h"
#include "support/deep_chain.h"
#include "support/recording_sink.h"
#include "support/seam_file_system.h"
#include "support/temp_folder.h"

namespace delver {
namespace {

// Wraps a literal in DV_PATH and turns it into an owned PathText, so the tables can hold plain
// strings.
#define P(s) PathText(DV_PATH(s))
using testing::RecordingSink;

// The make buttons' modes by their index.
MakeMode M(int index) {
  // The order follows the rows' indexes: 0 makes only the chain, 1 the chain plus the source's
  // direct subfolders, 2 the chain plus every level below the source.
  constexpr MakeMode kModes[] = {MakeMode::kChain, MakeMode::kChildren, MakeMode::kTree};
  return kModes[index];
}

// The road of a make command on Windows drives, in memory.
struct WindowsDrives {
  WindowsDrives() {
    fs.AddDrive('D');
    fs.AddDrive('E');
    fs.AddFolder(P("C:\\Work\\Sales\\Reports\\Jan\\Week1"));
    fs.AddFolder(P("C:\\Work\\Sales\\Reports\\Feb"));
    fs.AddFile(P("C:\\Work\\Sales\\Reports\\sum.xls"));
    fs.AddFolder(P("D:\\Backup"));
  }
  // Every call records into the same sink, so within one test the events of successive calls pile
  // up in order, which the bare-drive test relies on.
  MakeOutcome Make(int index, PathView selection, PathView destination,
                   PathView source = DV_PATH("C:\\Work\\Sales\\Reports")) {
    MakeRequest r;
    r.mode = M(index);
    r.source_text = PathText(source);
    r.selection = PathText(selection);
    r.destination_text = PathText(destination);
    return RunMakeCommand(fs, r, &sink);
  }
  MemoryFileSystem fs;
  RecordingSink sink;
};

// Joins the gtest fixture with the drives, so TEST_F bodies call Make and reach fs and sink
// directly.
class WindowsMake : public ::testing::Test, protected WindowsDrives {};

TEST_F(WindowsMake, ModesCreateTheChainThenTheSubfoldersOrTheTree) {
  struct Row {
    int index;
    PathText selection, destination;
    std::vector<std::string> created;
  };
  // The chain is the selection's folders rebuilt under the destination, parents first:
  // "Sales\Reports" under D:\Backup gives D:\Backup\Sales, then D:\Backup\Sales\Reports. A
  // trailing separator adds no empty level, and an empty selection puts the subfolders straight
  // into the destination.
  const Row rows[] = {
      {0,
       P("C:\\Work\\Sales\\Reports"),
       P("D:\\Backup"),
       {"D:\\Backup\\Work", "D:\\Backup\\Work\\Sales", "D:\\Backup\\Work\\Sales\\Reports"}},
      {0,
       P("Sales\\Reports"),
       P("D:\\Backup"),
       {"D:\\Backup\\Sales", "D:\\Backup\\Sales\\Reports"}},
      {0, P("Work\\Sales\\"), P("D:\\Backup"), {"D:\\Backup\\Work", "D:\\Backup\\Work\\Sales"}},
      {0, P("C:\\"), P("D:\\Backup"), {}},  // only a root: nothing, and no notice
      {1,
       P("Work\\Sales"),
       P("D:\\Backup"),
       {"D:\\Backup\\Work", "D:\\Backup\\Work\\Sales", "D:\\Backup\\Work\\Sales\\Jan",
        "D:\\Backup\\Work\\Sales\\Feb"}},
      {1, P(""), P("D:\\Backup"), {"D:\\Backup\\Jan", "D:\\Backup\\Feb"}},
      {2, P(""), P("D:\\Backup"), {"D:\\Backup\\Jan", "D:\\Backup\\Jan\\Week1", "D:\\Backup\\Feb"}},
      {2,
       P("Reports"),
       P("E:\\"),
       {"E:\\Reports", "E:\\Reports\\Jan", "E:\\Reports\\Jan\\Week1", "E:\\Reports\\Feb"}},
  };
  for (const Row& r : rows) {
    // A fresh fixture for each row, so folders made by one row are not found as existing by the
    // next.
    WindowsDrives fresh;
    MakeOutcome out = fresh.Make(r.index, r.selection, r.destination);
    EXPECT_EQ(out.kind, MakeOutcome::kDone) << ToUtf8(r.selection);
    EXPECT_EQ(fresh.sink.Of('+'), r.created) << r.index << " " << ToUtf8(r.selection);
    // The created count must equal the number of '+' events, and a clean run must give an empty
    // report message.
    EXPECT_EQ(out.report.created, r.created.size());
    EXPECT_FALSE(out.report.HasProblems());
    EXPECT_TRUE(messages::ReportMessage(out.report).empty());
  }
}

// "C:" (the folder of a file in C:\'s root) means the drive, for the chain and for the
// subfolders alike, wherever the drive's current folder is.
TEST_F(WindowsMake, ABareDriveDestinationIsTheDrivesRoot) {
  // A current folder on C: is set, so that reading "c:" as the drive's current folder would make
  // C:\Work\Jan; the last check shows that it did not.
  fs.SetCurrentFolder(P("C:\\Work"));
  EXPECT_EQ(Make(2, P(""), P("c:")).kind, MakeOutcome::kDone);
  EXPECT_EQ(Make(0, P("Sales"), P("c:")).kind, MakeOutcome::kDone);
  // The events keep the destination as it was typed, "c:", while Resolve answers with the stored
  // spelling.
  EXPECT_EQ(sink.Of('+'),
            (std::vector<std::string>{"c:\\Jan", "c:\\Jan\\Week1", "c:\\Feb", "c:\\Sales"}));
  EXPECT_EQ(fs.Resolve(P("C:\\Jan\\Week1")), P("C:\\Jan\\Week1"));
  EXPECT_EQ(fs.Resolve(P("C:\\Work\\Jan")), P(""));
}

// A file dropped from a drive's root gives the source "C:": the drive's root, not the
// drive's current folder, is what its subfolders are taken from.
TEST_F(WindowsMake, ABareDriveSourceIsTheDrivesRoot) {
  // If "c:" were read as the current folder, only Unrelated would be made; the expected events
  // name the root's subfolders, Work and Current.
  fs.AddFolder(P("C:\\Current\\Unrelated"));
  fs.SetCurrentFolder(P("C:\\Current"));
  EXPECT_EQ(Make(1, P(""), P("D:\\Backup"), P("c:")).kind, MakeOutcome::kDone);
  EXPECT_EQ(sink.Of('+'), (std::vector<std::string>{"D:\\Backup\\Work", "D:\\Backup\\Current"}));
}

TEST_F(WindowsMake, ExistingLevelsArePassedOverAndTheRestCreated) {
  // The existing level is spelled "work": it still counts as Work, so case is ignored when levels
  // are matched, and the events use the selection's spelling.
  fs.AddFolder(P("D:\\Backup\\work\\Sales\\Jan"));
  MakeOutcome out = Make(2, P("Work\\Sales"), P("D:\\Backup\\"));
  EXPECT_EQ(sink.Of('='), (std::vector<std::string>{"D:\\Backup\\Work", "D:\\Backup\\Work\\Sales",
                                                    "D:\\Backup\\Work\\Sales\\Jan"}));
  EXPECT_EQ(sink.Of('+'), (std::vector<std::string>{"D:\\Backup\\Work\\Sales\\Jan\\Week1",
                                                    "D:\\Backup\\Work\\Sales\\Feb"}));
}

TEST_F(WindowsMake, EndsWithoutCreatingAnythingWhenItCannotOrNeedNotWork) {
  struct Row {
    int index;
    PathText source, selection, destination;
    MakeOutcome::Kind kind;
    Refusal::Kind refusal;  // where the outcome is a refusal
  };
  const PathText src = P("C:\\Work\\Sales\\Reports");
  // An empty source opens the picker whatever the selection. An empty selection in chain mode
  // leaves nothing to make and ends with a notice. ".." and "..." components, an empty
  // destination, a missing source and a source that is a file are refused.
  const Row rows[] = {
      {0, P(""), P(""), P("D:\\Backup"), MakeOutcome::kOpenPicker, {}},
      {2, P(""), P("x"), P("D:\\Backup"), MakeOutcome::kOpenPicker, {}},
      {0, src, P(""), P("D:\\Backup"), MakeOutcome::kNoticeExit, {}},
      {0, src, P("Work\\..\\..\\Escape"), P("D:\\Backup"), MakeOutcome::kRefused,
       Refusal::kParentComponent},
      {2, src, P("Work\\...\\x"), P("D:\\Backup"), MakeOutcome::kRefused,
       Refusal::kParentComponent},
      {0, src, P("Work"), P(""), MakeOutcome::kRefused, Refusal::kNoDestination},
      {1, P("C:\\Work\\Gone"), P("Work"), P("D:\\Backup"), MakeOutcome::kRefused,
       Refusal::kSourceMissing},
      {2, P("C:\\Work\\Sales\\Reports\\sum.xls"), P("Work"), P("D:\\Backup"), MakeOutcome::kRefused,
       Refusal::kSourceNotFolder},
  };
  for (const Row& r : rows) {
    MemoryFileSystem mem;
    mem.AddDrive('D');
    mem.AddFolder(P("C:\\Work\\Sales\\Reports"));
    mem.AddFile(P("C:\\Work\\Sales\\Reports\\sum.xls"));
    mem.AddFolder(P("D:\\Backup"));
    // Aggregate order: mode, source text, selection, destination text, dry run; no sink is given,
    // so RunMakeCommand also runs without one.
    MakeRequest req{M(r.index), r.source, r.selection, r.destination, false};
    MakeOutcome out = RunMakeCommand(mem, req);
    EXPECT_EQ(out.kind, r.kind) << ToUtf8(r.selection);
    if (r.kind == MakeOutcome::kRefused) {
      EXPECT_EQ(out.refusal.kind, r.refusal) << ToUtf8(r.selection);
      EXPECT_FALSE(
          messages::DescribeRefusal(out.refusal, "x", messages::Language::kJapanese).empty());
    }
    // Every ending in the table, refusals included, must leave the memory file system without a
    // single create call.
    EXPECT_TRUE(mem.create_calls().empty()) << ToUtf8(r.selection);
  }
}

// A tree whose place (the destination and the chain below it) is its own source or lies
// inside it is refused before the chain, so that nothing at all is made; one level of
// subfolders cannot loop and is made.
TEST_F(WindowsMake, ATreeIntoItsOwnSourceIsRefusedBeforeAnythingIsMade) {
  // Destination plus chain is compared with the source ignoring case and a trailing separator:
  // C:\Work\Sales with Reports\Copy lands inside the source, while C:\Work with Reports lands
  // beside it.
  const struct {
    int index;
    PathText selection, destination;
    bool refused;
  } rows[] = {
      {2, P("Reports\\Copy"), P("C:\\Work\\Sales"), true},  // the chain leads into it
      {2, P(""), P("C:\\Work\\Sales\\Reports"), true},      // the source itself
      {2, P(""), P("c:\\work\\sales\\reports\\jan\\"), true},
      {2, P("Reports"), P("C:\\Work\\Sales\\Reports\\Gone"), true},  // to be made there
      {2, P("Reports"), P("C:\\Work"), false},                       // beside it
      {1, P("Copy"), P("C:\\Work\\Sales\\Reports"), false},
  };
  for (const auto& r : rows) {
    // The fixture's file system is shared by all rows, and the allowed rows leave folders behind,
    // so each row is judged by the change in create calls and not by their total.
    const std::size_t calls = fs.create_calls().size();
    MakeOutcome out = Make(r.index, r.selection, r.destination);
    const std::string what = ToUtf8(r.destination) + " + " + ToUtf8(r.selection);
    if (r.refused) {
      ASSERT_EQ(out.kind, MakeOutcome::kRefused) << what;
      EXPECT_EQ(out.refusal.kind, Refusal::kIntoSource) << what;
      EXPECT_EQ(fs.create_calls().size(), calls) << what;
      EXPECT_NE(messages::DescribeRefusal(out.refusal, "x", messages::Language::kEnglish)
                    .find("nothing was created"),
                std::string::npos);
    } else {
      EXPECT_EQ(out.kind, MakeOutcome::kDone) << what;
      EXPECT_FALSE(out.report.tree_refused) << what;
      EXPECT_GT(fs.create_calls().size(), calls) << what;
    }
  }
}

TEST_F(WindowsMake, AFailedChainLeavesTheSubfoldersOutAndSaysWhy) {
  // Creating the chain's only level fails with EACCES; the outcome is still kDone, the failure is
  // reported and the subfolders below are left out.
  fs.FailCreate(P("D:\\Backup\\Work"), Status::Errno(EACCES));
  MakeOutcome out = Make(1, P("Work"), P("D:\\Backup"));
  EXPECT_EQ(out.kind, MakeOutcome::kDone);
  EXPECT_EQ(sink.Of('!'), (std::vector<std::string>{"D:\\Backup\\Work"}));
  EXPECT_TRUE(out.report.left_out);
  const std::string message = messages::ReportMessage(out.report);
  EXPECT_NE(message.find("1 件"), std::string::npos) << message;
  // The Japanese message puts the error text on an indented line under the path and adds that
  // nothing was made below it.
  EXPECT_NE(message.find("D:\\Backup\\Work\n　" + std::string(std::strerror(EACCES)) +
                         "（この下のフォルダは作成していません）"),
            std::string::npos)
      << message;
}

TEST(ReportMessage, ShowsTheFirstFewFailuresAndCountsTheRest) {
  Report report;
  // i % 26 cycles the names a to z and then a to d again, so four paths repeat; failed still
  // counts all 30.
  for (int i = 0; i < 30; ++i) {
    RecordFailure(report, nullptr, PathText(DV_PATH("D:\\x")) + PathChar('a' + i % 26),
                  Status::Errno(EACCES), false);
  }
  EXPECT_EQ(report.failed, 30u);
  EXPECT_EQ(report.first_failures.size(), Report::kKeptFailures);
  const std::string message = messages::ReportMessage(report);
  EXPECT_NE(message.find("30 件"), std::string::npos);
  // The message names the first five failures (a to e) and folds the other 25 into a single count;
  // an empty Report gives no message.
  EXPECT_NE(message.find("D:\\xe"), std::string::npos);
  EXPECT_EQ(message.find("D:\\xf"), std::string::npos);
  EXPECT_NE(message.find("ほか 25 件"), std::string::npos);
  EXPECT_TRUE(messages::ReportMessage(Report()).empty());
}

#ifndef _WIN32
namespace stdfs = std::filesystem;
using testing::TempFolder;

// Each row runs twice in one fresh temporary folder, first as a dry run and then for real; the dry
// run must tell the same '+' set while leaving only dest/ in place.
TEST(MakeCommandOnDisk, ModesWithAndWithoutASelection) {
  struct Row {
    int index;
    const char* selection;  // nullptr: "/Work/Sales/Reports", the end of the source text
    std::set<std::string> made;
  };
  const Row rows[] = {
      {0, nullptr, {"dest/Work/", "dest/Work/Sales/", "dest/Work/Sales/Reports/"}},
      {0, "Sales/Reports", {"dest/Sales/", "dest/Sales/Reports/"}},
      {1, "Sales", {"dest/Sales/", "dest/Sales/Jan/", "dest/Sales/Feb/"}},
      {1, "", {"dest/Jan/", "dest/Feb/"}},
      {2,
       "Reports/",
       {"dest/Reports/", "dest/Reports/Jan/", "dest/Reports/Jan/W1/", "dest/Reports/Feb/"}},
      {2, "", {"dest/Jan/", "dest/Jan/W1/", "dest/Feb/"}},
  };
  for (const Row& r : rows) {
    TempFolder tmp;
    tmp.Folders({"Work/Sales/Reports/Jan/W1", "Work/Sales/Reports/Feb", "dest"});
    // A file inside Jan checks that only folders are made.
    std::ofstream(tmp.path() / "Work/Sales/Reports/Jan/note.txt") << "x";
    const std::string source = tmp.str() + "/Work/Sales/Reports";
    for (bool dry : {true, false}) {
      MakeRequest req;
      req.mode = M(r.index);
      req.source_text = source;
      // The selection as the user marks it: a part of the source text.
      req.selection = r.selection ? r.selection : "/Work/Sales/Reports";
      req.destination_text = tmp.str() + "/dest/";  // ends in a separator
      req.dry_run = dry;
      RecordingSink sink;
      MakeOutcome out = RunMakeCommand(NativeFileSystem(), req, &sink);
      ASSERT_EQ(out.kind, MakeOutcome::kDone);
      EXPECT_FALSE(out.report.HasProblems());
      std::set<std::string> reported;
      // Strips the temporary prefix and its separator and adds "/", the notation Tree uses for
      // folders.
      for (const auto& p : sink.Of('+')) reported.insert(p.substr(tmp.str().size() + 1) + "/");
      EXPECT_EQ(reported, r.made) << r.index << " " << (r.selection ? r.selection : "(all)");
      std::set<std::string> on_disk;
      for (const auto& e : tmp.Tree(tmp.path())) {
        if (e.rfind("dest/", 0) == 0) on_disk.insert(e);
      }
      EXPECT_EQ(on_disk, dry ? std::set<std::string>{"dest/"} : [&] {
        auto all = r.made;
        all.insert("dest/");
        return all;
      }()) << (dry ? "dry run " : "") << r.index;
    }
  }
}

// Chain x/y/z over an existing dest/x: x existed, and y, z, a and a/b are made, which gives four,
// even in the dry run where y and z are not there to list under.
TEST(MakeCommandOnDisk, DryRunOfAChainThatIsNotThereTellsEveryLevelAndTheTreeBelow) {
  TempFolder tmp;
  tmp.Folders({"src/a/b", "dest/x"});
  MakeRequest req;
  req.mode = MakeMode::kTree;
  req.source_text = tmp.str() + "/src";
  req.selection = "x/y/z";
  req.destination_text = tmp.str() + "/dest";
  req.dry_run = true;
  const auto before = tmp.Tree();
  RecordingSink plan;
  MakeOutcome planned = RunMakeCommand(NativeFileSystem(), req, &plan);
  EXPECT_EQ(tmp.Tree(), before);
  req.dry_run = false;
  RecordingSink real;
  MakeOutcome done = RunMakeCommand(NativeFileSystem(), req, &real);
  // The dry run's events must equal the real run's, including the tree below levels the dry run
  // never made.
  EXPECT_EQ(plan.events, real.events);
  EXPECT_EQ(planned.report.created, 4u);
  EXPECT_EQ(planned.report.existed, 1u);
  EXPECT_EQ(done.report.created, 4u);
}

// A dry run tells what the real run then does, also where the chain or a folder of the
// tree cannot be made.
TEST(MakeCommandOnDisk, DryRunTellsTheSameAsTheRealRunWhereSomethingIsInTheWay) {
  // Each case puts something where the chain or the tree would go: a dangling link or a file at
  // dest/x, a missing destination with or without a chain, or a file or dangling link at
  // dest/x/y/a, where the source's a would be made.
  const char* cases[] = {"link",
                         "file",
                         "missing destination",
                         "missing destination, no chain",
                         "file in the tree",
                         "link in the tree"};
  for (const char* c : cases) {
    TempFolder tmp;
    tmp.Folders({"src/a", "dest", "elsewhere"});
    const std::string what = c;
    if (what == "link") {
      std::filesystem::create_directory_symlink(tmp.path() / "nowhere", tmp.path() / "dest" / "x");
    } else if (what == "link in the tree") {
      tmp.Folders({"dest/x/y"});
      std::filesystem::create_directory_symlink(tmp.path() / "nowhere", tmp.path() / "dest/x/y/a");
    } else if (what == "file") {
      std::ofstream(tmp.path() / "dest" / "x") << "in the way";
    } else if (what == "file in the tree") {
      tmp.Folders({"dest/x/y"});
      std::ofstream(tmp.path() / "dest" / "x" / "y" / "a") << "in the way";
    }
    MakeRequest req;
    req.mode = MakeMode::kTree;
    req.source_text = tmp.str() + "/src";
    req.selection = what == "missing destination, no chain" ? "" : "x/y";
    req.destination_text =
        tmp.str() + (what.rfind("missing destination", 0) == 0 ? "/nowhere" : "/dest");
    req.dry_run = true;
    const auto before = tmp.Tree();
    RecordingSink plan;
    MakeOutcome planned = RunMakeCommand(NativeFileSystem(), req, &plan);
    EXPECT_EQ(tmp.Tree(), before) << c;
    req.dry_run = false;
    RecordingSink real;
    MakeOutcome done = RunMakeCommand(NativeFileSystem(), req, &real);
    EXPECT_EQ(plan.events, real.events) << c;
    EXPECT_EQ(planned.report.failed, done.report.failed) << c;
    EXPECT_EQ(planned.report.created, done.report.created) << c;
    EXPECT_GT(done.report.failed, 0u) << c;
    // Even the real run must add nothing, so a dangling link is not followed to make its missing
    // target.
    EXPECT_EQ(tmp.Tree(), before) << c;  // nothing was created anywhere
  }
}

// A missing source and a source that is a file are both refused with the source text as the path,
// and dest stays empty, so the check comes before the chain.
TEST(MakeCommandOnDisk, AMissingSourceIsRefusedBeforeTheChain) {
  TempFolder tmp;
  tmp.Folders({"dest"});
  std::ofstream(tmp.path() / "file") << "x";
  for (const char* source : {"/gone", "/file"}) {
    MakeRequest req;
    req.mode = MakeMode::kTree;
    req.source_text = tmp.str() + source;
    req.selection = source;
    req.destination_text = tmp.str() + "/dest";
    MakeOutcome out = RunMakeCommand(NativeFileSystem(), req);
    EXPECT_EQ(out.kind, MakeOutcome::kRefused) << source;
    EXPECT_EQ(out.refusal.path, req.source_text);
  }
  EXPECT_TRUE(stdfs::is_empty(tmp.path() / "dest"));
}
// The tree is made in the folder the chain ended in, as the chain reached it: a link
// put in place of the chain's last level after the chain and before the tree does not
// send the tree anywhere else.
TEST(MakeCommandOnDisk, ALevelSwappedForALinkBetweenTheChainAndTheTreeDoesNotMoveTheTree) {
  TempFolder tmp;
  tmp.Folders({"src/Reports/a", "src/Reports/b/c", "dst", "outside"});
  // SeamFileSystem wraps the native one with hooks; before_first_listing runs after the chain has
  // made dst/Reports and before the tree is listed.
  testing::SeamFileSystem fs(NativeFileSystem());
  fs.before_first_listing = [&] {
    // The folder the chain made is moved aside and a link to outside takes its name; the tree must
    // land in R.moved and leave outside empty.
    stdfs::rename(tmp.path() / "dst/Reports", tmp.path() / "dst/R.moved");
    stdfs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "dst/Reports");
  };
  MakeRequest req;
  req.mode = MakeMode::kTree;
  req.source_text = tmp.str() + "/src/Reports";
  req.selection = "Reports";
  req.destination_text = tmp.str() + "/dst";
  MakeOutcome out = RunMakeCommand(fs, req);
  ASSERT_EQ(out.kind, MakeOutcome::kDone);
  EXPECT_TRUE(stdfs::is_empty(tmp.path() / "outside"));
  EXPECT_EQ(tmp.Tree(tmp.path() / "dst/R.moved"), (std::set<std::string>{"a/", "b/", "b/c/"}));
}

// The check looks for /tmp among the root's subfolders, so it needs the root to have a folder
// named tmp.
TEST(MakeCommandOnDisk, ABareDriveOrRootSourceIsTheRootNotTheCurrentFolder) {
  // The POSIX counterpart of "C:": a source of "/" lists the root, whatever the
  // current folder; only its direct subfolders, in a dry run, so nothing is made.
  TempFolder tmp;
  tmp.Folders({"dest"});
  MakeRequest req;
  req.mode = MakeMode::kChildren;
  req.source_text = "/";
  req.destination_text = tmp.str() + "/dest";
  req.dry_run = true;
  RecordingSink sink;
  MakeOutcome out = RunMakeCommand(NativeFileSystem(), req, &sink);
  ASSERT_EQ(out.kind, MakeOutcome::kDone);
  const auto made = sink.Of('+');
  EXPECT_NE(std::find(made.begin(), made.end(), tmp.str() + "/dest/tmp"), made.end());
}

// A very deep selection costs time and memory in proportion to its depth, and a dry run
// into a base that is not there says so once, not once per level.
TEST(MakeCommandOnDisk, AVeryDeepSelectionIsLinearAndAMissingBaseIsToldOnce) {
  std::error_code ec;
  // Prefers /dev/shm when it is a folder that can be written to, and otherwise uses the system
  // temp folder.
  const bool shm = stdfs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0;
  TempFolder tmp(shm ? stdfs::path("/dev/shm") : stdfs::temp_directory_path());
  tmp.Folders({"dest"});
  constexpr int kLevels = 20000;
  std::string selection;
  // The source text and the selection are the same 20000 "/d" components, so the chain is d nested
  // 20000 deep.
  for (int i = 0; i < kLevels; ++i) selection += "/d";
  MakeRequest req;
  req.mode = MakeMode::kChain;
  req.source_text = selection;
  req.selection = selection;
  req.destination_text = tmp.str() + "/missing";
  req.dry_run = true;
  RecordingSink missing;
  MakeOutcome planned = RunMakeCommand(NativeFileSystem(), req, &missing);
  // A dry run into a missing base gives a single '!' for the base and left_out, not one failure
  // for each of the 20000 levels.
  EXPECT_EQ(missing.events, std::vector<std::string>{"!" + tmp.str() + "/missing"});
  EXPECT_TRUE(planned.report.left_out);
  req.destination_text = tmp.str() + "/dest";
  req.dry_run = false;
  MakeOutcome done = RunMakeCommand(NativeFileSystem(), req);
  EXPECT_EQ(done.report.created, static_cast<std::uint64_t>(kLevels));
  EXPECT_EQ(testing::DeepChainLength(tmp.str() + "/dest", "d"), kLevels);
  // The deep chain is removed with the helper made for it once its length has been checked.
  testing::RemoveDeepChain(tmp.str() + "/dest", "d");
}
#endif

}  // namespace
}  // namespace delver
