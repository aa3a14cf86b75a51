/*
 * Checks the path helpers FolderOf and ExistingPath, and the SubfolderList container, against an
 * in-memory file system laid out as a Windows drive, and on POSIX also against real entries made
 * in a temporary folder. The WindowsScenario fixture builds its entries and sets the current
 * folder before each of its tests, and some tests then inject a failed search or create into the
 * MemoryFileSystem. Each table pairs an input with the wanted result, and every failure message
 * carries the input as UTF-8.
 */
#include "paths/file_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>

#include "paths/memory_file_system.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace delver {
namespace {

// Builds a PathText from a literal through DV_PATH, so each table holds the platform's own path
// text type.
#define P(s) PathText(DV_PATH(s))

// Each name comes back whole next to its neighbours, also after the list is emptied and
// filled again, whatever it holds (a separator-free name of any bytes, a long one).
TEST(SubfolderList, NamesAndKindsComeBackAfterClearAndRelease) {
  // The 255-character name and the one of control bytes ending in a dot and space check that names
  // are stored as given, with nothing trimmed or cut.
  const std::pair<PathText, Subfolder::Kind> rows[] = {
      {P("a"), Subfolder::kFolder},
      {PathText(255, PathChar('x')), Subfolder::kLeaf},
      {P("\x7f \x01\x02. "), Subfolder::kLink},
      {P(".hidden"), Subfolder::kFolder},
      {P("b"), Subfolder::kLink},
  };
  SubfolderList list;
  // An ASSERT_EQ inside this lambda returns from the lambda only, so a size mismatch skips the
  // loop and the test goes on to the next step.
  auto check = [&](const char* when) {
    ASSERT_EQ(list.size(), std::size(rows)) << when;
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(PathText(list.name(i)), rows[i].first) << when << " " << i;
      EXPECT_EQ(list.kind(i), rows[i].second) << when << " " << i;
    }
  };
  for (const auto& [name, kind] : rows) list.Add(name, kind);
  check("first");
  // Both clear and Release(0) must leave the list empty and ready to be filled again with the same
  // names and kinds.
  list.clear();
  EXPECT_TRUE(list.empty());
  for (const auto& [name, kind] : rows) list.Add(name, kind);
  check("after clear");
  list.Release(0);
  EXPECT_TRUE(list.empty());
  for (const auto& [name, kind] : rows) list.Add(name, kind);
  check("after release");
}

// The Windows-style tables, run against the in-memory Windows file system.
class WindowsScenario : public ::testing::Test {
 protected:
  // AddFile makes its parent folders too, so C:\Work exists here, as the Snapshot in a later test
  // shows.
  WindowsScenario() {
    fs.AddFolder(P("C:\\Data"));
    fs.AddFile(P("C:\\Data\\list.txt"));
    fs.AddFile(P("C:\\list.txt"));
    fs.AddFile(P("C:\\Work\\list.txt"));
    fs.SetCurrentFolder(P("C:\\Work"));
  }
  MemoryFileSystem fs;
};

TEST_F(WindowsScenario, FolderOfKeepsFoldersAndTakesTheParentOfFiles) {
  const std::pair<PathText, PathText> rows[] = {
      {P("C:\\Data"), P("C:\\Data")},
      {P("C:\\Data\\"), P("C:\\Data\\")},
      {P("c:\\DATA"), P("c:\\DATA")},
      {P("C:\\Data\\list.txt"), P("C:\\Data")},
      {P("C:\\list.txt"), P("C:")},
      {P("list.txt"), P("")},  // a file in the current folder
      {P("C:\\"), P("C:\\")},
      // Left open by the original: no entry gives no folder.
      {P("C:\\Missing\\x.txt"), P("")},
      {P(""), P("")},
  };
  // Folders come back as typed, case and trailing separator included, while "c:\DATA" shows that
  // lookup ignores case; a file gives its text parent, so "C:\list.txt" gives "C:" and a bare
  // "list.txt" gives "".
  for (const auto& [in, want] : rows) EXPECT_EQ(FolderOf(fs, in), want) << ToUtf8(in);
}

TEST_F(WindowsScenario, ExistingPathWalksUpToAnExistingEntry) {
  // The fallback that ExistingPath returns when no existing entry is found, as for a relative or
  // empty input or an unknown drive.
  const PathText program = P("C:\\Program Files\\Delver");
  // Drive D has no entries, so the walk up from "D:\a\b\c\d\e" ends at the drive root "D:\".
  fs.AddDrive('D');
  const std::pair<PathText, PathText> rows[] = {
      {P("C:\\Data\\Photo\\Trip"), P("C:\\Data")},
      {P("C:\\Data\\list.txt"), P("C:\\Data\\list.txt")},
      {P("Photo"), program},
      {P(""), program},
      {P("C:\\Photo"), P("C:\\")},  // via the bare drive text
      {P("C:"), P("C:\\")},
      {P("Q:\\Photo"), program},  // no such drive
      {P("D:\\a\\b\\c\\d\\e"), P("D:\\")},
      {P("C:\\Data\\*"), P("C:\\Data")},  // a wildcard is no pattern
      {P("C:\\Data\\l?st.txt"), P("C:\\Data")},
  };
  // The walk drops one component at a time until an entry exists, so "C:\Data\Photo\Trip" stops at
  // "C:\Data", and a bare drive "C:" becomes "C:\".
  for (const auto& [in, want] : rows) {
    EXPECT_EQ(ExistingPath(fs, in, program), want) << ToUtf8(in);
  }
}

// C:\a leads to C:\b, which leads back under C:\a, so resolving "C:\a\x" can never reach a real
// entry and FolderOf must give "" rather than loop.
TEST_F(WindowsScenario, LinksThatLeadToEachOtherNameNothing) {
  fs.AddLink(P("C:\\a"), P("C:\\b"));
  fs.AddLink(P("C:\\b"), P("C:\\a\\x"));
  EXPECT_EQ(FolderOf(fs, P("C:\\a\\x")), P(""));
  // A file name with a trailing separator is tested as a folder and found to be none.
  EXPECT_EQ(fs.TestFolder(P("C:\\list.txt\\")), EntryType::kNone);  // a file is no folder
}

// With the search of C:\Data failing, the walk from "C:\Data\Photo" passes over C:\Data to "C:\",
// and the fallback "X:\p" goes unused.
TEST_F(WindowsScenario, AFailingSearchCountsAsNoEntry) {
  fs.FailSearch(P("C:\\Data"));
  EXPECT_EQ(ExistingPath(fs, P("C:\\Data\\Photo"), P("X:\\p")), P("C:\\"));
}

// An injected refusal is the answer, and nothing is made.
TEST_F(WindowsScenario, AnInjectedCreateFailureIsTheAnswer) {
  fs.FailCreate(P("C:\\Denied"));
  // The injected status comes back unchanged, and the Snapshot compared with an exact, ordered
  // vector shows that no C:\Denied entry was made.
  EXPECT_EQ(fs.CreateFolder(P("C:\\Denied")), Status::Win32(5));
  EXPECT_EQ(fs.Snapshot(),
            (std::vector<PathText>{P("C:\\Data\\"), P("C:\\Data\\list.txt"), P("C:\\Work\\"),
                                   P("C:\\Work\\list.txt"), P("C:\\list.txt")}));
}

#ifndef _WIN32
using testing::TempFolder;

// Runs only off Windows, against the native file system and real links.
TEST(PosixFileSystem, FolderTestAndExistenceOnRealEntries) {
  TempFolder tmp;
  tmp.Folders({"dir", ".hidden"});
  std::ofstream(tmp.path() / "dir" / "file.txt") << "x";
  // Link targets are relative to the folder holding the link, so "link" leads to the dir beside
  // it.
  symlink("dir", (tmp.path() / "link").c_str());
  symlink("nowhere", (tmp.path() / "dangling").c_str());
  FileSystem& fs = NativeFileSystem();
  const std::string t = tmp.str();

  EXPECT_EQ(FolderOf(fs, t + "/dir"), t + "/dir");
  EXPECT_EQ(FolderOf(fs, t + "/dir/"), t + "/dir/");
  EXPECT_EQ(FolderOf(fs, t + "/dir/file.txt"), t + "/dir");
  // A link to a folder counts as a folder and keeps its own text.
  EXPECT_EQ(FolderOf(fs, t + "/link"), t + "/link");
  EXPECT_EQ(FolderOf(fs, t + "/missing/x"), "");
  EXPECT_EQ(FolderOf(fs, "/"), "/");

  EXPECT_TRUE(fs.Exists(t + "/.hidden"));
  EXPECT_TRUE(fs.Exists(t + "//dir//file.txt"));
  // A dangling link still exists as an entry, even though it leads nowhere.
  EXPECT_TRUE(fs.Exists(t + "/dangling"));
  // "*" is read as a plain character, and no entry has that name.
  EXPECT_FALSE(fs.Exists(t + "/d*"));
  EXPECT_FALSE(fs.Exists(""));
  EXPECT_EQ(ExistingPath(fs, t + "/dir/a/b/c", "/prog"), t + "/dir");
  // A relative name that is not found gives the fallback, while an absolute one walks up to "/".
  EXPECT_EQ(ExistingPath(fs, "nothing-here-by-that-name", "/prog"), "/prog");
  EXPECT_EQ(ExistingPath(fs, "/no-such-top-folder/x", "/prog"), "/");
}
#endif

}  // namespace
}  // namespace delver
