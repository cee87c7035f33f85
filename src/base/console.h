#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/mark.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace tallyrix {

// The colours of the 16-colour text palette that the program names.
namespace colour {
inline constexpr int Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                     LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11,
                     LightRed = 12, LightMagenta = 13, Yellow = 14, BrightWhite = 15;
}

// A fixed run of two-character progress marks, as a scanner shows them one
// after the other: a mark with a colour is written in it and followed by a
// return to light cyan; a mark with kCurrentColour is written in the current
// colour. Prepared once, it is written by Console::write(const MarkStrip&).
class MarkStrip {
 public:
  using Mark = tallyrix::Mark;

  // `text` must be two bytes, neither of them a CR.
  void add(std::string_view text, int colour);

  std::span<const Mark> marks() const { return marks_; }
  // The marks' cells as they stand on the screen when they are written in
  // light cyan on black.
  std::span<const Cell> cells() const { return cells_; }

 private:
  std::vector<Mark> marks_;
  std::vector<Cell> cells_;
};

// The program's text screen: an 80x25 model updated by these operations and
// handed to a Terminal to show. Rows and columns count from 1.
class Console {
 public:
  explicit Console(Terminal& terminal);

  // Selects the colour text mode; the first call clears the screen, later
  // calls change nothing.
  void textMode();
  // Inline: a coloured mark sets the colour and sets it back, by the
  // million.
  void setColour(int foreground) { foreground_ = foreground & 15; }
  void setColour(int foreground, int background);
  void clearScreen();
  void setWindow(int top, int bottom);
  void resetWindow();
  void clearWindow();
  void locate(int row, int column);
  // Writes at the cursor without a line end. Text that does not fit in the
  // rest of a row that already holds something starts on the next row;
  // writing below the window's last row scrolls the window. A CR moves the
  // cursor to column 1.
  void write(std::string_view text) {
    // Progress marks are two bytes and a large log brings hundreds of
    // millions of them, so they take a path without the loop and the checks
    // that longer texts need.
    if (text.size() == 2 && transcript_ == nullptr && text[0] != '\r' && text[1] != '\r') {
      writePair(text[0], text[1]);
    } else {
      writeText(text);
    }
  }
  // Writes a progress mark, as write() would: `mark` is two bytes, neither
  // of them a CR, which spares a scanner's marks from tables the checks
  // that write() makes.
  void writeMark(std::string_view mark) {
    if (transcript_ == nullptr) {
      writePair(mark[0], mark[1]);
    } else {
      writeText(mark);
    }
  }
  // Writes the strip's marks as that many calls of write() and setColour()
  // would, with the same screen, cursor and colours afterwards.
  void write(const MarkStrip& strip);
  void writeLine(std::string_view text);
  void drawFrame(int top, int left, int bottom, int right);
  void printCentred(int row, std::string_view text);
  void beep();
  void pause(double seconds);
  // Shows the screen as it is now. The driver calls it as each log's scan
  // begins, so the announcements are seen even when the scan is too quick
  // for the regular refresh.
  void show() { terminal_.flush(screen_); }
  // The run is over: shows the final screen.
  void finish();

  const Screen& screen() const { return screen_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int windowTop() const { return windowTop_; }
  int windowBottom() const { return windowBottom_; }

  // Tests: every written text is appended here, followed by "(fg)" when it
  // was written in another colour than light cyan on black, or "(fg/bg)"
  // when the background is not black.
  void setTranscript(std::string* transcript) { transcript_ = transcript; }

 private:
  void newLine() { newLine(foreground_); }
  // A row scrolled in is blank in `blankForeground` on the current background.
  void newLine(int blankForeground);
  // As newLine, for a caller that writes the whole new row at once.
  void newLineToOverwrite();
  void writeText(std::string_view text);
  void writePair(char first, char second) {
    // A two-byte text fits unless the cursor stands in the last column.
    if (screen_.cursorColumn >= kScreenColumns) newLine();
    Cell* cell = &screen_.at(screen_.cursorRow, screen_.cursorColumn);
    const auto fg = static_cast<unsigned char>(foreground_);
    const auto bg = static_cast<unsigned char>(background_);
    cell[0] = Cell{static_cast<unsigned char>(first), fg, bg};
    cell[1] = Cell{static_cast<unsigned char>(second), fg, bg};
    screen_.cursorColumn += 2;
    if (screen_.cursorColumn > kScreenColumns) newLine();
    countWrites(1);
  }
  void countWrites(unsigned writes) {
    writesSinceUpdate_ += writes;
    if (writesSinceUpdate_ >= kWritesPerUpdate) {
      writesSinceUpdate_ = 0;
      terminal_.update(screen_);
    }
  }
  void record(std::string_view text);

  // Marks arrive by the million; the terminal is told about changes in
  // batches so that the scan does not pay for a clock reading per mark.
  static constexpr unsigned kWritesPerUpdate = 256;

  Terminal& terminal_;
  Screen screen_;
  int foreground_ = colour::LightGrey;
  int background_ = colour::Black;
  int windowTop_ = 1;
  int windowBottom_ = kScreenRows;
  bool inTextMode_ = false;
  unsigned writesSinceUpdate_ = 0;
  std::string* transcript_ = nullptr;
};

// Writes one progress mark as Mark describes it.
inline void showMark(Console& console, const Mark& mark) {
  if (mark.colour == kCurrentColour) {
    console.writeMark(mark.text);
    return;
  }
  console.setColour(mark.colour);
  console.writeMark(mark.text);
  console.setColour(colour::LightCyan);
}

}  // namespace tallyrix
