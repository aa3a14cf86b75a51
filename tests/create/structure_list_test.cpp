#include "create/structure_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace delver {
namespace {

using namespace std::string_literals;

// The folders read, as "/"-joined UTF-8 paths in the order they would be made.
std::vector<std::string> Read(std::string_view text, ListFormat format,
                              PathStyle style = PathStyle::Posix) {
  const ListReading r = ReadFolderList(text, format, style);
  EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors[0].entry);
  std::vector<std::string> out;
  for (const PathText& p : r.folders.Paths(PathStyle::Posix)) out.push_back(ToUtf8(p));
  return out;
}

TEST(StructureList, EachFolderOnceParentsFirstInTheOrderFirstNamed) {
  using V = std::vector<std::string>;
  // Lines: CRLF, a byte-order mark, "./", a trailing separator, blank lines, a line of
  // "." (find's first line), parents a path implies, and a quoted line that keeps its
  // blanks and quote.
  EXPECT_EQ(Read("\xEF\xBB\xBF"
                 ".\r\n./a/b/\r\n\r\nc\r\na/d\r\na/b\r\n\"e \\\"q\\\" \"\n",
                 ListFormat::kLines),
            (V{"a", "a/b", "c", "a/d", "e \"q\" "}));
  // NUL-ended entries are exact: blanks and a newline are part of the name on POSIX.
  EXPECT_EQ(Read("x \0x /two\nlines\0\0"s, ListFormat::kNul), (V{"x ", "x /two\nlines"}));
  // An outline: each line below the last line indented less, in spaces or in tabs.
  EXPECT_EQ(Read("Project\n  src\n    main\n  docs/api\nOther\n   deep\n", ListFormat::kOutline),
            (V{"Project", "Project/src", "Project/src/main", "Project/docs", "Project/docs/api",
               "Other", "Other/deep"}));
  EXPECT_EQ(Read("a\n\tb\n\t\tc\n\td\n", ListFormat::kOutline), (V{"a", "a/b", "a/b/c", "a/d"}));
}

TEST(StructureList, WindowsReadsEitherSeparatorAndOneFolderWhateverItsCase) {
  using V = std::vector<std::string>;
  EXPECT_EQ(
      Read("Sales/Reports\nsales\\REPORTS\\Jan\n.\\x\n", ListFormat::kLines, PathStyle::Windows),
      (V{"Sales", "Sales/Reports", "Sales/Reports/Jan", "x"}));
  // On POSIX a backslash is part of a name, and letter case makes another folder.
  EXPECT_EQ(Read("a\\b\nA\n", ListFormat::kLines), (V{"a\\b", "A"}));
}

TEST(StructureList, EveryWrongEntryIsToldWithItsLineAndNothingIsTaken) {
  struct Row {
    std::string text;
    ListFormat format;
    PathStyle style;
    ListError::Kind kind;
    std::uint64_t line;
  };
  const auto L = ListFormat::kLines;
  const auto N = ListFormat::kNul;
  const auto O = ListFormat::kOutline;
  const auto X = PathStyle::Posix;
  const auto W = PathStyle::Windows;
  const Row rows[] = {
      {"ok\n/etc/x\n", L, X, ListError::kAbsolute, 2},
      {"ok\n\\\\srv\\share\\x\n", L, W, ListError::kAbsolute, 2},
      {"C:\\x\n", L, W, ListError::kAbsolute, 1},
      {"a/../../x\n", L, X, ListError::kParent, 1},
      {"..\0"s, N, X, ListError::kParent, 1},
      {"a/./b\n", L, X, ListError::kDot, 1},
      {"a//b\n", L, X, ListError::kEmptyName, 1},
      {"a\tb\n", L, X, ListError::kControl, 1},
      {"a\x1b[2J\n", L, X, ListError::kControl, 1},
      {"a\rb\n", L, X, ListError::kControl, 1},
      {"a\x01\0"s, N, W, ListError::kControl, 1},
      {"ok\nname \n", L, X, ListError::kTrailingBlank, 2},
      {"root\n  child\t\n", O, X, ListError::kTrailingBlank, 2},
      {" indented\n", L, X, ListError::kLeadingBlank, 1},
      {"\"open\n", L, X, ListError::kOpenQuote, 1},
      {"\"a\"b\n", L, X, ListError::kOpenQuote, 1},
      {"a\n\tb\n  c\n", O, X, ListError::kMixedIndent, 3},
      {"a\n \tb\n", O, X, ListError::kMixedIndent, 2},
      {"ok\ncaf\xe9\n", L, W, ListError::kNotUtf8, 2},
      {"docs/con\n", L, W, ListError::kReservedName, 1},
      {"COM1.txt\n", L, W, ListError::kReservedName, 1},
      {"name.\n", L, W, ListError::kDotOrBlankEnd, 1},
      {"x/\"name \"\n", L, W, ListError::kBadCharacter, 1},
      {"\"name \"\n", L, W, ListError::kDotOrBlankEnd, 1},
      {"a:b\n", L, W, ListError::kAbsolute, 1},  // drive A:, relative
      {"x/a:b\n", L, W, ListError::kBadCharacter, 1},
      {"what?\n", L, W, ListError::kBadCharacter, 1},
      {std::string(256, 'n') + "\n", L, X, ListError::kTooLong, 1},
  };
  for (const Row& row : rows) {
    const ListReading r = ReadFolderList(row.text, row.format, row.style);
    ASSERT_EQ(r.errors.size(), 1u) << row.text;
    EXPECT_EQ(r.errors[0].kind, row.kind) << row.text;
    EXPECT_EQ(r.errors[0].line, row.line) << row.text;
  }
  // What Windows refuses is a name like any other on POSIX.
  EXPECT_TRUE(ReadFolderList("con\nname.\na:b\n", ListFormat::kLines, PathStyle::Posix).ok());
}

TEST(StructureList, ErrorsBelowARefusedOutlineLineAreFoundTooAndTheirCountIsCapped) {
  const ListReading outline = ReadFolderList("../up\n\tfine\n\tbad//x\n", ListFormat::kOutline);
  ASSERT_EQ(outline.errors.size(), 2u);
  EXPECT_EQ(outline.errors[1].line, 3u);

  std::string many;
  for (int i = 0; i < 25; ++i) many += "/abs\n";
  const ListReading r = ReadFolderList(many, ListFormat::kLines);
  ASSERT_EQ(r.errors.size(), kShownErrors + 1);
  EXPECT_EQ(r.errors.back().kind, ListError::kTooManyErrors);
  EXPECT_EQ(r.errors.back().line, 5u);  // the count not shown
}

}  // namespace
}  // namespace delver
