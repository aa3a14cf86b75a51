// The make command and the tree walk on real Windows folders (under Wine in the cross
// build): letter case in the guard, other spellings of the same folder, names typed by
// the user, links and junctions in the source and the destination, folders replaced
// while the walk goes on, and paths beyond MAX_PATH.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "create/copy_tree.h"
#include "create/make_chain.h"
#include "create/make_command.h"
#include "support/recording_sink.h"
#include "support/seam_file_system.h"
#include "support/temp_folder.h"
#include "support/win32_links.h"

namespace delver {
namespace {

using testing::LinkFixture;
using testing::TempFolder;
using testing::UnderWine;

#define P(s) PathText(DV_PATH(s))

// Every folder below `root`, as relative texts, found with the raw system calls;
// links are listed and not entered.
void Collect(const PathText& root, const PathText& rel, std::set<PathText>& out) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((L"\\\\?\\" + root + rel + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    PathText name = data.cFileName;
    if (name == L"." || name == L".." || !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      continue;
    }
    PathText child = rel + L"\\" + name;
    out.insert(child.substr(1));
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) Collect(root, child, out);
  } while (FindNextFileW(h, &data));
  FindClose(h);
}

std::set<PathText> Folders(const PathText& root) {
  std::set<PathText> out;
  Collect(root, P(""), out);
  return out;
}

// The failures of a report, one a line, for a test's message.
std::string Failures(const Report& report) {
  std::ostringstream out;
  for (const Failure& f : report.first_failures) {
    out << ToUtf8(f.path) << ": kind " << int(f.status.code) << " error " << f.status.error
        << (f.left_out_below ? " (below left out)" : "") << "\n";
  }
  return out.str();
}

void MakeChainOf(const PathText& relative, const PathText& base) {
  MakeChain(NativeFileSystem(), relative, base, false, [](PathView, const Status&, bool) {});
}

MakeOutcome Make(MakeMode mode, const PathText& source, const PathText& selection,
                 const PathText& destination, FileSystem& fs = NativeFileSystem()) {
  MakeRequest request;
  request.mode = mode;
  request.source_text = source;
  request.selection = selection;
  request.destination_text = destination;
  return RunMakeCommand(fs, request);
}

TEST(Win32CopyTree, GuardIgnoresLetterCaseAndSpelling) {
  TempFolder tmp;
  tmp.Folders({"Data/a/b", "Data/Copy"});
  const PathText t = tmp.text();
  const std::set<PathText> before = Folders(t);
  const PathText destinations[] = {
      t + P("\\DATA\\copy"),                 // letter case
      t + P("\\data\\\\Copy\\"),             // doubled and trailing separators
      P("\\\\?\\") + t + P("\\Data\\Copy"),  // the extended-length form of the same folder
  };
  for (const PathText& destination : destinations) {
    Report report;
    CopyTree(NativeFileSystem(), destination, t + P("\\Data"), {}, report);
    EXPECT_TRUE(report.tree_refused) << ToUtf8(destination);
    EXPECT_EQ(report.created, 0u) << ToUtf8(destination);
  }
  EXPECT_EQ(Folders(t), before);
}

// A typed level is made as the system's plain calls would make it: trailing dots and
// blanks go, and a device name fails that level with nothing made below it.
TEST(Win32CopyTree, TypedNamesAreMadeAsWindowsWouldMakeThem) {
  TempFolder tmp;
  const PathText t = tmp.text();
  tmp.Folders({"dst"});
  const PathText dst = t + P("\\dst");
  struct Row {
    const wchar_t* selection;
    std::set<PathText> made;  // below dst, after this row
    std::size_t failed;
  };
  const Row rows[] = {
      {L"C:\\Sales.\\2024", {P("Sales"), P("Sales\\2024")}, 0},
      {L"C:\\Sales \\2025. .", {P("Sales"), P("Sales\\2024"), P("Sales\\2025")}, 0},
      {L"C:\\Sales\\CON\\x", {P("Sales"), P("Sales\\2024"), P("Sales\\2025")}, 1},
      {L"C:\\nul.txt", {P("Sales"), P("Sales\\2024"), P("Sales\\2025")}, 1},
      {L"C:\\com1 \\x", {P("Sales"), P("Sales\\2024"), P("Sales\\2025")}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(row.selection));
    MakeOutcome out = Make(MakeMode::kChain, row.selection, row.selection, dst);
    ASSERT_EQ(out.kind, MakeOutcome::kDone);
    EXPECT_EQ(out.report.failed, row.failed) << Failures(out.report);
    for (const Failure& f : out.report.first_failures) {
      EXPECT_EQ(f.status.code, Status::kReservedName);
    }
    EXPECT_EQ(Folders(dst), row.made);
  }
}

// Names read from a source tree are reproduced exactly as they are, also those that a
// typed name could not give: trailing dots and blanks, device names.
TEST(Win32CopyTree, SourceNamesAreReproducedExactly) {
  TempFolder tmp;
  const PathText src = P("\\\\?\\") + tmp.text() + P("\\src");
  ASSERT_TRUE(CreateDirectoryW(src.c_str(), nullptr));
  const std::set<PathText> odd = {P("CON"), P("nul.txt"), P("dots..."), P("blank "),
                                  P("CON\\inner. ")};
  for (const PathText& name : odd) {
    if (!CreateDirectoryW((src + P("\\") + name).c_str(), nullptr)) {
      GTEST_SKIP() << "this file system does not take the name " << ToUtf8(name);
    }
  }
  const PathText out = tmp.text() + P("\\out");
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
  Report report;
  CopyTree(NativeFileSystem(), out, tmp.text() + P("\\src"), {}, report);
  EXPECT_FALSE(report.HasProblems()) << Failures(report);
  EXPECT_EQ(Folders(out), odd);
}

TEST(Win32CopyTree, SourceLinksAreCreatedByNameAndNeverWalked) {
  TempFolder tmp;
  LinkFixture links(tmp);
  if (links.folder.empty()) GTEST_SKIP() << "no junction or symbolic link can be made here";
  SCOPED_TRACE(links.how);
  const PathText out = tmp.text() + P("\\out");
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));

  Report report;
  CopyTree(NativeFileSystem(), out, links.folder, {}, report);
  EXPECT_FALSE(report.HasProblems()) << Failures(report);
  EXPECT_EQ(Folders(out), (std::set<PathText>{P("link"), P("target"), P("target\\inner")}));
  // The copy of the link is a plain folder.
  DWORD attributes = GetFileAttributesW((out + P("\\link")).c_str());
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);

  // A destination reached through the link lies inside the source all the same.
  const std::set<PathText> fixture = Folders(links.folder);
  Report through;
  CopyTree(NativeFileSystem(), links.folder + P("\\link"), links.folder + P("\\target"), {},
           through);
  EXPECT_TRUE(through.tree_refused);
  EXPECT_EQ(Folders(links.folder), fixture);
}

// The user's own link or junction in the destination is gone through as any existing
// level is: by a chain level, and by the tree below it.
TEST(Win32CopyTree, OwnLinkInTheDestinationIsGoneThrough) {
  TempFolder tmp;
  testing::Links links;
  const PathText t = tmp.text();
  tmp.Folders(
      {"src/Photos/2024/Jan", "src/Photos/2024/Feb", "src/Photos/2023", "dst", "bigdisk/Photos"});
  std::string why;
  if (!links.Make(t + P("\\dst\\Photos"), t + P("\\bigdisk\\Photos"), why)) {
    GTEST_SKIP() << why;
  }
  MakeOutcome chain =
      Make(MakeMode::kChain, t + P("\\src\\Photos\\2024"), P("Photos\\2024"), t + P("\\dst"));
  EXPECT_EQ(chain.report.failed, 0u) << Failures(chain.report);
  EXPECT_EQ(Folders(t + P("\\bigdisk")), (std::set<PathText>{P("Photos"), P("Photos\\2024")}));

  Report tree;
  CopyTree(NativeFileSystem(), t + P("\\dst"), t + P("\\src"), {}, tree);
  EXPECT_FALSE(tree.HasProblems()) << Failures(tree);
  EXPECT_EQ(Folders(t + P("\\bigdisk")),
            (std::set<PathText>{P("Photos"), P("Photos\\2023"), P("Photos\\2024"),
                                P("Photos\\2024\\Feb"), P("Photos\\2024\\Jan")}));
  EXPECT_EQ(Folders(t + P("\\dst")), (std::set<PathText>{P("Photos")}));  // the link itself
}

TEST(Win32CopyTree, AnotherUsersLinkInTheDestinationStopsThatLevel) {
  TempFolder tmp;
  testing::Links links;
  const PathText t = tmp.text();
  tmp.Folders({"src/Photos/2024", "dst", "theirs"});
  std::string why;
  if (!links.Make(t + P("\\dst\\Photos"), t + P("\\theirs"), why) ||
      !testing::MakeForeign(t + P("\\dst\\Photos"), t + P("\\theirs"), why)) {
    GTEST_SKIP() << why;
  }
  MakeOutcome out = Make(MakeMode::kTree, t + P("\\src\\Photos"), P("Photos"), t + P("\\dst"));
  ASSERT_EQ(out.kind, MakeOutcome::kDone);
  ASSERT_EQ(out.report.first_failures.size(), 1u) << Failures(out.report);
  EXPECT_EQ(out.report.first_failures[0].status.code, Status::kForeignLink);
  EXPECT_EQ(out.report.first_failures[0].path, t + P("\\dst\\Photos"));
  EXPECT_TRUE(Folders(t + P("\\theirs")).empty());
}

// The tree goes where the chain went. Between the chain and the walk the chain's last
// level is to be replaced by a link to a folder outside: the walk holds that level, so
// Windows refuses to move it; Wine cannot stop a rename made by a Unix program, and
// then the walk still creates in the folder the chain made, through its handle.
TEST(Win32CopyTree, TreeGoesWhereTheChainWentWhatEverReplacesIt) {
  TempFolder tmp;
  testing::Links links;
  const PathText t = tmp.text();
  tmp.Folders({"src/Reports/a", "src/Reports/b/c", "dst", "outside"});
  const PathText level = t + P("\\dst\\Reports");
  testing::SeamFileSystem fs(NativeFileSystem());
  bool swapped = false;
  fs.before_first_listing = [&] {
    EXPECT_FALSE(MoveFileExW(level.c_str(), (t + P("\\dst\\R.moved")).c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
    std::string why;
    swapped = UnderWine() &&
              testing::RunUnix("mv " + testing::UnixQuoted(level) + " " +
                               testing::UnixQuoted(t + P("\\dst\\R.moved"))) &&
              links.Make(level, t + P("\\outside"), why);
  };
  MakeOutcome out =
      Make(MakeMode::kTree, t + P("\\src\\Reports"), P("Reports"), t + P("\\dst"), fs);
  ASSERT_EQ(out.kind, MakeOutcome::kDone);
  EXPECT_EQ(out.report.failed, 0u) << Failures(out.report);
  EXPECT_EQ(swapped, UnderWine());
  EXPECT_TRUE(Folders(t + P("\\outside")).empty());
  const PathText made = swapped ? t + P("\\dst\\R.moved") : level;
  EXPECT_EQ(Folders(made), (std::set<PathText>{P("a"), P("b"), P("b\\c")}));
}

// A folder the walk has just made and is about to enter is replaced by another user's
// link to a folder outside: the walk meets the link where it appears, judges it as any
// link in the destination, and does not go through it.
TEST(Win32CopyTree, AnotherUsersLinkThatAppearsMidWalkIsNotFollowed) {
  TempFolder tmp;
  testing::Links links;
  const PathText t = tmp.text();
  tmp.Folders({"src/a/b/c", "src/z", "dst", "outside"});
  const PathText made_b = t + P("\\dst\\a\\b");
  testing::SeamFileSystem fs(NativeFileSystem());
  bool replaced = false;
  std::string why;
  fs.after_creating = [&](PathView name) {
    if (replaced || name != PathView(L"b")) return;
    replaced = RemoveDirectoryW(made_b.c_str()) && links.Make(made_b, t + P("\\outside"), why) &&
               testing::MakeForeign(made_b, t + P("\\outside"), why);
  };
  Report report;
  CopyTree(fs, t + P("\\dst"), t + P("\\src"), {}, report);
  if (!replaced) GTEST_SKIP() << why;
  EXPECT_TRUE(Folders(t + P("\\outside")).empty());
  ASSERT_EQ(report.first_failures.size(), 1u) << Failures(report);
  EXPECT_EQ(report.first_failures[0].path, made_b);
  EXPECT_EQ(report.first_failures[0].status.code, Status::kForeignLink);
  EXPECT_TRUE(report.first_failures[0].left_out_below);
  // The rest of the tree is made.
  EXPECT_EQ(Folders(t + P("\\dst")), (std::set<PathText>{P("a"), P("a\\b"), P("z")}));
}

TEST(Win32CopyTree, TreeLongerThanMaxPathIsReplicated) {
  TempFolder tmp;
  const PathText t = tmp.text();
  PathText relative = P("Top");
  for (int i = 0; i < 12; ++i)
    relative += P("\\folder-") + std::to_wstring(i) + P("-abcdefghijklmnop");
  ASSERT_TRUE(CreateDirectoryW((t + P("\\src")).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((t + P("\\out")).c_str(), nullptr));
  MakeChainOf(relative, t + P("\\src"));
  MakeChainOf(P("Top\\Side"), t + P("\\src"));
  const std::set<PathText> source = Folders(t + P("\\src"));
  ASSERT_EQ(source.size(), 14u);
  ASSERT_GT(t.size() + relative.size() + 5, 300u);

  Report report;
  CopyTree(NativeFileSystem(), t + P("\\out"), t + P("\\src"), {}, report);
  EXPECT_FALSE(report.HasProblems()) << Failures(report);
  EXPECT_EQ(report.created, 14u);
  EXPECT_EQ(Folders(t + P("\\out")), source);
}

// Deeper than the levels a walk keeps open: the older ones are let go and taken up
// again through their texts, with a side folder at every level to come back for.
TEST(Win32CopyTree, DeepTreeLetsGoOfLevelsAndTakesThemUpAgain) {
  TempFolder tmp;
  const PathText t = tmp.text();
  const std::size_t depth = NativeFileSystem().OpenLevelBudget() + 8;
  PathText relative = P("d");
  for (std::size_t i = 1; i < depth; ++i) relative += P("\\d");
  ASSERT_TRUE(CreateDirectoryW((t + P("\\src")).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((t + P("\\out")).c_str(), nullptr));
  MakeChainOf(relative, t + P("\\src"));
  for (std::size_t i = 0; i < depth; ++i)
    MakeChainOf(relative.substr(0, 2 * i) + P("s"), t + P("\\src"));
  const std::set<PathText> source = Folders(t + P("\\src"));
  ASSERT_EQ(source.size(), 2 * depth);

  Report report;
  CopyTree(NativeFileSystem(), t + P("\\out"), t + P("\\src"), {}, report);
  EXPECT_FALSE(report.HasProblems()) << Failures(report);
  EXPECT_EQ(Folders(t + P("\\out")), source);
}

// Walkers each making a part and workers doing steps ahead, on real Windows folders and
// handles (duplicated for a walker, listed on several threads at once): the same
// folders and the same outcomes, in the same order, as a walk alone.
TEST(Win32CopyTree, SharedWalksMakeWhatAWalkAloneMakes) {
  TempFolder tmp;
  const PathText t = tmp.text();
  ASSERT_TRUE(CreateDirectoryW((t + P("\\src")).c_str(), nullptr));
  for (const wchar_t* a : {L"a", L"b", L"c", L"d"}) {
    for (const wchar_t* b : {L"1", L"2", L"3", L"4"}) {
      for (const wchar_t* c : {L"x", L"y", L"z"}) {
        MakeChainOf(PathText(a) + P("\\") + b + P("\\") + c, t + P("\\src"));
      }
    }
  }
  const std::set<PathText> source = Folders(t + P("\\src"));
  ASSERT_EQ(source.size(), 4u + 16u + 48u);
  std::vector<std::string> alone;
  int k = 0;
  for (unsigned jobs : {1u, 4u, 16u}) {
    const PathText out = t + P("\\out") + std::to_wstring(k++);
    ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    TreeOptions options;
    options.jobs = jobs;
    Report report;
    testing::RecordingSink sink;
    CopyTree(NativeFileSystem(), out, t + P("\\src"), options, report, &sink);
    EXPECT_FALSE(report.HasProblems()) << Failures(report);
    EXPECT_EQ(Folders(out), source) << jobs;
    for (auto& e : sink.events) e.erase(1, ToUtf8(out).size());  // the mark stays
    if (alone.empty()) alone = sink.events;
    EXPECT_EQ(sink.events, alone) << jobs;
  }
}

}  // namespace
}  // namespace delver
