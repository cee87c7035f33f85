#pragma once

#include <string_view>

namespace tallyrix {

// The glyph that a code-page-437 byte shows on a PC text screen, as UTF-8.
// Control bytes have their screen glyphs (0x01 is U+263A, 0x1A is U+2192);
// 0x00 is a blank and 0xFF the no-break space.
std::string_view cp437ToUtf8(unsigned char byte);

}  // namespace tallyrix
