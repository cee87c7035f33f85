#pragma once

#include <string>

#include "platform/screen.h"

namespace tallyrix {

// The SGR sequence that puts the terminal's colours and attributes back to
// its own.
inline constexpr char kAnsiReset[] = "\x1b[0m";

// The screen as UTF-8 text: each row's glyphs with trailing blanks trimmed,
// ended by "\n"; the empty rows at the bottom are left out.
std::string renderPlain(const Screen& screen);

// ANSI sequences that draw the rows of `next` differing from `previous`
// (every row when `previous` is null): each row is positioned at its column
// 1 and written whole, with an SGR sequence wherever the colours change, and
// a drawing that wrote anything ends with an SGR reset. The cursor is left
// where the last row ended.
// Without `colour` no SGR sequence is written at all.
std::string renderAnsi(const Screen& next, const Screen* previous, bool colour = true);

// Appends the sequence that moves the cursor to `row` and `column`, both
// 1-based.
void appendCursorTo(std::string& out, int row, int column);

}  // namespace tallyrix
