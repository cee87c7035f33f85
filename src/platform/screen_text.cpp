/*
 * Turns a Screen into strings for a terminal: plain UTF-8 text, or cursor and colour sequences for
 * the rows that changed. Both renderers walk the cells by row and column and convert each glyph
 * with cp437ToUtf8. They keep no state between calls, so a caller that wants only the changes
 * passes in the screen it drew last.
 */
#include "platform/screen_text.h"

#include "platform/cp437.h"

namespace tallyrix {

namespace {

// The DOS palette numbers its first eight colours blue-green-red, ANSI
// red-green-blue: DOS 1 (blue) is ANSI 4, DOS 4 (red) is ANSI 1, and so on.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// n must not be negative. Digits are produced last first and appended in reverse; the do loop lets
// 0 yield "0".
void appendNumber(std::string& out, int n) {
  char digits[12];
  int i = 0;
  do {
    digits[i++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (i > 0) out += digits[--i];
}

void appendColours(std::string& out, int foreground, int background) {
  // The leading 0 clears bold, underline and the like that the terminal
  // may have had before the run.
  out += "\x1b[0;";
  // Colours 8 to 15 use the bright codes: 14 takes entry 6, which is 3, and gives 93.
  appendNumber(out,
               foreground < 8 ? 30 + kAnsiColour[foreground] : 90 + kAnsiColour[foreground - 8]);
  out += ';';
  appendNumber(out, 40 + kAnsiColour[background]);
  out += 'm';
}

bool sameRow(const Screen& a, const Screen& b, int row) {
  for (int c = 1; c <= kScreenColumns; ++c) {
    if (!(a.at(row, c) == b.at(row, c))) return false;
  }
  return true;
}

// A cell holding 0 counts as blank too, so renderPlain trims it like a space.
bool isBlank(unsigned char ch) { return ch == ' ' || ch == 0; }

}  // namespace

void appendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
}

std::string renderPlain(const Screen& screen) {
  int lastRow = kScreenRows;
  auto rowLength = [&screen](int row) {
    int length = kScreenColumns;
    while (length > 0 && isBlank(screen.at(row, length).ch)) --length;
    return length;
  };
  while (lastRow > 0 && rowLength(lastRow) == 0) --lastRow;
  std::string out;
  for (int r = 1; r <= lastRow; ++r) {
    const int length = rowLength(r);
    for (int c = 1; c <= length; ++c) out += cp437ToUtf8(screen.at(r, c).ch);
    out += '\n';
  }
  return out;
}

std::string renderAnsi(const Screen& next, const Screen* previous, bool colour) {
  std::string out;
  // -1 matches no masked colour, so the first cell drawn sets both. Colours then carry over from
  // row to row, since moving the cursor leaves them alone.
  int foreground = -1;
  int background = -1;
  for (int r = 1; r <= kScreenRows; ++r) {
    if (previous != nullptr && sameRow(next, *previous, r)) continue;
    // Reserved at the first differing row, so an unchanged screen returns an empty string without
    // this allocation.
    if (out.empty()) out.reserve(static_cast<std::size_t>(kScreenRows) * kScreenColumns * 4);
    appendCursorTo(out, r, 1);
    for (int c = 1; c <= kScreenColumns; ++c) {
      const Cell& cell = next.at(r, c);
      const int fg = cell.foreground & 15;
      const int bg = cell.background & 7;
      if (colour && (fg != foreground || bg != background)) {
        appendColours(out, fg, bg);
        foreground = fg;
        background = bg;
      }
      out += cp437ToUtf8(cell.ch);
    }
  }
  if (colour && !out.empty()) out += kAnsiReset;
  return out;
}

}  // namespace tallyrix
