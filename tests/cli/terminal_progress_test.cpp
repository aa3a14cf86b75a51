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
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FitToColumns(row.text, row.columns), row.want) << row.text << " " << row.columns;
  }
}

}  // namespace
}  // namespace delver::cli
