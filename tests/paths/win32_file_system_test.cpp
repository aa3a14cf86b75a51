// The Windows file system on real folders (under Wine in the cross build).
#include "paths/win32_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <set>
#include <vector>

#include "create/make_chain.h"
#include "paths/file_system.h"
#include "support/temp_folder.h"
#include "support/win32_links.h"

namespace delver {
namespace {

using testing::LinkFixture;
using testing::TempFolder;

#define P(s) PathText(DV_PATH(s))

PathText CurrentFolder() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
  return buffer;
}

// Checks an entry with the raw system call on its extended-length text, independently
// of the code under test.
DWORD RawAttributes(const PathText& full) {
  return GetFileAttributesW((L"\\\\?\\" + full).c_str());
}

void MakeFile(const PathText& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ToUtf8(path);
  CloseHandle(h);
}

std::set<PathText> Names(const std::vector<Subfolder>& list) {
  std::set<PathText> out;
  for (const auto& s : list) out.insert(s.name);
  return out;
}

TEST(Win32Paths, ExtendedLengthFormFromEveryKindOfText) {
  const PathText cwd = CurrentFolder();
  const PathText drive = cwd.substr(0, 2);  // "Z:" under Wine
  const std::pair<PathText, PathText> rows[] = {
      {P("C:\\Data\\Photo"), P("\\\\?\\C:\\Data\\Photo")},
      {P("c:\\data"), P("\\\\?\\c:\\data")},
      {P("C:\\\\Data\\\\\\Photo\\\\"), P("\\\\?\\C:\\Data\\Photo\\")},
      {P("C:/Data//Photo"), P("\\\\?\\C:\\Data\\Photo")},
      {P("C:\\Data\\.\\x\\..\\Photo"), P("\\\\?\\C:\\Data\\Photo")},
      {P("C:\\Data\\Photo. "), P("\\\\?\\C:\\Data\\Photo")},
      {P("C:\\"), P("\\\\?\\C:\\")},
      {P("E:\\\\Work"), P("\\\\?\\E:\\Work")},
      {P("\\\\srv\\share\\Data"), P("\\\\?\\UNC\\srv\\share\\Data")},
      {P("\\\\srv\\share\\\\Data"), P("\\\\?\\UNC\\srv\\share\\Data")},
      {P("//srv/share/Data"), P("\\\\?\\UNC\\srv\\share\\Data")},
      {P("\\\\?\\C:\\Data\\\\Photo"), P("\\\\?\\C:\\Data\\Photo")},
      {P("\\\\?\\C:\\Data\\x. "), P("\\\\?\\C:\\Data\\x. ")},  // taken literally
      {P("\\\\?\\UNC\\srv\\share\\\\x"), P("\\\\?\\UNC\\srv\\share\\x")},
      {P("\\\\.\\C:\\Data"), P("\\\\.\\C:\\Data")},
      {P("Sub\\\\Dir"), P("\\\\?\\") + cwd + P("\\Sub\\Dir")},
      {drive + P("Sub"), P("\\\\?\\") + cwd + P("\\Sub")},  // drive-relative
      {P("\\Top"), P("\\\\?\\") + drive + P("\\Top")},      // root of the current drive
      {P(""), P("")},
      {PathText(L"C:\\Data\0x", 9), P("")},  // the system would stop at the null
  };
  for (const auto& [in, want] : rows) {
    EXPECT_EQ(ToUtf8(ExtendedLengthPath(in)), ToUtf8(want)) << ToUtf8(in);
  }
}

TEST(Win32Paths, ReparseTagsThatNameAnotherPlaceAreLinks) {
  EXPECT_TRUE(IsLinkTag(IO_REPARSE_TAG_MOUNT_POINT));  // junctions and mounted folders
  EXPECT_TRUE(IsLinkTag(IO_REPARSE_TAG_SYMLINK));
  EXPECT_TRUE(IsLinkTag(0));                           // no tag given: cannot tell
  EXPECT_FALSE(IsLinkTag(0x9000001AUL));               // a cloud-file placeholder
  EXPECT_FALSE(IsLinkTag(IO_REPARSE_TAG_DEDUP));
}

class Win32FileSystemTest : public ::testing::Test {
 protected:
  Win32FileSystemTest() : t(tmp.text()) {}
  TempFolder tmp;
  const PathText t;
  FileSystem& fs = NativeFileSystem();
};

TEST_F(Win32FileSystemTest, FolderAndExistenceTestsOnRealEntries) {
  tmp.Folders({"Data", "Hidden"});
  MakeFile(t + P("\\Data\\list.txt"));
  MakeFile(t + P("\\secret.sys"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(SetFileAttributesW((t + P("\\Hidden")).c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

  EXPECT_EQ(FolderOf(fs, t + P("\\Data")), t + P("\\Data"));
  EXPECT_EQ(FolderOf(fs, t + P("\\DATA\\")), t + P("\\DATA\\"));
  EXPECT_EQ(FolderOf(fs, t + P("\\Data\\list.txt")), t + P("\\Data"));
  EXPECT_EQ(FolderOf(fs, t + P("\\\\data\\\\LIST.TXT")), t + P("\\\\data\\"));
  EXPECT_EQ(FolderOf(fs, t + P("\\Hidden")), t + P("\\Hidden"));
  EXPECT_EQ(FolderOf(fs, t + P("\\Missing\\x.txt")), P(""));

  EXPECT_TRUE(fs.Exists(t + P("\\secret.sys")));
  EXPECT_TRUE(fs.Exists(t + P("\\hidden")));
  EXPECT_TRUE(fs.Exists(t + P("\\Data\\\\list.txt")));
  EXPECT_FALSE(fs.Exists(t + P("\\Data\\*")));  // wildcards are no pattern
  EXPECT_FALSE(fs.Exists(t + P("\\Data\\l?st.txt")));
  EXPECT_FALSE(fs.Exists(t + P("\\Missing")));
  EXPECT_FALSE(fs.Exists(P("")));

  const PathText drive = t.substr(0, 2);
  EXPECT_EQ(FolderOf(fs, drive + P("\\")), drive + P("\\"));
  const PathText program = P("C:\\Program Files\\Delver");
  EXPECT_EQ(ExistingPath(fs, t + P("\\Data\\Photo\\Trip"), program), t + P("\\Data"));
  EXPECT_EQ(ExistingPath(fs, t + P("\\Data\\list.txt"), program), t + P("\\Data\\list.txt"));
  EXPECT_EQ(ExistingPath(fs, drive, program), drive + P("\\"));
  EXPECT_EQ(ExistingPath(fs, P("no-such-entry-here"), program), program);
}

TEST_F(Win32FileSystemTest, ListingGivesSubfoldersOnlyHiddenIncluded) {
  tmp.Folders({"src/a/deep", "src/B", "src/hidden", "empty"});
  MakeFile(t + P("\\src\\file.txt"));
  ASSERT_TRUE(SetFileAttributesW((t + P("\\src\\hidden")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  std::vector<Subfolder> got;
  ASSERT_TRUE(ListSubfolders(fs, t + P("\\\\SRC\\"), got).ok());
  EXPECT_EQ(Names(got), (std::set<PathText>{P("a"), P("B"), P("hidden")}));
  for (const auto& s : got) EXPECT_EQ(s.kind, Subfolder::kFolder) << ToUtf8(s.name);

  got.clear();
  EXPECT_TRUE(ListSubfolders(fs, t + P("\\empty"), got).ok());
  EXPECT_TRUE(got.empty());

  Status missing = ListSubfolders(fs, t + P("\\nope"), got);
  EXPECT_TRUE(missing.failed());
  EXPECT_FALSE(missing.reason.empty());
  EXPECT_TRUE(ListSubfolders(fs, t + P("\\src\\file.txt"), got).failed());
}

TEST_F(Win32FileSystemTest, CreateTellsThereAlreadyFromOtherFailures) {
  MakeFile(t + P("\\file"));
  EXPECT_EQ(fs.CreateFolder(t + P("\\\\New")).code, Status::kOk);
  EXPECT_NE(RawAttributes(t + P("\\New")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(fs.CreateFolder(t + P("\\NEW")).code, Status::kExists);  // case ignored
  EXPECT_EQ(fs.CreateFolder(t + P("\\new\\")).code, Status::kExists);
  EXPECT_EQ(fs.CreateFolder(t + P("\\FILE")).code, Status::kFailed);
  Status missing = fs.CreateFolder(t + P("\\a\\b"));
  EXPECT_EQ(missing.code, Status::kFailed);
  // The system's own text, not a code.
  EXPECT_FALSE(missing.reason.empty());
  EXPECT_EQ(missing.reason.find("Windows error"), std::string::npos) << missing.reason;
  Status invalid = fs.CreateFolder(t + P("\\bad<name"));
  EXPECT_EQ(invalid.code, Status::kFailed);
  EXPECT_NE(invalid.reason, missing.reason);

  std::unique_ptr<FolderHandle> root;
  ASSERT_TRUE(fs.OpenFolder(t, root).ok());
  EXPECT_EQ(fs.CreateChild(*root, P("Child")).code, Status::kOk);
  EXPECT_EQ(fs.CreateChild(*root, P("CHILD")).code, Status::kExists);
  EXPECT_EQ(fs.CreateChild(*root, P("file")).code, Status::kFailed);
  EXPECT_EQ(fs.CreateChild(*root, P("..")).code, Status::kFailed);
  EXPECT_EQ(fs.CreateChild(*root, P("x\\y")).code, Status::kFailed);
  EXPECT_EQ(fs.CreateChild(*root, PathText(L"Child\0x", 7)).code, Status::kFailed);
  EXPECT_EQ(fs.CreateFolder(t + PathText(L"\\Other\0x", 8)).code, Status::kFailed);
  EXPECT_EQ(RawAttributes(t + P("\\Other")), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(fs.HasChildFolder(*root, P("child")));
  EXPECT_FALSE(fs.HasChildFolder(*root, P("file")));
  std::unique_ptr<FolderHandle> child;
  ASSERT_TRUE(fs.OpenChild(*root, P("child"), child).ok());
  EXPECT_EQ(fs.CreateChild(*child, P("Grand")).code, Status::kOk);
  EXPECT_NE(RawAttributes(t + P("\\Child\\Grand")), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(fs.OpenChild(*root, P("file"), child).failed());
}

// A chain and a tree whose texts are far beyond MAX_PATH (260), named by ordinary
// drive texts as a user types them.
TEST_F(Win32FileSystemTest, PathsLongerThanMaxPathWork) {
  PathText relative;
  for (int i = 0; i < 20; ++i) {
    if (i > 0) relative += L'\\';
    relative += P("level-") + std::to_wstring(i) + P("-abcdefghijklmnopqrstuvwxyz");
  }
  ChainResult chain = MakeChain(fs, relative, t + P("\\"));
  ASSERT_EQ(chain.levels.size(), 20u);
  for (const auto& level : chain.levels) {
    EXPECT_EQ(level.status.code, Status::kOk) << level.status.reason;
  }
  const PathText deep = t + P("\\") + relative;
  ASSERT_GT(deep.size(), 600u);
  EXPECT_NE(RawAttributes(deep), INVALID_FILE_ATTRIBUTES);

  EXPECT_EQ(fs.TestFolder(deep), EntryType::kFolder);
  EXPECT_TRUE(fs.Exists(deep + P("\\\\")));
  EXPECT_EQ(fs.CreateFolder(deep + P("\\\\Leaf")).code, Status::kOk);
  EXPECT_EQ(fs.CreateFolder(deep + P("\\leaf")).code, Status::kExists);
  EXPECT_EQ(ExistingPath(fs, deep + P("\\Missing\\More"), P("X:\\")), deep);
  std::vector<Subfolder> got;
  ASSERT_TRUE(ListSubfolders(fs, deep, got).ok());
  EXPECT_EQ(Names(got), (std::set<PathText>{P("Leaf")}));

  // The walk's handles reach the same depth one name at a time.
  std::unique_ptr<FolderHandle> h;
  ASSERT_TRUE(fs.OpenFolder(t, h).ok());
  PathView rest = relative;
  while (!rest.empty()) {
    PathText name = FirstPart(rest);
    std::unique_ptr<FolderHandle> next;
    ASSERT_TRUE(fs.OpenChild(*h, name, next).ok()) << ToUtf8(name);
    h = std::move(next);
    rest.remove_prefix(rest.size() > name.size() ? name.size() + 1 : rest.size());
  }
  EXPECT_EQ(fs.CreateChild(*h, P("ByHandle")).code, Status::kOk);
  EXPECT_NE(RawAttributes(deep + P("\\ByHandle")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32FileSystemTest, LinksAreListedAsLinksAndNeverEntered) {
  LinkFixture links(tmp);
  if (links.folder.empty()) GTEST_SKIP() << "no junction or symbolic link can be made here";
  SCOPED_TRACE(links.how);
  const PathText f = links.folder;

  std::vector<Subfolder> got;
  ASSERT_TRUE(ListSubfolders(fs, f, got).ok());
  std::map<PathText, Subfolder::Kind> kinds;
  for (const auto& s : got) kinds[s.name] = s.kind;
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[P("target")], Subfolder::kFolder);
  EXPECT_EQ(kinds[P("link")], Subfolder::kLink);

  std::unique_ptr<FolderHandle> root, child;
  ASSERT_TRUE(fs.OpenFolder(f, root).ok());
  Status entered = fs.OpenChild(*root, P("LINK"), child);
  EXPECT_TRUE(entered.failed());
  EXPECT_FALSE(entered.reason.empty());
  Status in_the_way = fs.CreateChild(*root, P("link"));
  EXPECT_EQ(in_the_way.code, Status::kFailed);
  EXPECT_FALSE(fs.HasChildFolder(*root, P("link")));
  EXPECT_TRUE(fs.OpenChild(*root, P("target"), child).ok());

  // Named by the user, a link is followed like any folder of the path.
  EXPECT_EQ(fs.TestFolder(f + P("\\link")), EntryType::kFolder);
  got.clear();
  ASSERT_TRUE(ListSubfolders(fs, f + P("\\link"), got).ok());
  EXPECT_EQ(Names(got), (std::set<PathText>{P("inner")}));
}

}  // namespace
}  // namespace delver
