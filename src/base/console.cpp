#include "base/console.h"

#include <algorithm>
#include <cmath>

namespace tallyrix {

void MarkStrip::add(std::string_view text, int colour) {
  marks_.push_back({text, colour});
  const auto fg = static_cast<unsigned char>(colour == kCurrentColour ? colour::LightCyan : colour & 15);
  for (char c : text) cells_.push_back(Cell{static_cast<unsigned char>(c), fg, colour::Black});
}

Console::Console(Terminal& terminal) : terminal_(terminal) {}

void Console::textMode() {
  if (inTextMode_) return;
  inTextMode_ = true;
  screen_.fillRows(1, kScreenRows, Cell{' ', colour::LightGrey, colour::Black});
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
}

void Console::setColour(int foreground, int background) {
  foreground_ = foreground & 15;
  background_ = background & 7;
}

void Console::clearScreen() {
  terminal_.flush(screen_);
  screen_.fillRows(1, kScreenRows, Cell{' ', static_cast<unsigned char>(foreground_),
                                        static_cast<unsigned char>(background_)});
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
  terminal_.update(screen_);
}

void Console::setWindow(int top, int bottom) {
  windowTop_ = top;
  windowBottom_ = bottom;
}

void Console::resetWindow() { setWindow(1, kScreenRows); }

void Console::clearWindow() {
  terminal_.flush(screen_);
  screen_.fillRows(windowTop_, windowBottom_,
                   Cell{' ', static_cast<unsigned char>(foreground_),
                        static_cast<unsigned char>(background_)});
  screen_.cursorRow = windowTop_;
  screen_.cursorColumn = 1;
  terminal_.update(screen_);
}

void Console::locate(int row, int column) {
  screen_.cursorRow = row;
  screen_.cursorColumn = column;
}

void Console::newLine(int blankForeground) {
  screen_.cursorColumn = 1;
  if (screen_.cursorRow == windowBottom_) {
    screen_.scrollUp(windowTop_, windowBottom_,
                     Cell{' ', static_cast<unsigned char>(blankForeground),
                          static_cast<unsigned char>(background_)});
  } else if (screen_.cursorRow < kScreenRows) {
    ++screen_.cursorRow;
  }
}

void Console::newLineToOverwrite() {
  screen_.cursorColumn = 1;
  if (screen_.cursorRow == windowBottom_) {
    screen_.scrollUpToOverwrite(windowTop_, windowBottom_);
  } else if (screen_.cursorRow < kScreenRows) {
    ++screen_.cursorRow;
  }
}

void Console::writeText(std::string_view text) {
  if (transcript_ != nullptr) record(text);
  const int room = kScreenColumns + 1 - screen_.cursorColumn;
  if (screen_.cursorColumn != 1 && text.size() > static_cast<std::size_t>(room)) newLine();
  const Cell written{' ', static_cast<unsigned char>(foreground_),
                     static_cast<unsigned char>(background_)};
  for (char c : text) {
    if (c == '\r') {
      screen_.cursorColumn = 1;
      continue;
    }
    Cell& cell = screen_.at(screen_.cursorRow, screen_.cursorColumn);
    cell = written;
    cell.ch = static_cast<unsigned char>(c);
    if (++screen_.cursorColumn > kScreenColumns) newLine();
  }
  countWrites(1);
}

void Console::write(const MarkStrip& strip) {
  if (transcript_ != nullptr || foreground_ != colour::LightCyan || background_ != colour::Black) {
    for (const MarkStrip::Mark& mark : strip.marks()) {
      if (mark.colour == kCurrentColour) {
        write(mark.text);
      } else {
        setColour(mark.colour);
        write(mark.text);
        setColour(colour::LightCyan);
      }
    }
    return;
  }
  // In light cyan on black the marks leave exactly the prepared cells, and
  // two-byte marks fill a row in whole marks: each row takes as many as fit
  // in one copy. A row with one column left over gets none there, as a
  // single mark would not. A row scrolled in is blank in the colour of the
  // mark whose writing moved the cursor on, as it is mark by mark.
  //
  // A received file's strip fills two rows whole, and the blank row that
  // scrolling would bring in for each is written over at once, so such a
  // row is not blanked first.
  const std::span<const Cell> cells = strip.cells();
  std::size_t done = 0;
  const auto moveOn = [&](int blankForeground) {
    if (cells.size() - done >= static_cast<std::size_t>(kScreenColumns)) {
      newLineToOverwrite();
    } else {
      newLine(blankForeground);
    }
  };
  while (done < cells.size()) {
    if (screen_.cursorColumn >= kScreenColumns) moveOn(cells[done].foreground);
    const std::size_t room =
        static_cast<std::size_t>(kScreenColumns + 1 - screen_.cursorColumn) & ~std::size_t{1};
    const std::size_t n = std::min(room, cells.size() - done);
    std::copy_n(cells.data() + done, n, &screen_.at(screen_.cursorRow, screen_.cursorColumn));
    done += n;
    screen_.cursorColumn += static_cast<int>(n);
    if (screen_.cursorColumn > kScreenColumns) moveOn(cells[done - 1].foreground);
  }
  countWrites(static_cast<unsigned>(strip.marks().size()));
}

void Console::writeLine(std::string_view text) {
  write(text);
  newLine();
}

void Console::drawFrame(int top, int left, int bottom, int right) {
  const std::size_t inner = static_cast<std::size_t>(right - left + 1 - 2);
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about a
  // literal joined to a std::string with operator+.
  auto edge = [inner](char first, char fill, char last) {
    std::string row(1, first);
    row.append(inner, fill);
    row += last;
    return row;
  };
  locate(top, left);
  write(edge('\xd5', '\xcd', '\xb8'));
  const std::string side = edge('\xb3', ' ', '\xb3');
  for (int r = top + 1; r <= bottom - 1; ++r) {
    locate(r, left);
    write(side);
  }
  locate(bottom, left);
  write(edge('\xd4', '\xcd', '\xbe'));
}

void Console::printCentred(int row, std::string_view text) {
  // The default rounding mode sends a half to the even neighbour.
  const double column = std::nearbyint(41.0 - static_cast<double>(text.size()) / 2.0);
  locate(row, static_cast<int>(column));
  write(text);
}

void Console::beep() { terminal_.beep(); }

void Console::pause(double seconds) { terminal_.pause(screen_, seconds); }

void Console::finish() { terminal_.finish(screen_); }

void Console::record(std::string_view text) {
  transcript_->append(text);
  if (background_ == colour::Black && foreground_ == colour::LightCyan) return;
  *transcript_ += '(';
  *transcript_ += std::to_string(foreground_);
  if (background_ != colour::Black) {
    *transcript_ += '/';
    *transcript_ += std::to_string(background_);
  }
  *transcript_ += ')';
}

}  // namespace tallyrix
