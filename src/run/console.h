#pragma once

#include <string>
#include <string_view>

#include "platform/screen.h"
#include "platform/terminal.h"

namespace tallyrix {

// The colours of the 16-colour text palette that the program names.
namespace colour {
inline constexpr int Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                     LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11,
                     LightRed = 12, LightMagenta = 13, Yellow = 14, BrightWhite = 15;
}

// The program's text screen: an 80x25 model updated by these operations and
// handed to a Terminal to show. Rows and columns count from 1.
class Console {
 public:
  explicit Console(Terminal& terminal);

  // Selects the colour text mode; the first call clears the screen, later
  // calls change nothing.
  void textMode();
  void setColour(int foreground);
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
  void write(std::string_view text);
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
  void newLine();
  void record(std::string_view text);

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

}  // namespace tallyrix
