#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyrix {
namespace {

// Each row of the table of well-formed byte sequences at both ends of its
// ranges, and the bytes just outside them.
TEST(Utf8, SequencesAreWellFormedOnlyWithinTheirRanges) {
  struct Case {
    std::string bytes;
    std::size_t length;  // of the sequence at the start; 0: none
  } cases[] = {
      {std::string(1, '\0'), 1},
      {"\x7f", 1},
      {"\x80", 0},
      {"\xbf", 0},
      {"\xc0\x80", 0},
      {"\xc1\xbf", 0},
      {"\xc2\x80", 2},
      {"\xdf\xbf", 2},
      {"\xc2\x7f", 0},
      {"\xc2\xc0", 0},
      {"\xe0\x9f\xbf", 0},
      {"\xe0\xa0\x80", 3},
      {"\xe0\xbf\xbf", 3},
      {"\xe1\x80\x80", 3},
      {"\xec\xbf\xbf", 3},
      {"\xed\x80\x80", 3},
      {"\xed\x9f\xbf", 3},
      {"\xed\xa0\x80", 0},
      {"\xed\xbf\xbf", 0},
      {"\xee\x80\x80", 3},
      {"\xef\xbf\xbf", 3},
      {"\xe1\x80\x7f", 0},
      {"\xe1\x80\xc0", 0},
      {"\xf0\x8f\xbf\xbf", 0},
      {"\xf0\x90\x80\x80", 4},
      {"\xf0\xbf\xbf\xbf", 4},
      {"\xf1\x80\x80\x80", 4},
      {"\xf3\xbf\xbf\xbf", 4},
      {"\xf4\x80\x80\x80", 4},
      {"\xf4\x8f\xbf\xbf", 4},
      {"\xf4\x90\x80\x80", 0},
      {"\xf1\x80\x80\x7f", 0},
      {"\xf5\x80\x80\x80", 0},
      {"\xff", 0},
      {"\xe2\x82", 0},
      {"\xf0\x9f\x98", 0},
      {"\xc3", 0},
      // Only the sequence at the start counts.
      {"\xc3\xa9\x80", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8SequenceAt(c.bytes, 0), c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, TextIsUtf8WhenEverySequenceIs) {
  EXPECT_TRUE(isUtf8(""));
  EXPECT_TRUE(isUtf8("/srv/bbs/caf\xc3\xa9/\xe2\x82\xac\xf0\x9f\x98\x80"));
  EXPECT_FALSE(isUtf8("/srv/bbs/caf\xc3\xa9/\xe2\x82"));
  EXPECT_FALSE(isUtf8("\x82/srv"));
}

}  // namespace
}  // namespace tallyrix
