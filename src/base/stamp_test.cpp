/*
 * Pins the program's sign, version text included, to its exact bytes.
 */
#include "base/stamp.h"

#include <gtest/gtest.h>

namespace tallyrix {
namespace {

TEST(StampTest, TheSignNamesTheProgramAndItsVersion) {
  EXPECT_EQ(kStampSign, "Tallyrix v1.9c\xe1 processed this log");
}

}  // namespace
}  // namespace tallyrix
