// The Windows file system on real folders (under Wine in the cross build).
#include "paths/win32_file_system.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "create/make_chain.h"
#include "paths/file_system.h"
#include "support/temp_folder.h"
#include "support/win32_links.h"

namespace delver {
namespace {

using testing::TempFolder;
using testing::UnderWine;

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
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ToUtf8(path);
  CloseHandle(h);
}

// The system's own refusal with this code.
::testing::AssertionResult IsWin32(const Status& st, DWORD err) {
  if (st.code == Status::kSystem && st.domain == Status::kWin32 && st.error == err) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "code " << int(st.code) << ", domain " << int(st.domain) << ", error " << st.error
         << "; expected Windows error " << err;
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
  EXPECT_TRUE(IsLinkTag(0));              // no tag given: cannot tell
  EXPECT_FALSE(IsLinkTag(0x9000001AUL));  // a cloud-file placeholder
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

// A name that is not one entry of the folder (another entry's stream, a wildcard, a
// separator, "..", a null that the system would stop at) is refused, by a full path and
// by name inside an open folder, before it can reach another entry.
TEST_F(Win32FileSystemTest, NamesThatAreNotOneEntryAreRefused) {
  EXPECT_TRUE(IsWin32(fs.CreateFolder(t + P("\\bad<name")), ERROR_INVALID_NAME));
  EXPECT_TRUE(IsWin32(fs.CreateFolder(t + PathText(L"\\Other\0x", 8)), ERROR_INVALID_NAME));
  EXPECT_EQ(RawAttributes(t + P("\\Other")), INVALID_FILE_ATTRIBUTES);

  std::unique_ptr<FolderHandle> root;
  ASSERT_TRUE(fs.OpenFolder(t, root).ok());
  for (const wchar_t* name : {L"..", L"x\\y", L"x:y", L"*"}) {
    SCOPED_TRACE(ToUtf8(name));
    EXPECT_TRUE(IsWin32(fs.ProbeChild(*root, name), ERROR_INVALID_NAME));
    EXPECT_TRUE(IsWin32(fs.CreateChild(*root, name), ERROR_INVALID_NAME));
  }
  EXPECT_TRUE(IsWin32(fs.CreateChild(*root, PathText(L"Child\0x", 7)), ERROR_INVALID_NAME));
  EXPECT_EQ(RawAttributes(t + P("\\Child")), INVALID_FILE_ATTRIBUTES);

  // Characters no name may hold: refused by the creation and by the dry run below a
  // level that is not there yet, which asks the nearest existing folder. A device's
  // name and a trailing dot are made as the source has them, and pass.
  for (const wchar_t* name : {L"a|b", L"a\"b",
                              L"a\x01"
                              L"b",
                              L"a>b"}) {
    SCOPED_TRACE(ToUtf8(name));
    const Status probed = fs.ProbeNewChild(*root, name);
    EXPECT_TRUE(IsWin32(probed, ERROR_INVALID_NAME));
    EXPECT_EQ(fs.CreateChild(*root, name), probed);
    EXPECT_EQ(fs.ProbeChild(*root, name), probed);
  }
  for (const wchar_t* name : {L"CON", L"dot.", L"Fine name"}) {
    EXPECT_EQ(fs.ProbeNewChild(*root, name).code, Status::kOk) << ToUtf8(name);
  }
  EXPECT_EQ(tmp.Tree(), std::set<std::string>{});
}

// While the walk holds a folder, no one can rename it or remove it (which is what
// would let a junction take its place); Windows also refuses to rename a folder on its
// way, so that the texts of the levels a deep walk let go keep naming them. Wine keeps
// only the first promise; taking a level up again notices that it was moved.
TEST_F(Win32FileSystemTest, HeldFoldersStayWhereTheyAreAndResumeNoticesAMove) {
  tmp.Folders({"top/mid/low"});
  const PathText top = t + P("\\top"), mid = top + P("\\mid"), low = mid + P("\\low");
  std::unique_ptr<FolderHandle> htop, hmid, hlow;
  ASSERT_TRUE(fs.OpenFolder(top, htop).ok());
  ASSERT_TRUE(fs.OpenChild(*htop, P("mid"), LinkRule::kNever, hmid).ok());
  ASSERT_TRUE(fs.OpenChild(*hmid, P("low"), LinkRule::kNever, hlow).ok());

  EXPECT_FALSE(MoveFileExW(low.c_str(), (top + P("\\low.moved")).c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_FALSE(RemoveDirectoryW(low.c_str()));
  EXPECT_FALSE(MoveFileExW(top.c_str(), (t + P("\\top.moved")).c_str(), 0));

  // `mid` let go, as a deep walk lets go of its older levels, with `low` held below it.
  fs.Suspend(*hmid);
  const PathText moved = top + P("\\mid.moved");
  const bool mid_moved = MoveFileExW(mid.c_str(), moved.c_str(), 0) != FALSE;
  if (!UnderWine()) {
    EXPECT_FALSE(mid_moved);
  }
  if (mid_moved) {
    EXPECT_EQ(fs.Resume(*hmid, *hlow).code, Status::kMoved);
    ASSERT_TRUE(MoveFileExW(moved.c_str(), mid.c_str(), 0));
  }
  ASSERT_TRUE(fs.Resume(*hmid, *hlow).ok());
  EXPECT_EQ(fs.CreateChild(*hmid, P("made-after-resume")).code, Status::kOk);
  EXPECT_NE(RawAttributes(mid + P("\\made-after-resume")), INVALID_FILE_ATTRIBUTES);

  // Let go with nothing held below it, `mid` is moved and another folder takes its name.
  fs.Suspend(*hmid);
  hlow.reset();
  ASSERT_TRUE(MoveFileExW(mid.c_str(), moved.c_str(), 0)) << GetLastError();
  ASSERT_TRUE(CreateDirectoryW(mid.c_str(), nullptr));
  std::unique_ptr<FolderHandle> low_again;
  ASSERT_TRUE(fs.OpenFolder(moved + P("\\low"), low_again).ok());
  EXPECT_EQ(fs.Resume(*hmid, *low_again).code, Status::kMoved);
  ASSERT_TRUE(RemoveDirectoryW(mid.c_str()));
  EXPECT_EQ(fs.Resume(*hmid, *low_again).code, Status::kMoved);
}

// A chain and a tree whose texts are far beyond MAX_PATH (260), named by ordinary
// drive texts as a user types them.
TEST_F(Win32FileSystemTest, PathsLongerThanMaxPathWork) {
  PathText relative;
  for (int i = 0; i < 20; ++i) {
    if (i > 0) relative += L'\\';
    relative += P("level-") + std::to_wstring(i) + P("-abcdefghijklmnopqrstuvwxyz");
  }
  int levels = 0;
  ChainResult chain =
      MakeChain(fs, relative, t + P("\\"), false, [&](PathView path, const Status& status, bool) {
        ++levels;
        EXPECT_EQ(status.code, Status::kOk) << ToUtf8(path);
      });
  EXPECT_EQ(levels, 20);
  ASSERT_TRUE(chain.end);
  const PathText deep = t + P("\\") + relative;
  ASSERT_GT(deep.size(), 600u);
  EXPECT_NE(RawAttributes(deep), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(fs.CreateChild(*chain.end, P("FromTheChainsEnd")).code, Status::kOk);
  EXPECT_NE(RawAttributes(deep + P("\\FromTheChainsEnd")), INVALID_FILE_ATTRIBUTES);

  EXPECT_EQ(fs.TestFolder(deep), EntryType::kFolder);
  EXPECT_TRUE(fs.Exists(deep + P("\\\\")));
  EXPECT_EQ(fs.CreateFolder(deep + P("\\\\Leaf")).code, Status::kOk);
  EXPECT_EQ(fs.CreateFolder(deep + P("\\leaf")).code, Status::kExists);
  EXPECT_EQ(ExistingPath(fs, deep + P("\\Missing\\More"), P("X:\\")), deep);
  std::vector<Subfolder> got;
  ASSERT_TRUE(ListSubfolders(fs, deep, got).ok());
  EXPECT_EQ(Names(got), (std::set<PathText>{P("FromTheChainsEnd"), P("Leaf")}));

  // The walk's handles reach the same depth one name at a time.
  std::unique_ptr<FolderHandle> h;
  ASSERT_TRUE(fs.OpenFolder(t, h).ok());
  PathView rest = relative;
  while (!rest.empty()) {
    PathText name = FirstPart(rest);
    std::unique_ptr<FolderHandle> next;
    ASSERT_TRUE(fs.OpenChild(*h, name, LinkRule::kNever, next).ok()) << ToUtf8(name);
    h = std::move(next);
    rest.remove_prefix(rest.size() > name.size() ? name.size() + 1 : rest.size());
  }
  EXPECT_EQ(fs.CreateChild(*h, P("ByHandle")).code, Status::kOk);
  EXPECT_NE(RawAttributes(deep + P("\\ByHandle")), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace delver
