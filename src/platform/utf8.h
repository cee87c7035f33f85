#pragma once

#include <cstddef>
#include <string_view>

namespace tallyrix {

// The length of the well-formed UTF-8 sequence that starts at `text[at]`
// (`at` < size), or 0 when the bytes there are none: a continuation byte
// without its lead, a lead that no sequence has (C0, C1, F5 to FF), an
// overlong form, a UTF-16 surrogate (U+D800 to U+DFFF), a code point above
// U+10FFFF or a sequence cut short.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at);

// True when all of `text` is well-formed UTF-8.
bool isUtf8(std::string_view text);

}  // namespace tallyrix
