#include "base/console.h"

#include <algorithm>
#include <cmath>

namespace tallyrix {

MarkStrip::MarkStrip() {
  for (int c = 1; c <= kScreenColumns; ++c) after_[c] = {static_cast<std::uint8_t>(c), 0};
}

void MarkStrip::add(std::string_view text, int colour) {
  marks_.push_back({text, colour});
  for (int c = 1; c <= kScreenColumns; ++c) {
    CursorMove& move = after_[c];
    if (move.column >= kScreenColumns) {
      move.column = 1;
      ++move.rowEnds;
    }
    move.column = static_cast<std::uint8_t>(move.column + 2);
    if (move.column > kScreenColumns) {
      move.column = 1;
      ++move.rowEnds;
    }
  }
  const auto fg =
      static_cast<unsigned char>(colour == kCurrentColour ? colour::LightCyan : colour & 15);
  for (char c : text) cells_.push_back(Cell{static_cast<unsigned char>(c), fg, colour::Black});
  if (colour != kCurrentColour) setsLightCyan_ = true;
}

Console::Console(Terminal& terminal) : terminal_(terminal) {}

void Console::textMode() {
  if (inTextMode_) return;
  drawQueued();
  inTextMode_ = true;
  screen_.fillRows(1, kScreenRows, Cell{' ', colour::LightGrey, colour::Black});
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
}

void Console::setColour(int foreground, int background) {
  foreground_ = foreground & 15;
  background_ = background & 7;
  colours_ = queued(0, 0, foreground_, background_);
}

void Console::clearScreen() {
  drawQueued();
  terminal_.flush(screen_);
  screen_.fillRows(
      1, kScreenRows,
      Cell{' ', static_cast<unsigned char>(foreground_), static_cast<unsigned char>(background_)});
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
  terminal_.update(screen_);
}

void Console::setWindow(int top, int bottom) {
  drawQueued();
  windowTop_ = top;
  windowBottom_ = bottom;
}

void Console::resetWindow() { setWindow(1, kScreenRows); }

void Console::clearWindow() {
  drawQueued();
  terminal_.flush(screen_);
  screen_.fillRows(
      windowTop_, windowBottom_,
      Cell{' ', static_cast<unsigned char>(foreground_), static_cast<unsigned char>(background_)});
  screen_.cursorRow = windowTop_;
  screen_.cursorColumn = 1;
  terminal_.update(screen_);
}

void Console::locate(int row, int column) {
  drawQueued();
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

void Console::attendToQueue() {
  if (tail_ == head_) {
    row_ = screen_.cursorRow;
    column_ = screen_.cursorColumn;
    queueScrolls_ = 0;
    nextRestartAt_ = 1;
    restartsKept_ = 0;
  } else {
    if (tail_ - head_ == kQueueCapacity) makeRoom();
    if (tail_ != head_ && queueScrolls_ >= nextRestartAt_) addRestart();
  }
  checkAt_ = head_ + kQueueCapacity;
}

void Console::addRestart() {
  // Marks are only queued while the cursor stays inside: after a scroll it
  // stands on the window's last row for good.
  restarts_[0] = restarts_[1];
  restarts_[1] = Restart{tail_, column_, queueScrolls_};
  if (restartsKept_ < 2) ++restartsKept_;
  nextRestartAt_ =
      queueScrolls_ + static_cast<std::uint64_t>(std::max(1, windowBottom_ - windowTop_ + 1));
}

namespace {

// The latest restart point after which the window scrolled whole, or null.
template <typename Restarts>
auto* latestWholeWindowBack(Restarts& restarts, std::size_t kept, std::uint64_t scrolls, int rows) {
  const auto window = static_cast<std::uint64_t>(std::max(1, rows));
  for (std::size_t i = restarts.size(); i-- > restarts.size() - kept;) {
    if (scrolls - restarts[i].scrolls >= window) return &restarts[i];
  }
  return static_cast<decltype(&restarts[0])>(nullptr);
}

}  // namespace

void Console::makeRoom() {
  const Restart* restart = latestWholeWindowBack(restarts_, restartsKept_, queueScrolls_,
                                                 windowBottom_ - windowTop_ + 1);
  if (restart == nullptr || restart->index <= head_) {
    drawQueuedMarks();
    attendToQueue();
    return;
  }
  // Every row the marks before it wrote has scrolled out of the window
  // since, so they are dropped and the queue starts at the restart point.
  head_ = restart->index;
  screen_.cursorRow = windowBottom_;
  screen_.cursorColumn = restart->column;
}

void Console::drawQueuedMarks() {
  if (const Restart* restart = latestWholeWindowBack(restarts_, restartsKept_, queueScrolls_,
                                                     windowBottom_ - windowTop_ + 1);
      restart != nullptr && restart->index > head_) {
    // The marks before it wrote only rows that have scrolled away.
    head_ = restart->index;
    screen_.cursorRow = windowBottom_;
    screen_.cursorColumn = restart->column;
  }
  const int foreground = foreground_;
  const int background = background_;
  for (; head_ != tail_; ++head_) {
    const std::size_t slot = static_cast<std::size_t>(head_ & (kQueueCapacity - 1));
    const QueuedMark mark = queue_[slot];
    foreground_ = static_cast<int>(mark >> 16 & 15);
    background_ = static_cast<int>(mark >> 24 & 7);
    if ((mark & kStripFlag) == 0) {
      drawPair(static_cast<char>(mark & 0xff), static_cast<char>(mark >> 8 & 0xff));
    } else {
      drawStrip(*strips_[slot]);
    }
  }
  foreground_ = foreground;
  background_ = background;
  // The next mark starts a new queue.
  checkAt_ = tail_;
}

void Console::drawPair(char first, char second) {
  // A two-byte text fits unless the cursor stands in the last column.
  if (screen_.cursorColumn >= kScreenColumns) newLine();
  Cell* cell = &screen_.at(screen_.cursorRow, screen_.cursorColumn);
  const auto fg = static_cast<unsigned char>(foreground_);
  const auto bg = static_cast<unsigned char>(background_);
  cell[0] = Cell{static_cast<unsigned char>(first), fg, bg};
  cell[1] = Cell{static_cast<unsigned char>(second), fg, bg};
  screen_.cursorColumn += 2;
  if (screen_.cursorColumn > kScreenColumns) newLine();
}

void Console::writeText(std::string_view text) {
  drawQueued();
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
  const std::span<const MarkStrip::Mark> marks = strip.marks();
  if (transcript_ != nullptr) {
    const int foreground = foreground_;
    for (const MarkStrip::Mark& mark : marks) {
      if (mark.colour == kCurrentColour) {
        record(mark.text);
      } else {
        foreground_ = mark.colour & 15;
        record(mark.text);
        foreground_ = colour::LightCyan;
      }
    }
    foreground_ = foreground;
  }
  const std::size_t slot = makeSlot();
  queue_[slot] = colours_ | kStripFlag;
  strips_[slot] = &strip;
  if (column_ >= 1 && column_ <= kScreenColumns) {
    const MarkStrip::CursorMove move = strip.cursorAfter(column_);
    if (row_ == windowBottom_) {
      // Every row end scrolls the window, as the cursor stays on its last
      // row: the scrolls are counted at once.
      queueScrolls_ += move.rowEnds;
      if (move.rowEnds != 0 && queueScrolls_ >= nextRestartAt_) checkAt_ = tail_;
    } else {
      for (int i = 0; i < move.rowEnds; ++i) moveToNextRow();
    }
    column_ = move.column;
    if (strip.setsLightCyan()) setColour(colour::LightCyan);
    countWrites(static_cast<unsigned>(marks.size()));
    return;
  }
  // The cursor after the strip, a row at a time: from an odd column a row
  // takes marks up to column 80, from an even one up to 79, and a mark that
  // finds the cursor in column 80 starts the next row.
  for (std::size_t left = marks.size(); left > 0;) {
    if (column_ >= kScreenColumns) moveToNextRow();
    const std::size_t n =
        std::min(left, static_cast<std::size_t>(kScreenColumns + 1 - column_) / 2);
    column_ += static_cast<int>(2 * n);
    left -= n;
    if (column_ > kScreenColumns) moveToNextRow();
  }
  if (strip.setsLightCyan()) setColour(colour::LightCyan);
  countWrites(static_cast<unsigned>(marks.size()));
}

bool Console::passOver(std::uint64_t marks, bool setsLightCyan) {
  if (!canPassOver()) return false;
  const bool queuedAny = tail_ != head_;
  const int row = queuedAny ? row_ : screen_.cursorRow;
  const int column = queuedAny ? column_ : screen_.cursorColumn;
  drawQueued();
  // The rule of queueMark for a run of marks: from an odd column a row
  // takes marks up to column 80 and the last of them ends it; from an even
  // one up to column 79, and the row ends only with the next mark, which
  // starts the next row. Every row after the first takes 40 marks.
  const std::uint64_t first =
      column >= kScreenColumns ? 0 : static_cast<std::uint64_t>(kScreenColumns + 1 - column) / 2;
  const bool odd = column < kScreenColumns && column % 2 == 1;
  std::uint64_t rowEnds = 0;
  int columnAfter = column;
  if (marks > first || (odd && marks == first)) {
    const std::uint64_t rest = marks - first;
    const auto perRow = static_cast<std::uint64_t>(kScreenColumns / 2);
    rowEnds = 1 + rest / perRow;
    columnAfter = 1 + static_cast<int>(2 * (rest % perRow));
  } else {
    columnAfter = column + static_cast<int>(2 * marks);
  }
  const auto rowsDown = std::min(rowEnds, static_cast<std::uint64_t>(windowBottom_ - row));
  const std::uint64_t scrolls = rowEnds - rowsDown;
  if (setsLightCyan) setColour(colour::LightCyan);
  // The rows the marks would have scrolled in are left blank: only marks
  // that scroll them away again come after.
  const Cell blank{' ', static_cast<unsigned char>(foreground_),
                   static_cast<unsigned char>(background_)};
  const auto windowRows = static_cast<std::uint64_t>(windowBottom_ - windowTop_ + 1);
  if (scrolls >= windowRows) {
    screen_.fillRows(windowTop_, windowBottom_, blank);
  } else {
    for (std::uint64_t i = 0; i < scrolls; ++i) screen_.scrollUp(windowTop_, windowBottom_, blank);
  }
  screen_.cursorRow = row + static_cast<int>(rowsDown);
  screen_.cursorColumn = columnAfter;
  // As many marks written one by one would leave the count of writes, with
  // the terminal asked once whether a redraw is due.
  const std::uint64_t writes = writesSinceUpdate_ + marks;
  if (writes >= kWritesPerUpdate) {
    writesSinceUpdate_ = static_cast<unsigned>(writes % kWritesPerUpdate);
    if (terminal_.redrawDue()) terminal_.update(screen_);
  } else {
    writesSinceUpdate_ = static_cast<unsigned>(writes);
  }
  return true;
}

void Console::drawStrip(const MarkStrip& strip) {
  if (foreground_ != colour::LightCyan || background_ != colour::Black) {
    for (const MarkStrip::Mark& mark : strip.marks()) {
      if (mark.colour == kCurrentColour) {
        drawPair(mark.text[0], mark.text[1]);
      } else {
        foreground_ = mark.colour & 15;
        drawPair(mark.text[0], mark.text[1]);
        foreground_ = colour::LightCyan;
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
}

void Console::writeLine(std::string_view text) {
  write(text);
  drawQueued();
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

void Console::pause(double seconds) {
  drawQueued();
  terminal_.pause(screen_, seconds);
}

void Console::finish() {
  drawQueued();
  terminal_.finish(screen_);
}

void Console::showMarkRecorded(const Mark& mark) {
  if (mark.colour == kCurrentColour) {
    writeMark(mark.text);
    return;
  }
  setColour(mark.colour);
  writeMark(mark.text);
  setColour(colour::LightCyan);
}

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
