#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tallyrix {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One character cell: a code-page-437 byte and its colours.
struct Cell {
  unsigned char ch = ' ';
  unsigned char foreground = 7;
  unsigned char background = 0;
  bool operator==(const Cell&) const = default;
};

// The 80x25 text screen as a value. Rows and columns count from 1. Rows are
// reached through an index so that scrolling a band moves 15 row numbers,
// not 1,200 cells.
class Screen {
 public:
  Screen();

  Cell& at(int row, int column) { return rows_[order_[row - 1]][column - 1]; }
  const Cell& at(int row, int column) const { return rows_[order_[row - 1]][column - 1]; }

  void fillRows(int top, int bottom, Cell blank);
  // Moves rows top+1..bottom up by one; row `bottom` becomes `blank`.
  void scrollUp(int top, int bottom, Cell blank);
  // As scrollUp, but row `bottom` keeps the cells of the row that left, for
  // a caller that writes every cell of it next.
  void scrollUpToOverwrite(int top, int bottom);

  // The 80 code-page-437 bytes of a row.
  std::string text(int row) const;
  // The row's foreground colours as hex digits, one per column ("bbbb...").
  std::string foregrounds(int row) const;
  // The row's background colours as digits, one per column.
  std::string backgrounds(int row) const;

  int cursorRow = 1;
  int cursorColumn = 1;

 private:
  // Moves the row numbers of top+1..bottom up by one and returns the one
  // that left row `top`, now at row `bottom`.
  std::uint8_t rotateUp(int top, int bottom);

  std::array<std::array<Cell, kScreenColumns>, kScreenRows> rows_;
  std::array<std::uint8_t, kScreenRows> order_;
  // The row that the last scroll brought in, and the cell it was filled
  // with: scrolls come by the million and nearly all bring in the same row,
  // which is cheaper copied whole than filled cell by cell.
  std::array<Cell, kScreenColumns> blankRow_;
  Cell blankRowCell_;
};

}  // namespace tallyrix
