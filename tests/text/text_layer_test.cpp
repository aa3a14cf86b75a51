#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/case_fold.h"
#include "text/line_reader.h"
#include "text/split.h"
#include "text/utf8.h"

namespace delver::text {
namespace {

TEST(Utf8, TakesShortestFormsOnly) {
  struct Row {
    std::string bytes;
    std::size_t length;  // of the sequence at the start, 0 when invalid
  };
  const Row rows[] = {
      {"a", 1},
      {"\xC3\xA9", 2},          // é
      {"\xE3\x83\x86", 3},      // テ
      {"\xF0\x9F\x98\x80", 4},  // U+1F600
      {"\xC0\xAF", 0},          // an overlong "/"
      {"\xE0\x80\xAF", 0},      // another
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xE9", 0},              // Latin-1 é
      {"\xE3\x83", 0},          // cut short
      {"\x80", 0},              // a lone continuation byte
      {"", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Utf8Length(row.bytes), row.length) << testing::PrintToString(row.bytes);
    EXPECT_EQ(IsUtf8(row.bytes), row.length == row.bytes.size())
        << testing::PrintToString(row.bytes);
  }
  // An invalid byte is a value of its own, never the character of the same number.
  std::size_t n = 0;
  EXPECT_EQ(DecodeUtf8("\xE9", 0, n), kInvalidByte + 0xE9);
  EXPECT_EQ(DecodeUtf8("\xC3\xA9", 0, n), U'é');
  EXPECT_EQ(n, 2u);
  std::string round;
  for (const char32_t c : {U'a', U'é', U'テ', U'\U0001F600'}) AppendUtf8(round, c);
  EXPECT_EQ(round, "a\xC3\xA9\xE3\x83\x86\xF0\x9F\x98\x80");
}

TEST(Utf8, DecodesSurrogatePairsWholeAndUnpairedOnesAlone) {
  std::size_t n = 0;
  const std::u16string pair = u"\U0001F600";
  EXPECT_EQ(DecodeUtf16(pair, 0, n), U'\U0001F600');
  EXPECT_EQ(n, 2u);
  const std::u16string lone = {char16_t(0xD800), u'a'};
  EXPECT_EQ(DecodeUtf16(lone, 0, n), char32_t(0xD800));
  EXPECT_EQ(n, 1u);
}

// Gives its text a few bytes at a time, as a pipe may.
class Trickle final : public ByteSource {
 public:
  Trickle(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  std::size_t Read(char* buffer, std::size_t size, int& /*error*/) override {
    const std::size_t n = std::min({size, piece_, text_.size() - at_});
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// The same byte for ever, as /dev/zero or `yes` give.
class Endless final : public ByteSource {
 public:
  explicit Endless(std::string pattern) : pattern_(std::move(pattern)) {}
  std::size_t Read(char* buffer, std::size_t size, int& /*error*/) override {
    for (std::size_t i = 0; i < size; ++i) buffer[i] = pattern_[(at_ + i) % pattern_.size()];
    at_ += size;
    return size;
  }

 private:
  std::string pattern_;
  std::size_t at_ = 0;
};

std::vector<std::string> AllLines(ByteSource& source, LineEnd end, LineReader::Result& result,
                                  LineLimits limits = {}) {
  LineReader reader(source, end, limits);
  std::vector<std::string> lines;
  std::string_view line;
  while ((result = reader.Next(line)) == LineReader::Result::kLine) lines.emplace_back(line);
  return lines;
}

TEST(LineReader, ReadsEndingsAndMarkAsEitherSystemWritesThem) {
  struct Row {
    std::string text;
    LineEnd end;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"a\nb\n", LineEnd::kText, {"a", "b"}},
      {"a\r\nb", LineEnd::kText, {"a", "b"}},  // CRLF, no LF at the end
      {"\xEF\xBB\xBF"
       "a\n",
       LineEnd::kText,
       {"a"}},  // the mark before the first line
      {"a\n\xEF\xBB\xBF"
       "b\n",
       LineEnd::kText,
       {"a",
        "\xEF\xBB\xBF"
        "b"}},                                     // only there
      {"a\r\r\n\n", LineEnd::kText, {"a\r", ""}},  // one CR is the ending's
      {"", LineEnd::kText, {}},
      {std::string("a\0b\0", 4), LineEnd::kNul, {"a", "b"}},
      {std::string("\xEF\xBB\xBF"
                   "a\r\0",
                   6),
       LineEnd::kNul,
       {"\xEF\xBB\xBF"
        "a\r"}},  // exact
  };
  for (const Row& row : rows) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1} << 20}) {
      Trickle source(row.text, piece);
      LineReader::Result result{};
      EXPECT_EQ(AllLines(source, row.end, result), row.lines)
          << testing::PrintToString(row.text) << " in pieces of " << piece;
      EXPECT_EQ(result, LineReader::Result::kEnd);
    }
  }
}

TEST(LineReader, EndsAnEndlessInputAtItsLimitsWithTheLineNumber) {
  const LineLimits limits{16, 1000};
  struct Row {
    std::string pattern;
    LineEnd end;
    LineReader::Result result;
    std::uint64_t line;
  };
  const Row rows[] = {
      {std::string(1, '\0'), LineEnd::kText, LineReader::Result::kTooLong, 1},  // /dev/zero
      {std::string(1, '\0'), LineEnd::kNul, LineReader::Result::kTooMany, 1001},
      {"a\n", LineEnd::kText, LineReader::Result::kTooMany, 1001},  // yes a
  };
  for (const Row& row : rows) {
    Endless source(row.pattern);
    LineReader reader(source, row.end, limits);
    std::string_view line;
    LineReader::Result result{};
    while ((result = reader.Next(line)) == LineReader::Result::kLine) {
    }
    EXPECT_EQ(result, row.result) << testing::PrintToString(row.pattern);
    EXPECT_EQ(reader.number(), row.line) << testing::PrintToString(row.pattern);
  }
  // A line of exactly the limit is taken, CR or no CR; one byte more is not.
  for (const std::string& text : {std::string(16, 'x') + "\r\n", std::string(16, 'x')}) {
    TextSource source(text);
    LineReader::Result result{};
    EXPECT_EQ(AllLines(source, LineEnd::kText, result, limits).size(), 1u);
    EXPECT_EQ(result, LineReader::Result::kEnd);
  }
  const std::string text = "ok\n" + std::string(17, 'x') + "\n";
  TextSource longer(text);
  LineReader reader(longer, LineEnd::kText, limits);
  std::string_view line;
  EXPECT_EQ(reader.Next(line), LineReader::Result::kLine);
  EXPECT_EQ(reader.Next(line), LineReader::Result::kTooLong);
  EXPECT_EQ(reader.number(), 2u);
}

TEST(Split, CutsAtTheSeparatorsAsked) {
  struct Row {
    PathView text;
    Separators separators;
    bool keep_empty;
    std::vector<PathView> names;
  };
  const Row rows[] = {
      {DV_PATH("a/b\\c"), Separators::kEither, false, {DV_PATH("a"), DV_PATH("b"), DV_PATH("c")}},
      {DV_PATH("a/b\\c"), Separators::kSlash, false, {DV_PATH("a"), DV_PATH("b\\c")}},
      {DV_PATH("a//b/"),
       Separators::kSlash,
       true,
       {DV_PATH("a"), DV_PATH(""), DV_PATH("b"), DV_PATH("")}},
      {DV_PATH("//a//"), Separators::kSlash, false, {DV_PATH("a")}},
      {DV_PATH(""), Separators::kSlash, false, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SplitNames(row.text, row.separators, row.keep_empty), row.names)
        << testing::PrintToString(PathText(row.text));
  }
}

#ifdef _WIN32
// The one folding agrees with the system's own comparison of names, on every unit of the
// basic plane: a unit and its folded form are one name, and two units whose folded
// forms differ are two.
TEST(CaseFold, AgreesWithTheSystemsComparisonOfNames) {
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const PathText one(1, static_cast<wchar_t>(c));
    const PathText folded = FoldName(one);
    ASSERT_TRUE(SameName(one, folded, PathStyle::Windows)) << std::hex << c;
    for (const char32_t other : {c + 1, c + 0x20, c - 0x20, c + 0x50, c + 0x1C60}) {
      if (other == 0 || other >= 0x10000 || (other >= 0xD800 && other <= 0xDFFF)) continue;
      const PathText two(1, static_cast<wchar_t>(other));
      ASSERT_EQ(SameName(one, two, PathStyle::Windows), FoldName(two) == folded)
          << std::hex << c << " " << other;
    }
  }
}
#else
TEST(CaseFold, FoldsTheLettersOfEveryScriptItKnowsAndLeavesBytesAlone) {
  struct Row {
    std::string a, b;
    bool one;
  };
  const Row rows[] = {
      {"Docs", "docs", true},
      {"ÄRGER", "ärger", true},
      {"ΑΘΗΝΑ", "αθηνα", true},
      {"МОСКВА", "москва", true},
      {"ＡＢＣ", "ａｂｃ", true},
      {"テスト", "テスト", true},
      {"caf\xC9", "caf\xE9", false},  // Latin-1 bytes are not letters
      {"a", "b", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FoldName(row.a) == FoldName(row.b), row.one) << row.a << " " << row.b;
    EXPECT_EQ(SameName(row.a, row.b, PathStyle::Windows), row.one) << row.a << " " << row.b;
  }
}
#endif

}  // namespace
}  // namespace delver::text
