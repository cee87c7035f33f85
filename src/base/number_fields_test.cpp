/*
 * Runs tables of values through formatPicture and compares whole strings, so padding, sign, commas
 * and the overflow mark are checked together. A mismatch does not stop the loop, and its message
 * names the value.
 */
#include "base/number_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tallyrix {
namespace {

struct Case {
  std::int64_t value;
  std::string expected;
};

// The minus sign uses up a column: -999 fits in five with one blank, while -1,000 needs six and
// goes behind "%".
TEST(FormatPicture, CountFieldOfFiveColumns) {
  const Case cases[] = {
      {0, "    0"},    {7, "    7"},       {999, "  999"},       {1000, "1,000"},
      {9999, "9,999"}, {10000, "%10,000"}, {32767, "%32,767"},   {-1, "   -1"},
      {-999, " -999"}, {-1000, "%-1,000"}, {-32768, "%-32,768"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatPicture("#,###", c.value), c.expected) << "value " << c.value;
  }
}

// Seven columns hold any count short of a day, even a negative one: -86,399 fills them exactly.
TEST(FormatPicture, ElapsedSecondsField) {
  const Case cases[] = {
      {0, "      0"},     {45, "     45"}, {1234, "  1,234"},
      {86399, " 86,399"}, {-3, "     -3"}, {-86399, "-86,399"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatPicture("###,###", c.value), c.expected) << "value " << c.value;
    // The first blank is literal text outside the field, so 45 is preceded by that blank and five
    // of padding.
    EXPECT_EQ(formatPicture(" ###,###  seconds elapsed time", c.value),
              " " + c.expected + "  seconds elapsed time")
        << "value " << c.value;
  }
}

// The lowest value's magnitude, 9223372036854775808, exceeds the signed range, so this row depends
// on the unsigned negation.
TEST(FormatPicture, BeyondSixteenBitsPrintsWholeBehindPercent) {
  const Case cases[] = {
      {32768, "%32,768"},
      {1234567, "%1,234,567"},
      {-123456, "%-123,456"},
      {std::numeric_limits<std::int64_t>::max(), "%9,223,372,036,854,775,807"},
      {std::numeric_limits<std::int64_t>::min(), "%-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatPicture("#,###", c.value), c.expected) << "value " << c.value;
  }
}

// In "x#y#" the field ends at the "y", so the second "#" stays as text.
TEST(FormatPicture, LiteralsAroundTheFieldAreCopied) {
  struct PictureCase {
    std::string picture;
    std::int64_t value;
    std::string expected;
  } cases[] = {
      {"a#,###b", 12, "a   12b"},
      {"a#,###b", 12345, "a%12,345b"},
      // A comma before the first "#" is literal; grouping is on wherever the
      // comma stands in the field.
      {",###,#", 1234, ",1,234"},
      {"##,###", 999, "   999"},
      {"####", 1234, "1234"},
      {"####", 12345, "%12345"},
      {"x#y#", 5, "x5y#"},
      {"none", 5, "none"},
  };
  for (const PictureCase& c : cases) {
    EXPECT_EQ(formatPicture(c.picture, c.value), c.expected)
        << "picture \"" << c.picture << "\" value " << c.value;
  }
}

}  // namespace
}  // namespace tallyrix
