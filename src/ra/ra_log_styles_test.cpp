/*
 * Checks which styles claim a line and how a style is found by name. Lines are built by placing
 * texts at exact columns, and recognisers() turns the matches into one string, so a line claimed
 * by neither or both styles is tested the same way.
 */
#include "ra/ra_log_styles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tallyrix {
namespace {

// `text` at 1-based `column`, after dots.
std::string at(std::size_t column, const std::string& text) {
  // The column must be at least 1, since 0 would wrap the unsigned subtraction. Calls can be
  // chained, the next column counting from the end so far: at(5, "-") + at(14, "RA") puts "RA" at
  // 5 + 14 = 19, and a further at(8, "RA") puts it at 20 + 8 = 28.
  return std::string(column - 1, '.') + text;
}

// The names of the styles whose signs the line has, in table order.
std::string recognisers(const std::string& line) {
  std::string names;
  for (const RaLogStyle* style : raLogStyles()) {
    if (!style->recognises(line)) continue;
    if (!names.empty()) names += ' ';
    names += style->name;
  }
  return names;
}

TEST(RaLogStyles, EachStyleKnowsItsLinesByItsSigns) {
  const struct Case {
    std::string line;
    std::string styles;
  } cases[] = {
      {at(13, "RemoteAccess v2.02"), "Compact"},
      {at(13, "RemoteAccesS v2.02"), ""},
      {at(13, "RemoteAcces"), ""},
      {at(28, "RA"), "Compact"},
      {at(28, "FD"), "Compact"},
      {at(28, "R"), ""},
      {at(27, "RA"), ""},
      {at(29, "FD"), ""},
      // Both texts of the dated sign, or neither counts.
      {at(5, "-") + at(14, "RA"), "Expanded"},
      {at(5, "-") + at(14, "Ra"), ""},
      {at(5, "-") + at(13, "."), ""},
      {at(19, "RA01"), ""},
      {at(24, "RAUSER;"), "Expanded"},
      {at(24, "RAUSER"), ""},
      {at(19, "RAMSG"), "Expanded"},
      {at(19, "RAMS"), ""},
      {at(5, "-") + at(14, "RA") + at(8, "RA"), "Compact Expanded"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(recognisers(c.line), c.styles) << c.line;
}

TEST(RaLogStyles, AStyleIsFoundByItsName) {
  EXPECT_EQ(&raLogStyleNamed("Compact"), &kCompactStyle);
  EXPECT_EQ(&raLogStyleNamed("Expanded"), &kExpandedStyle);
  EXPECT_THROW(raLogStyleNamed("compact"), std::logic_error);
  EXPECT_THROW(raLogStyleNamed(""), std::logic_error);
}

}  // namespace
}  // namespace tallyrix
