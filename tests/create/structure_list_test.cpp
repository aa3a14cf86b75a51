#include "create/structure_list.h"

#include <gtest/gtest.h>

#include "text/quote.h"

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

TEST(StructureList, AListWrittenOnEitherSystemIsReadAlikeOnBoth) {
  using V = std::vector<std::string>;
  // Plain lines split at "/" and "\" both; a comment is skipped; a quoted line is exact,
  // so on POSIX it is how a name holding a backslash is given.
  const std::string list = "# from Windows\r\nReports\\Jan\r\nReports/Feb\r\n.\\x\\\r\n";
  EXPECT_EQ(Read(list, ListFormat::kLines), (V{"Reports", "Reports/Jan", "Reports/Feb", "x"}));
  EXPECT_EQ(Read(list, ListFormat::kLines, PathStyle::Windows),
            (V{"Reports", "Reports/Jan", "Reports/Feb", "x"}));
  EXPECT_EQ(Read("\"back\\\\slash\"\n\"#not a comment\"\n", ListFormat::kLines),
            (V{"back\\slash", "#not a comment"}));
  // --from0 stays exact: a backslash is part of a name on POSIX.
  EXPECT_EQ(Read("a\\b\0"s, ListFormat::kNul), (V{"a\\b"}));
  // An outline's comments and quoted lines may be indented like any line.
  EXPECT_EQ(Read("# \xE3\x83\x86\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAC\n"
                 "Project\n\t# a note\n\t\" spaced \"\n\t\t\"#hash\"\n",
                 ListFormat::kOutline),
            (V{"Project", "Project/ spaced ", "Project/ spaced /#hash"}));
}

#ifndef _WIN32
// Names a Windows folder cannot have; the Windows build's round trip is tried under Wine.
TEST(StructureList, WhatTheLineFormatWritesIsReadBackExactly) {
  // Names a plain line cannot carry, each written as --list writes it.
  const std::string names[] = {
      "back\\slash",
      "caf\xE9",
      "two\nlines",
      " lead",
      "trail ",
      "#hash",
      "\"quoted\"",
      "\xEF\xBB\xBF"
      "bom",
      "\xE2\x80\xAEgpj.exe",
      "\x1B[2J",
      "tab\there",
      "plain",
      "\xE3\x83\x86",
  };
  for (const std::string& name : names) {
    const std::string line = text::QuoteLine(name);
    EXPECT_EQ(Read(line + "\n", ListFormat::kLines), std::vector<std::string>{name}) << line;
    // What needs no quotes is written plainly; what is quoted shows no control byte.
    EXPECT_EQ(line == name, name == "plain" || name == "\xE3\x83\x86") << line;
    for (const char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
  }
  // Inside a path, a name that starts or ends with a blank is quoted too.
  EXPECT_EQ(text::QuoteLine("a /b"), "\"a /b\"");
  EXPECT_EQ(Read(text::QuoteLine("a /b") + "\n", ListFormat::kLines),
            (std::vector<std::string>{"a ", "a /b"}));
}
#endif

TEST(StructureList, NamesTheDestinationCannotTellApartAreRefusedWithBothLines) {
  const ListReading windows =
      ReadFolderList("Docs\nx\ndocs/a\n", ListFormat::kLines, PathStyle::Windows);
  ASSERT_EQ(windows.errors.size(), 1u);
  EXPECT_EQ(windows.errors[0].kind, ListError::kCaseTwin);
  EXPECT_EQ(windows.errors[0].line, 3u);
  EXPECT_EQ(windows.errors[0].other_line, 1u);
  // The same name twice is one folder; on POSIX only a folding destination refuses.
  EXPECT_TRUE(ReadFolderList("Docs\nDocs/a\n", ListFormat::kLines, PathStyle::Windows).ok());
  EXPECT_TRUE(ReadFolderList("Docs\ndocs\n", ListFormat::kLines, PathStyle::Posix).ok());
  text::TextSource source("\xC3\x84rger\n\xC3\xA4rger\n");
  ListOptions folding;
  folding.style = PathStyle::Posix;
  folding.fold_case = true;
  const ListReading posix = ReadFolderList(source, folding);
  ASSERT_EQ(posix.errors.size(), 1u);
  EXPECT_EQ(posix.errors[0].kind, ListError::kCaseTwin);
  EXPECT_EQ(posix.errors[0].other_line, 1u);
}

TEST(StructureList, AnEndlessOrHugeListIsRefusedWhereItPassesItsBound) {
  ListOptions options;
  options.limits = {64, 10};
  const std::string long_line = "ok\n" + std::string(65, 'x') + "\nnever\n";
  text::TextSource too_long(long_line);
  const ListReading a = ReadFolderList(too_long, options);
  ASSERT_EQ(a.errors.size(), 1u);
  EXPECT_EQ(a.errors[0].kind, ListError::kLineTooLong);
  EXPECT_EQ(a.errors[0].line, 2u);
  std::string many;
  for (int i = 0; i < 11; ++i) many += "a\n";
  text::TextSource too_many(many);
  const ListReading b = ReadFolderList(too_many, options);
  ASSERT_EQ(b.errors.size(), 1u);
  EXPECT_EQ(b.errors[0].kind, ListError::kTooManyLines);
  EXPECT_EQ(b.errors[0].line, 11u);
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
      {"\"a\"b\"\n", L, X, ListError::kAfterQuote, 1},
      {"\"a\\qb\"\n", L, X, ListError::kBadEscape, 1},
      {"\"a\\000\"\n", L, X, ListError::kBadEscape, 1},
      {"\"a\\\"\n", L, X, ListError::kOpenQuote, 1},
      {"C:\\Work\\Sales\n", L, X, ListError::kAbsolute, 1},
      {"ok\nC:\n", L, X, ListError::kAbsolute, 2},
      {"D:/x\n", L, X, ListError::kAbsolute, 1},
      {"\\\\srv\\share\\x\n", L, X, ListError::kAbsolute, 1},
      {"\\x\n", L, X, ListError::kAbsolute, 1},
      {"\"a\0b\"\n"s, L, X, ListError::kControl, 1},  // quoted lines are exact, but no NUL
      {"a /b\n", L, X, ListError::kBlankName, 1},

      {"a/ b\n", L, X, ListError::kBlankName, 1},
      {"root\n\ta\\ b\n", O, X, ListError::kBlankName, 2},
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
