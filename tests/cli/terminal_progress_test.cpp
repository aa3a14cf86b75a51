#include "cli/terminal_progress.h"

#include <gtest/gtest.h>

namespace delver::cli {
namespace {

TEST(FitToColumns, CutsInTheMiddleByColumnsAndShowsNoControlCharacter) {
  struct Row {
    std::string text;
    int columns;
    std::string want;
  };
  const Row rows[] = {
      {"short", 10, "short"},
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 7, "ab...ij"},
      {"abcdefghijk", 8, "ab...ijk"},  // the end, the folder's own name, gets more
      // Wide characters take two columns and are never split.
      {"作成作成作成", 12, "作成作成作成"},
      {"作成作成作成", 9, "作...作成"},
      {"作成作成作成", 8, "作...成"},
      {"a\nb\x1b[2Jc", 20, "a?b?[2Jc"},
      {"bad \xff byte", 20, "bad ? byte"},
      {"abcdef", 2, ".."},
      // Pictographs a terminal draws two wide, and characters whose width is uncertain
      // (ambiguous width), count two; what has no width of its own is shown by its code.
      {"\u26a1\u231a\u2b50", 6, "\u26a1\u231a\u2b50"},
      {"\u26a1\u231a\u2b50", 5, "...\u2b50"},
      {"\u0430\u0431\u0432", 5, "...\u0432"},
      {"a\u200bb\u2060c", 20, "a\\u200bb\\u2060c"},
      {"e\u0301\u200d", 20, "e\\u0301\\u200d"},
      {"x\u200by", 6, "x...y"},  // an escape is never cut in two
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FitToColumns(row.text, row.columns), row.want) << row.text << " " << row.columns;
  }
}

}  // namespace
}  // namespace delver::cli
