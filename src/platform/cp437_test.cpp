/*
 * Checks cp437ToUtf8 first on sample bytes whose glyphs are known, then on all 256 bytes for the
 * shape of their UTF-8 and for repeated glyphs.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tallyrix {
namespace {

TEST(Cp437, ShowsTheGlyphsOfTheBoxAndMarkBytes) {
  struct Case {
    unsigned char byte;
    std::string_view glyph;
  } cases[] = {
      {0xB3, "│"}, {0xBA, "║"}, {0xCD, "═"},        {0xD5, "╒"}, {0xB8, "╕"}, {0xD4, "╘"},
      {0xBE, "╛"}, {0xFE, "■"}, {0xE8, "Φ"},        {0xE1, "ß"}, {0xC4, "─"}, {0xD6, "╓"},
      {0xB7, "╖"}, {0xD3, "╙"}, {0xBD, "╜"},        {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"},
      {0xDB, "█"}, {0xFB, "√"}, {0x01, "☺"},        {0x07, "•"}, {0x1A, "→"}, {0x1F, "▼"},
      {0x7F, "⌂"}, {0x00, " "}, {0xFF, "\xc2\xa0"}, {'A', "A"},  {'~', "~"},  {' ', " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437ToUtf8(c.byte), c.glyph) << "byte 0x" << std::hex << int{c.byte};
  }
}

TEST(Cp437, EveryByteIsOneUtf8CodePointAndOnlyTheBlanksRepeat) {
  std::set<std::string_view> seen;
  for (int b = 0; b < 256; ++b) {
    std::string_view g = cp437ToUtf8(static_cast<unsigned char>(b));
    ASSERT_FALSE(g.empty()) << b;
    const auto lead = static_cast<unsigned char>(g[0]);
    // The lead byte tells how long the glyph must be: 0xE2, which starts the box-drawing glyphs,
    // asks for 3 bytes. A continuation byte in front gives 0, which no glyph can match, as empty
    // ones have already failed.
    const std::size_t expected = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    EXPECT_EQ(g.size(), expected) << "byte " << b;
    for (std::size_t i = 1; i < g.size(); ++i) {
      EXPECT_EQ(static_cast<unsigned char>(g[i]) & 0xC0, 0x80) << "byte " << b;
    }
    // Byte 0 shows the same blank as 0x20, so it is kept out of the set.
    if (b != 0) {
      EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " repeats a glyph";
    }
  }
}

}  // namespace
}  // namespace tallyrix
