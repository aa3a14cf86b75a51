#include "ui/natural_less.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace delver::ui {
namespace {

#define P(s) PathText(DV_PATH(s))

TEST(NaturalLess, OrdersNamesAsTheyAreRead) {
  // Each pair in order: the first comes before the second, and not the other way.
  const std::pair<PathText, PathText> rows[] = {
      {P("c9"), P("c10")},
      {P("x2y"), P("x10y")},
      {P("A"), P("b")},
      {P("a"), P("B")},
      // Capitals count as small letters, which come after the underscore.
      {P("_x"), P("Ax")},
      // Equal but for letter case or leading zeros: the code units decide.
      {P("A"), P("a")},
      {P("c01"), P("c1")},
      {P("c1"), P("c01a")},
      {P(""), P("a")},
      {P("abc"), P("abcd")},
      {P("1"), P("a")},
      // Numbers longer than any integer type.
      {P("v99999999999999999999"), P("v100000000000000000000")},
      // Full-width digits and letters, as a Japanese keyboard types them.
      {P("第２章"), P("第１０章")},
      {P("第2章"), P("第１０章")},
      {P("Ａ"), P("ｂ")},
      {P("дом"), P("Ящик")},
      {P("Émile"), P("émile")},
      // By code point, also beyond 16 bits (a surrogate pair in UTF-16).
      {P("ｚ"), P("𠀀")},
  };
  for (const auto& [first, second] : rows) {
    EXPECT_TRUE(NaturalLess(first, second)) << ToUtf8(first) << " < " << ToUtf8(second);
    EXPECT_FALSE(NaturalLess(second, first)) << ToUtf8(second) << " < " << ToUtf8(first);
    EXPECT_FALSE(NaturalLess(first, first)) << ToUtf8(first);
  }
}

TEST(NaturalLess, SortsAFolderListing) {
  std::vector<PathText> names{P("c10"), P("B"), P("c9"), P("a"), P("c1"), P("a10b"), P("a9b")};
  std::sort(names.begin(), names.end(),
            [](const PathText& x, const PathText& y) { return NaturalLess(x, y); });
  EXPECT_EQ(names, (std::vector<PathText>{P("a"), P("a9b"), P("a10b"), P("B"), P("c1"), P("c9"),
                                          P("c10")}));
}

#ifndef _WIN32
TEST(NaturalLess, InvalidUtf8CountsAsItsBytes) {
  EXPECT_TRUE(NaturalLess("a\xff", "b"));
  EXPECT_TRUE(NaturalLess("b", "b\xff"));
  EXPECT_TRUE(NaturalLess("\xe3\x81", "\xe3\x81\x82"));  // a cut sequence, then a whole one
  EXPECT_FALSE(NaturalLess("\xff", "\xff"));
}
#endif

}  // namespace
}  // namespace delver::ui
