#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/mark.h"
#include "base/mark_tape.h"
#include "base/palette.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace tallyrix {

// The program's text screen: an 80x25 model updated by these operations and
// handed to a Terminal to show. Rows and columns count from 1.
//
// Progress marks go onto the console's tape (tape()), which the console
// plays into the model when someone looks at it (a redraw that is due, a
// flush, a pause, the end, screen()) and before any other operation.
class Console {
 public:
  explicit Console(Terminal& terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Where the scanners write their marks.
  MarkTape& tape() { return tape_; }
  // Whether the progress marks can be seen, on the terminal or in a
  // transcript. When they cannot, the console's tape drops them; no count
  // depends on a mark.
  bool marksSeen() const { return transcript_ != nullptr || terminal_.showsMarks(); }

  // Selects the colour text mode; the first call clears the screen, later
  // calls change nothing.
  void textMode();
  void setColour(int foreground) {
    drawTape();
    foreground_ = foreground & 15;
  }
  void setColour(int foreground, int background);
  void setColour(palette::Colours colours) { setColour(colours.foreground, colours.background); }
  void clearScreen();
  void setWindow(int top, int bottom);
  void resetWindow();
  void clearWindow();
  void locate(int row, int column);
  // Writes at the cursor without a line end. Text that does not fit in the
  // rest of a row that already holds something starts on the next row;
  // writing below the window's last row scrolls the window. A CR moves the
  // cursor to column 1.
  void write(std::string_view text);
  void writeLine(std::string_view text);
  void drawFrame(int top, int left, int bottom, int right);
  void printCentred(int row, std::string_view text);
  void beep();
  void pause(double seconds);
  // Shows the screen as it is now. The driver calls it as each log's scan
  // begins, so the announcements are seen even when the scan is too quick
  // for the regular refresh.
  void show() {
    drawTape();
    terminal_.flush(screen_);
  }
  // The run is over: shows the final screen.
  void finish();

  // The plain reading of a mark, which the tape is held to: draws it at
  // once, as the tape's playing would draw it. A mark of its own colour
  // leaves the current colour the marks' colour.
  void drawMark(const Mark& mark);
  // Draws the strip's marks at once, one by one.
  void drawMarks(const MarkStrip& strip);

  // The screen with every mark written so far, and the colour they leave;
  // not const, as both play the tape first.
  const Screen& screen() {
    drawTape();
    return screen_;
  }
  int foreground() {
    drawTape();
    return foreground_;
  }
  int background() const { return background_; }
  int windowTop() const { return windowTop_; }
  int windowBottom() const { return windowBottom_; }

  // Tests: every written text is appended here, followed by "(fg)" when it
  // was written in another colour than the marks' on black, or "(fg/bg)"
  // when the background is not black. Marks are recorded as they are
  // written onto the tape, which is then played at each mark.
  void setTranscript(std::string* transcript);

 private:
  friend class MarkTape;

  // Marks arrive by the million; the terminal is asked whether it wants a
  // redraw in batches so that the scan does not pay for a clock reading
  // per mark.
  static constexpr int kWritesPerUpdate = 256;

  // The tape's playing. Marks can be passed over, rather than drawn, only
  // where the passing over is exact: the cursor stands in the window and
  // no transcript must see them.
  bool canPassOver() const {
    return transcript_ == nullptr && screen_.cursorRow >= windowTop_ &&
           screen_.cursorRow <= windowBottom_ && screen_.cursorColumn >= 1;
  }
  void drawTape() {
    if (!tape_.empty()) playTape();
  }
  void playTape();
  bool plays(const MarkTape& tape);
  bool play(const MarkTape& tape);
  // The tape has taken as many marks as the console asked it to count.
  void marksCame();
  // Moves the cursor and scrolls the window as `marks` two-byte marks
  // would, without drawing them, and leaves the colour the marks' colour
  // when `setsMarksColour`: for marks that the marks drawn right after
  // scroll out of the window.
  void passOver(std::uint64_t marks, bool setsMarksColour);
  void drawEntry(const MarkTape::Entry& entry, const MarkStrip* strip);

  void countWrites(int writes);
  void countPassedOver(std::uint64_t marks);

  void newLine() { newLine(foreground_); }
  // A row scrolled in is blank in `blankForeground` on the current background.
  void newLine(int blankForeground);
  // As newLine, for a caller that writes the whole new row at once.
  void newLineToOverwrite();
  void drawPair(char first, char second);
  void drawStrip(const MarkStrip& strip);
  void record(std::string_view text);

  Terminal& terminal_;
  Screen screen_;
  MarkTape tape_{*this};
  int foreground_ = palette::kScreen.foreground;
  int background_ = palette::kScreen.background;
  int windowTop_ = 1;
  int windowBottom_ = kScreenRows;
  bool inTextMode_ = false;
  int writesSinceUpdate_ = 0;
  std::string* transcript_ = nullptr;
};

}  // namespace tallyrix
