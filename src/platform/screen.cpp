/*
 * Scrolls the text screen by permuting row numbers instead of moving cells: order_ gives the slot
 * in rows_ that holds each screen row. Rows arrive counted from 1, so the index into order_ is one
 * less. order_ must stay a permutation of 0 to 24, or two screen rows would share the same cells.
 */
#include "platform/screen.h"

#include <cstring>

namespace tallyrix {

Screen::Screen() {
  for (int i = 0; i < kScreenRows; ++i) order_[i] = static_cast<std::uint8_t>(i);
  blankRow_.fill(blankRowCell_);
}

void Screen::fillRows(int top, int bottom, Cell blank) {
  for (int r = top; r <= bottom; ++r) rows_[order_[r - 1]].fill(blank);
}

void Screen::scrollUp(int top, int bottom, Cell blank) {
  if (top >= bottom) {
    fillRows(top, bottom, blank);
    return;
  }
  // Marks scroll the window a few million times in a large log; moving 15
  // row numbers by hand is much cheaper than std::rotate's general method.
  const std::uint8_t leaving = rotateUp(top, bottom);
  // blankRow_ and blankRowCell_ change together, or a later scroll would copy in the wrong cells.
  if (!(blank == blankRowCell_)) {
    blankRow_.fill(blank);
    blankRowCell_ = blank;
  }
  rows_[leaving] = blankRow_;
}

void Screen::scrollUpToOverwrite(int top, int bottom) {
  if (top < bottom) rotateUp(top, bottom);
}

std::uint8_t Screen::rotateUp(int top, int bottom) {
  const std::uint8_t leaving = order_[top - 1];
  // The ranges overlap, which memmove allows. With top 10 and bottom 24, 14 entries move from
  // indexes 10-23 to 9-22, and the slot that left goes to index 23.
  std::memmove(&order_[top - 1], &order_[top], static_cast<std::size_t>(bottom - top));
  order_[bottom - 1] = leaving;
  return leaving;
}

std::string Screen::text(int row) const {
  std::string s(kScreenColumns, ' ');
  for (int c = 1; c <= kScreenColumns; ++c) s[c - 1] = static_cast<char>(at(row, c).ch);
  return s;
}

std::string Screen::foregrounds(int row) const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s(kScreenColumns, '0');
  for (int c = 1; c <= kScreenColumns; ++c) s[c - 1] = kHex[at(row, c).foreground & 15];
  return s;
}

std::string Screen::backgrounds(int row) const {
  std::string s(kScreenColumns, '0');
  for (int c = 1; c <= kScreenColumns; ++c)
    s[c - 1] = static_cast<char>('0' + (at(row, c).background & 7));
  return s;
}

}  // namespace tallyrix
