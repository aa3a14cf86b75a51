#include "cli/terminal_text.h"

#include <gtest/gtest.h>

namespace delver::cli {
namespace {

// Whether `text` is valid UTF-8 (shortest forms, no surrogates) that holds no control
// character: no C0, DEL or C1, and no bidirectional control.
bool SafeForATerminal(std::string_view text) {
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const int more = c < 0x80         ? 0
                     : (c >> 5) == 6  ? 1
                     : (c >> 4) == 14 ? 2
                     : (c >> 3) == 30 ? 3
                                      : -1;
    if (more < 0 || i + static_cast<size_t>(more) >= text.size()) return false;
    char32_t code = more == 0 ? c : c & (0x3fu >> more);
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    if (code < kLeast[more] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) return false;
    // The bidirectional controls, which reorder what is shown.
    if (code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
        (code >= 0x2066 && code <= 0x2069)) {
      return false;
    }
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

TEST(TerminalText, PosixNamesHaveControlsInvalidBytesAndBackslashesEscaped) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},
      {"/srv/Work/Sales Reports", "/srv/Work/Sales Reports"},
      {"/srv/資料 2024/📁", "/srv/資料 2024/📁"},
      {"\x1b[2J\x1b[H", "\\e[2J\\e[H"},  // would clear the screen
      {"two\nlines", "two\\nlines"},
      {"\a\b\t\v\f\r", "\\a\\b\\t\\v\\f\\r"},
      {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
      {"a\\b", "a\\\\b"},
      {"\\x41", "\\\\x41"},  // a name that looks like an escape stays told apart
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},                           // C1 CSI, which some terminals obey
      {"\xc2\xa0|\xc2\xbf", "\xc2\xa0|\xc2\xbf"},  // the first printable ones above C1
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xe8\xb3/x", "\\xe8\\xb3/x"},                // a cut-off character
      {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"Latin-1 caf\xe9", "Latin-1 caf\\xe9"},
      // Bidirectional controls would show "exe.txt" for "txt.exe", or reorder the
      // reason after a name; their neighbours are ordinary characters.
      {"a\u202etxt.exe", "a\\u202etxt.exe"},
      {"\u202a\u202b\u202c\u202d", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u200e\u200f\u061c", "\\u200e\\u200f\\u061c"},
      {"\u2010\u202f\u2065\u206a", "\u2010\u202f\u2065\u206a"},
  };
  for (const auto& [in, want] : rows) {
    const std::string got = EscapeForTerminal(std::string_view(in));
    EXPECT_EQ(got, want) << "for " << ::testing::PrintToString(in);
    EXPECT_TRUE(SafeForATerminal(got)) << ::testing::PrintToString(got);
  }
}

TEST(TerminalText, WindowsNamesKeepTheSeparatorAndEscapeUnpairedSurrogates) {
  const std::pair<std::u16string, std::string> rows[] = {
      {u"C:\\Work\\資料 2024", "C:\\Work\\資料 2024"},
      {u"\\\\srv\\share\\a b", "\\\\srv\\share\\a b"},
      {u"D:\\\x1b[2J\n", "D:\\\\e[2J\\n"},
      {u"\x7f\x9b\xa0", "\\x7f\\xc2\\x9b\xc2\xa0"},
      {u"C:\\\u202eexe.txt", "C:\\\\u202eexe.txt"},
      {u"\xd83d\xdcc1", "📁"},
      {u"a\xd83d", "a\\ud83d"},  // a high surrogate at the end
      {u"\xdcc1\xd83d"
       "b",
       "\\udcc1\\ud83db"},  // the pair's halves the wrong way round
  };
  for (const auto& [in, want] : rows) {
    const std::string got = EscapeForTerminal(std::u16string_view(in));
    EXPECT_EQ(got, want) << "for " << ::testing::PrintToString(want);
    EXPECT_TRUE(SafeForATerminal(got)) << ::testing::PrintToString(got);
  }
}

TEST(TerminalText, EveryByteAndEveryUnitAloneComesOutSafe) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_TRUE(SafeForATerminal(EscapeForTerminal(std::string_view(&c, 1)))) << b;
  }
  for (char32_t u = 0; u < 0x10000; ++u) {
    const char16_t c = static_cast<char16_t>(u);
    const std::string got = EscapeForTerminal(std::u16string_view(&c, 1));
    if (!SafeForATerminal(got)) {
      ADD_FAILURE() << "unit " << static_cast<unsigned>(u) << " gives "
                    << ::testing::PrintToString(got);
      break;
    }
  }
}

}  // namespace
}  // namespace delver::cli
