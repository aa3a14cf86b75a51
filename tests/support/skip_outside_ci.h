// A test that needs a tool this machine lacks skips itself on a developer's machine and
// fails where CI runs it (CI=true): the test command installs every tool the tests need,
// so a tool missing there is a fault to see, never a pass unseen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace delver::testing {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace delver::testing

// Ends the test: skipped, or in CI failed, with `why` in either case.
#define DELVER_SKIP_OUTSIDE_CI(why)                                   \
  do {                                                                \
    if (::delver::testing::InCi()) {                                  \
      FAIL() << why << " (CI installs it: bash tools/setup.sh test)"; \
    }                                                                 \
    GTEST_SKIP() << why;                                              \
  } while (false)
