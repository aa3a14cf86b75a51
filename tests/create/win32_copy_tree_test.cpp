// The tree walk on real Windows folders (under Wine in the cross build): letter case
// in the guard, other spellings of the same folder, links, and paths beyond MAX_PATH.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>

#include "create/copy_tree.h"
#include "create/make_chain.h"
#include "support/temp_folder.h"
#include "support/win32_links.h"

namespace delver {
namespace {

using testing::LinkFixture;
using testing::TempFolder;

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

TEST(Win32CopyTree, GuardIgnoresLetterCaseAndSpelling) {
  TempFolder tmp;
  tmp.Folders({"Data/a/b", "Data/Copy"});
  const PathText t = tmp.text();
  const std::set<PathText> before = Folders(t);
  const PathText destinations[] = {
      t + P("\\DATA\\copy"),              // letter case
      t + P("\\data\\\\Copy\\"),          // doubled and trailing separators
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

TEST(Win32CopyTree, LinksAreCreatedByNameAndNeverWalked) {
  TempFolder tmp;
  LinkFixture links(tmp);
  if (links.folder.empty()) GTEST_SKIP() << "no junction or symbolic link can be made here";
  SCOPED_TRACE(links.how);
  const PathText out = tmp.text() + P("\\out");
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));

  Report report;
  CopyTree(NativeFileSystem(), out, links.folder, {}, report);
  EXPECT_FALSE(report.HasProblems()) << report.Message();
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

TEST(Win32CopyTree, TreeLongerThanMaxPathIsReplicated) {
  TempFolder tmp;
  const PathText t = tmp.text();
  PathText relative = P("Top");
  for (int i = 0; i < 12; ++i) relative += P("\\folder-") + std::to_wstring(i) + P("-abcdefghijklmnop");
  ASSERT_TRUE(CreateDirectoryW((t + P("\\src")).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((t + P("\\out")).c_str(), nullptr));
  MakeChain(NativeFileSystem(), relative, t + P("\\src"));
  MakeChain(NativeFileSystem(), P("Top\\Side"), t + P("\\src"));
  const std::set<PathText> source = Folders(t + P("\\src"));
  ASSERT_EQ(source.size(), 14u);
  ASSERT_GT(t.size() + relative.size() + 5, 300u);

  Report report;
  CopyTree(NativeFileSystem(), t + P("\\out"), t + P("\\src"), {}, report);
  EXPECT_FALSE(report.HasProblems()) << report.Message();
  EXPECT_EQ(report.created, 14u);
  EXPECT_EQ(Folders(t + P("\\out")), source);
}

}  // namespace
}  // namespace delver
