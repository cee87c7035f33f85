/*
 * Checks the version texts made from the build's own numbers, then the functions behind them with
 * other numbers. The first test has to change along with the project version.
 */
#include "base/version.h"

#include <gtest/gtest.h>

namespace tallyrix {
namespace {

TEST(VersionTest, TheBuildsVersionGivesTheTextsEveryOutputWrites) {
  EXPECT_EQ(kVersionNumber, "1.9c");
  EXPECT_EQ(kVersionText, "v1.9c\xe1");
}

TEST(VersionTest, ThePatchLevelIsALetterAndTheBetaSignIsOptional) {
  struct Case {
    unsigned major, minor, patch;
    bool beta;
    std::string_view number, text;
  };
  // Patch 0 writes no letter and 26 gives 'z', the last one allowed.
  const Case cases[] = {
      {1, 9, 3, true, "1.9c", "v1.9c\xe1"}, {1, 9, 0, false, "1.9", "v1.9"},
      {1, 9, 1, false, "1.9a", "v1.9a"},    {2, 10, 26, true, "2.10z", "v2.10z\xe1"},
      {0, 0, 0, true, "0.0", "v0.0\xe1"},   {123, 45, 2, false, "123.45b", "v123.45b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(version_detail::number(c.major, c.minor, c.patch).view(), c.number) << c.number;
    EXPECT_EQ(version_detail::dosText(c.major, c.minor, c.patch, c.beta).view(), c.text)
        << c.number;
  }
}

}  // namespace
}  // namespace tallyrix
