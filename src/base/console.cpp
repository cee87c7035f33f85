#include "base/console.h"

#include <algorithm>
#include <cmath>

namespace tallyrix {

Console::Console(Terminal& terminal) : terminal_(terminal) {
  tape_.tellAfter(kWritesPerUpdate);
  tape_.dropMarks(!marksSeen());
}

void Console::textMode() {
  if (inTextMode_) return;
  drawTape();
  inTextMode_ = true;
  screen_.fillRows(1, kScreenRows,
                   Cell{' ', static_cast<unsigned char>(palette::kScreen.foreground),
                        static_cast<unsigned char>(palette::kScreen.background)});
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
}

void Console::setColour(int foreground, int background) {
  drawTape();
  foreground_ = foreground & 15;
  background_ = background & 7;
}

void Console::clearScreen() {
  drawTape();
  terminal_.flush(screen_);
  screen_.fillRows(
      1, kScreenRows,
      Cell{' ', static_cast<unsigned char>(foreground_), static_cast<unsigned char>(background_)});
  screen_.cursorRow = 1;
  screen_.cursorColumn = 1;
  terminal_.update(screen_);
}

void Console::setWindow(int top, int bottom) {
  drawTape();
  windowTop_ = top;
  windowBottom_ = bottom;
}

void Console::resetWindow() { setWindow(1, kScreenRows); }

void Console::clearWindow() {
  drawTape();
  terminal_.flush(screen_);
  screen_.fillRows(
      windowTop_, windowBottom_,
      Cell{' ', static_cast<unsigned char>(foreground_), static_cast<unsigned char>(background_)});
  screen_.cursorRow = windowTop_;
  screen_.cursorColumn = 1;
  terminal_.update(screen_);
}

void Console::locate(int row, int column) {
  drawTape();
  screen_.cursorRow = row;
  screen_.cursorColumn = column;
}

void Console::setTranscript(std::string* transcript) {
  drawTape();
  transcript_ = transcript;
  tape_.dropMarks(!marksSeen());
  countWrites(0);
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

void Console::countWrites(int writes) {
  // The marks the tape took since it last told count first: they came
  // before these writes.
  writesSinceUpdate_ += tape_.marksSinceTold() + writes;
  if (writesSinceUpdate_ >= kWritesPerUpdate) {
    writesSinceUpdate_ = 0;
    if (terminal_.redrawDue()) {
      drawTape();
      terminal_.update(screen_);
    }
  }
  // A transcript records the marks as they come, so the tape tells at each.
  tape_.tellAfter(transcript_ != nullptr ? 1 : kWritesPerUpdate - writesSinceUpdate_);
}

void Console::countPassedOver(std::uint64_t marks) {
  const std::uint64_t writes =
      static_cast<std::uint64_t>(writesSinceUpdate_ + tape_.marksSinceTold()) + marks;
  if (writes >= kWritesPerUpdate) {
    writesSinceUpdate_ = static_cast<int>(writes % kWritesPerUpdate);
    if (terminal_.redrawDue()) {
      drawTape();
      terminal_.update(screen_);
    }
  } else {
    writesSinceUpdate_ = static_cast<int>(writes);
  }
  tape_.tellAfter(transcript_ != nullptr ? 1 : kWritesPerUpdate - writesSinceUpdate_);
}

void Console::marksCame() {
  // Told at least every kWritesPerUpdate marks, long before the tape drops
  // any: a tape whose marks could not be passed over is drawn in time.
  if (!canPassOver()) drawTape();
  countWrites(0);
}

void Console::playTape() {
  if (const std::uint64_t dropped = tape_.dropped(); dropped != 0) {
    passOver(dropped, tape_.droppedSetsMarksColour());
  }
  tape_.forEachKept([this](const MarkTape::Entry& entry, const MarkStrip* strip) {
    drawEntry(entry, strip);
  });
  tape_.clear();
}

bool Console::plays(const MarkTape& tape) {
  drawTape();
  return tape.dropped() == 0 || canPassOver();
}

bool Console::play(const MarkTape& tape) {
  if (!plays(tape)) return false;
  if (const std::uint64_t dropped = tape.dropped(); dropped != 0) {
    passOver(dropped, tape.droppedSetsMarksColour());
    countPassedOver(dropped);
  }
  tape.forEachKept([this](const MarkTape::Entry& entry, const MarkStrip* strip) {
    tape_.push(entry, strip);
  });
  return true;
}

void Console::passOver(std::uint64_t marks, bool setsMarksColour) {
  const int row = screen_.cursorRow;
  const int column = screen_.cursorColumn;
  // The rule of drawPair for a run of marks: from an odd column a row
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
  if (setsMarksColour) foreground_ = palette::kMarks;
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
}

void Console::drawEntry(const MarkTape::Entry& entry, const MarkStrip* strip) {
  if (strip != nullptr) {
    drawStrip(*strip);
  } else if (entry.colour == kCurrentColour) {
    drawPair(entry.text[0], entry.text[1]);
  } else {
    foreground_ = entry.colour;
    drawPair(entry.text[0], entry.text[1]);
    foreground_ = palette::kMarks;
  }
}

void Console::drawMark(const Mark& mark) {
  drawTape();
  if (mark.colour == kCurrentColour) {
    drawPair(mark.text[0], mark.text[1]);
  } else {
    foreground_ = mark.colour & 15;
    drawPair(mark.text[0], mark.text[1]);
    foreground_ = palette::kMarks;
  }
  countWrites(1);
}

void Console::drawMarks(const MarkStrip& strip) {
  drawTape();
  for (const Mark& mark : strip.marks()) {
    if (mark.colour == kCurrentColour) {
      drawPair(mark.text[0], mark.text[1]);
    } else {
      foreground_ = mark.colour & 15;
      drawPair(mark.text[0], mark.text[1]);
      foreground_ = palette::kMarks;
    }
  }
  countWrites(static_cast<int>(strip.marks().size()));
}

void Console::drawPair(char first, char second) {
  if (transcript_ != nullptr) [[unlikely]] {
    const char text[] = {first, second};
    record({text, 2});
  }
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

void Console::write(std::string_view text) {
  drawTape();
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

void Console::drawStrip(const MarkStrip& strip) {
  if (transcript_ != nullptr || foreground_ != palette::kMarksOnBlack.foreground ||
      background_ != palette::kMarksOnBlack.background) {
    for (const Mark& mark : strip.marks()) {
      if (mark.colour == kCurrentColour) {
        drawPair(mark.text[0], mark.text[1]);
      } else {
        foreground_ = mark.colour & 15;
        drawPair(mark.text[0], mark.text[1]);
        foreground_ = palette::kMarks;
      }
    }
    return;
  }
  // In the marks' colour on black the marks leave exactly the prepared
  // cells, and two-byte marks fill a row in whole marks: each row takes as
  // many as fit in one copy. A row with one column left over gets none
  // there, as a single mark would not. A row scrolled in is blank in the
  // colour of the mark whose writing moved the cursor on, as it is mark by
  // mark.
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
  drawTape();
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
  drawTape();
  terminal_.pause(screen_, seconds);
}

void Console::finish() {
  drawTape();
  terminal_.finish(screen_);
}

void Console::record(std::string_view text) {
  transcript_->append(text);
  if (background_ == palette::kMarksOnBlack.background &&
      foreground_ == palette::kMarksOnBlack.foreground)
    return;
  *transcript_ += '(';
  *transcript_ += std::to_string(foreground_);
  if (background_ != palette::kMarksOnBlack.background) {
    *transcript_ += '/';
    *transcript_ += std::to_string(background_);
  }
  *transcript_ += ')';
}

}  // namespace tallyrix
