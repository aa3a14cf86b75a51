/*
 * Table tests for the text-only path functions, which take a PathView and a PathStyle, so Windows
 * and Posix rules both run on any platform. RunTable applies one such function to each case and
 * names the function and input on a failure. The tables cover splitting off the first part,
 * parents, stripping roots, finding ".." components, containment, own names, root length and
 * tidying, typed Windows names, device names and texts longer than 65535 characters.
 */
#include "paths/path_text.h"

#include <gtest/gtest.h>

namespace delver {
namespace {

struct Case {
  PathText in;
  PathText want;
};

using Fn = PathText (*)(PathView, PathStyle);

// Shared by the functions that fit the Fn shape; the others loop over their own rows.
void RunTable(const char* name, Fn fn, PathStyle style, const std::vector<Case>& table) {
  for (const auto& c : table) {
    EXPECT_EQ(fn(c.in, style), c.want) << name << "(" << ToUtf8(c.in) << ")";
  }
}

// Each case is written once and built as the platform's own path text type.
#define P(s) PathText(DV_PATH(s))

// The search for a separator starts at the second character, so a leading separator stays with the
// first part: "\Data\Photo" gives "\Data", and "\\" gives "\".
TEST(PathText, FirstPartNeverLooksAtTheFirstCharacter) {
  RunTable("FirstPart", FirstPart, PathStyle::Windows,
           {{P("Data\\Photo\\Trip"), P("Data")},
            {P("Data"), P("Data")},
            {P("a\\b"), P("a")},
            {P("\\Data\\Photo"), P("\\Data")},
            {P("\\"), P("\\")},
            {P("\\\\"), P("\\")},
            {P(""), P("")}});
  // In Posix style only "/" splits, so "a\b" comes back whole.
  RunTable("FirstPart", FirstPart, PathStyle::Posix,
           {{P("Data/Photo/Trip"), P("Data")},
            {P("Data"), P("Data")},
            {P("/Data/Photo"), P("/Data")},
            {P("/"), P("/")},
            {P("//"), P("/")},
            {P("a\\b"), P("a\\b")},  // a backslash is an ordinary character here
            {P(""), P("")}});
}

TEST(PathText, ParentPathRemovesTheLastSeparatorAndWhatFollows) {
  // The parent is the text before the last separator, so "C:\" gives "C:", a trailing separator is
  // simply removed, and "\Data" gives "" on Windows, unlike "/data" on Posix.
  RunTable("ParentPath", ParentPath, PathStyle::Windows,
           {{P("C:\\Data\\Photo\\Trip"), P("C:\\Data\\Photo")},
            {P("C:\\Data"), P("C:")},
            {P("C:\\"), P("C:")},
            {P("C:"), P("")},
            {P("Data"), P("")},
            {P("\\Data"), P("")},
            {P("a\\b\\"), P("a\\b")},
            {P("\\\\srv\\share"), P("\\\\srv")},
            {P("\\\\srv"), P("\\")},
            {P(""), P("")}});
  // Below the one root, the parent is the root itself, so that a file in "/" has a folder.
  RunTable("ParentPath", ParentPath, PathStyle::Posix,
           {{P("/data/photo/trip"), P("/data/photo")},
            {P("/data"), P("/")},
            {P("/"), P("")},
            {P("data"), P("")},
            {P("a/b/"), P("a/b")},
            {P("//x"), P("/")},
            {P(""), P("")}});
}

TEST(PathText, StripRootTriesDriveThenServerThenPlain) {
  // Taking these rows as the rule: after a drive colon the next character goes too ("C:Data\x"
  // gives "ata\x", and "C:\\Work" keeps one "\"); after a doubled separator the server name and
  // its separator go ("ab\\cd\\ef" gives "ef"); otherwise leading and trailing separators go.
  RunTable("StripRoot", StripRoot, PathStyle::Windows,
           {{P("C:\\Data\\Photo"), P("Data\\Photo")},
            {P("C:\\"), P("")},
            {P("C:Data\\x"), P("ata\\x")},
            {P("x\\C:\\y"), P("y")},
            {P("\\\\srv\\share\\Data"), P("share\\Data")},
            {P("\\\\srv\\share"), P("share")},
            {P("\\\\srv\\"), P("")},
            {P("ab\\\\cd\\ef"), P("ef")},
            {P("\\Data\\Photo\\"), P("Data\\Photo")},
            {P("Data\\Photo"), P("Data\\Photo")},
            {P("\\"), P("")},
            {P(""), P("")},
            // Left open by the original; chosen here: nothing to create.
            {P("C:"), P("")},
            {P("Data\\C:"), P("")},
            {P("\\\\srv"), P("")},
            {P("C:\\\\Work"), P("\\Work")}});
  // Posix has no drive form, and "//srv/x" loses only its first separator.
  RunTable("StripRoot", StripRoot, PathStyle::Posix,
           {{P("/data/photo"), P("data/photo")},
            {P("/data/photo/"), P("data/photo")},
            {P("data/photo"), P("data/photo")},
            {P("/"), P("")},
            {P("//"), P("")},
            {P("C:/x"), P("C:/x")},  // no drive form here
            {P("//srv/x"), P("/srv/x")},
            {P(""), P("")}});
}

TEST(PathText, ParentComponentsAreFound) {
  struct Row {
    PathText text;
    PathStyle style;
    bool want;
  };
  // In Windows style a component of two or more dots, or ".." followed by a space, counts as a
  // parent, and "/" splits too; in Posix style only an exact ".." between "/" separators counts.
  const Row rows[] = {
      {P("a\\..\\b"), PathStyle::Windows, true}, {P(".."), PathStyle::Windows, true},
      {P("a\\..."), PathStyle::Windows, true},   {P("a\\.. "), PathStyle::Windows, true},
      {P("a\\..b"), PathStyle::Windows, false},  {P("a\\.\\b"), PathStyle::Windows, false},
      {P("a/../b"), PathStyle::Windows, true},   {P("a/../b"), PathStyle::Posix, true},
      {P("a/..."), PathStyle::Posix, false},     {P("../"), PathStyle::Posix, true},
      {P("a\\..\\b"), PathStyle::Posix, false},  {P(""), PathStyle::Posix, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(HasParentComponent(r.text, r.style), r.want) << ToUtf8(r.text);
  }
}

TEST(PathText, SameOrInsideComparesWholeComponents) {
  struct Row {
    PathText inner, outer;
    PathStyle style;
    bool want;
  };
  // Containment is by whole components, so "Data2" is not inside "Data"; Windows ignores case and
  // Posix does not, doubled and trailing separators are ignored, a relative text is never inside
  // an absolute one, and everything absolute is inside "/".
  const Row rows[] = {
      {P("C:\\Data\\Copy\\x"), P("C:\\Data"), PathStyle::Windows, true},
      {P("C:\\Data"), P("C:\\Data"), PathStyle::Windows, true},
      {P("C:\\Data2\\x"), P("C:\\Data"), PathStyle::Windows, false},
      {P("C:\\DATA\\Copy"), P("c:\\data"), PathStyle::Windows, true},
      {P("C:\\Data\\\\Copy\\"), P("C:\\Data\\"), PathStyle::Windows, true},
      {P("C:\\Other"), P("C:\\Data"), PathStyle::Windows, false},
      {P("/data/copy"), P("/data"), PathStyle::Posix, true},
      {P("/data2/x"), P("/data"), PathStyle::Posix, false},
      {P("/DATA/x"), P("/data"), PathStyle::Posix, false},
      {P("//data///x/"), P("/data/"), PathStyle::Posix, true},
      {P("data/x"), P("/data"), PathStyle::Posix, false},
      {P("/anything"), P("/"), PathStyle::Posix, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(IsSameOrInside(r.inner, r.outer, r.style), r.want)
        << ToUtf8(r.inner) << " in " << ToUtf8(r.outer);
  }
}

// A name the user typed is made as the system's plain calls make it; a device name is
// refused. Both hold in the Windows style whatever the platform the tests run on.
TEST(PathText, OwnNameIsTheLastComponentAndEmptyForARootOrADot) {
  // Trailing separators are dropped before the last component is taken; ".", "..", and a final "."
  // give "", while "..." is a name in Posix style.
  RunTable("OwnName", OwnName, PathStyle::Posix,
           {{P("/tmp/nu/proj"), P("proj")},
            {P("/tmp/nu/proj//"), P("proj")},
            {P("proj"), P("proj")},
            {P("My Folder"), P("My Folder")},
            {P("/"), P("")},
            {P("//"), P("")},
            {P("."), P("")},
            {P("src/.."), P("")},
            {P("a/./"), P("")},
            {P("a/..."), P("...")},
            {P("a\\b"), P("a\\b")}});
  // "/" splits in Windows style as well, a drive or share root has no own name, and "..." gives ""
  // because its trailing dots trim away, as WindowsPlainName shows below.
  RunTable("OwnName", OwnName, PathStyle::Windows,
           {{P("C:\\Work\\proj\\"), P("proj")},
            {P("C:/Work/proj"), P("proj")},
            {P("C:proj"), P("proj")},
            {P("C:\\"), P("")},
            {P("C:"), P("")},
            {P("\\\\srv\\share"), P("")},
            {P("\\\\srv\\share\\Docs"), P("Docs")},
            {P("D:\\x\\..."), P("")}});
}

TEST(PathText, RootsAndDoubledSeparatorsAreReadOneWay) {
  // root is the length of the root prefix, and tidy is the text with doubled separators collapsed
  // and trailing ones removed, the root's separator always kept.
  const struct {
    PathText text;
    PathStyle style;
    std::size_t root;
    PathText tidy;
  } rows[] = {
      {DV_PATH("C:\\Data\\\\x\\"), PathStyle::Windows, 3, DV_PATH("C:\\Data\\x")},
      {DV_PATH("c:"), PathStyle::Windows, 2, DV_PATH("c:\\")},
      {DV_PATH("C:x"), PathStyle::Windows, 2, DV_PATH("C:x")},
      {DV_PATH("\\\\srv\\share\\\\a"), PathStyle::Windows, 12, DV_PATH("\\\\srv\\share\\a")},
      {DV_PATH("\\\\srv"), PathStyle::Windows, 5, DV_PATH("\\\\srv")},
      {DV_PATH("\\x\\"), PathStyle::Windows, 1, DV_PATH("\\x")},
      {DV_PATH("rel\\\\x"), PathStyle::Windows, 0, DV_PATH("rel\\x")},
      {DV_PATH("//home//u/"), PathStyle::Posix, 1, DV_PATH("/home/u")},
      {DV_PATH("/"), PathStyle::Posix, 1, DV_PATH("/")},
      {DV_PATH("a//b"), PathStyle::Posix, 0, DV_PATH("a/b")},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(RootLength(r.text, r.style), r.root) << ToUtf8(r.text);
    EXPECT_EQ(TidyFolderText(r.text, r.style), r.tidy) << ToUtf8(r.text);
  }
  // A prefix that is kept as it is, and "/" read as the system reads it.
  EXPECT_EQ(CollapseSeparators(DV_PATH("\\\\?\\C:\\\\a"), 4, PathStyle::Windows),
            DV_PATH("\\\\?\\C:\\a"));
  // The start index of the first call keeps its first four characters as they are; the final true
  // here also reads "/" as a separator, so the mixed run "/\" collapses to its first character.
  EXPECT_EQ(CollapseSeparators(DV_PATH("C:/\\a//b"), 0, PathStyle::Windows, true),
            DV_PATH("C:/a/b"));
}

TEST(PathText, TypedWindowsNamesAreTrimmedAndDeviceNamesFound) {
  // Trailing dots and spaces are trimmed from the end only, so " lead" keeps its space and "..."
  // trims to nothing.
  const Case plain[] = {
      {P("Sales."), P("Sales")},
      {P("Sales "), P("Sales")},
      {P("Sales. . "), P("Sales")},
      {P("v1.2"), P("v1.2")},
      {P(".hidden"), P(".hidden")},
      {P(" lead"), P(" lead")},
      {P("..."), P("")},
      {P(""), P("")},
      {P("資料 2024 。"), P("資料 2024 。")},  // an ideographic full stop is no dot
  };
  for (const auto& c : plain) EXPECT_EQ(WindowsPlainName(c.in), c.want) << ToUtf8(c.in);

  // Matches ignore case, and a name still counts when an extension or trailing spaces follow it;
  // COM and LPT need a single digit from 1 to 9, so COM0 and COM10 are not reserved.
  const std::pair<PathText, bool> devices[] = {
      {P("CON"), true},
      {P("con"), true},
      {P("Con.txt"), true},
      {P("nul.tar.gz"), true},
      {P("NUL .txt"), true},
      {P("aux "), true},
      {P("PRN"), true},
      {P("COM1"), true},
      {P("com9"), true},
      {P("LPT3.log"), true},
      {P("CONIN$"), true},
      {P("conout$"), true},
      {P("COM0"), false},
      {P("COM10"), false},
      {P("LPT"), false},
      {P("CONSOLE"), false},
      {P("CON1"), false},
      {P("XCON"), false},
      {P(".con"), false},
      {P("Sales"), false},
      {P(""), false},
#ifdef _WIN32
      // The superscript digits that the system takes for 1, 2 and 3 (one code unit
      // each only where path texts are UTF-16).
      {P("COM\u00B9"), true},
      {P("lpt\u00B3.txt"), true},
#endif
  };
  for (const auto& [name, reserved] : devices) {
    EXPECT_EQ(IsReservedDeviceName(name), reserved) << ToUtf8(name);
  }
}

// 70000 does not fit in 16 bits: a length held in 16 bits would wrap to 70000 − 65536 = 4464, and
// these results would come out cut short.
TEST(PathText, FunctionsTakeTextsBeyondSixteenBitLengths) {
  PathText longer(70000, PathChar('a'));
  PathText text = P("C:\\") + longer + P("\\b");
  EXPECT_EQ(ParentPath(text, PathStyle::Windows), P("C:\\") + longer);
  EXPECT_EQ(StripRoot(text, PathStyle::Windows), longer + P("\\b"));
  EXPECT_EQ(FirstPart(longer + P("\\b"), PathStyle::Windows), longer);
}

}  // namespace
}  // namespace delver
