#include "platform/screen.h"

#include <algorithm>

namespace tallyrix {

Screen::Screen() {
  for (int i = 0; i < kScreenRows; ++i) order_[i] = static_cast<std::uint8_t>(i);
}

void Screen::fillRows(int top, int bottom, Cell blank) {
  for (int r = top; r <= bottom; ++r) rows_[order_[r - 1]].fill(blank);
}

void Screen::scrollUp(int top, int bottom, Cell blank) {
  if (top >= bottom) {
    fillRows(top, bottom, blank);
    return;
  }
  std::rotate(order_.begin() + (top - 1), order_.begin() + top, order_.begin() + bottom);
  rows_[order_[bottom - 1]].fill(blank);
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
  for (int c = 1; c <= kScreenColumns; ++c) s[c - 1] = static_cast<char>('0' + (at(row, c).background & 7));
  return s;
}

}  // namespace tallyrix
