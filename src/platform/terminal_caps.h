#pragma once

#include <cstdint>
#include <string>

#include "platform/read_progress.h"
#include "platform/screen.h"

namespace tallyrix {

// How the screen can be shown on standard output.
enum class Display {
  Plain,         // no terminal, or TERM unset: the final screen once, as text
  ProgressLine,  // a terminal smaller than the screen, or TERM "dumb": one progress line, then the
                 // final screen as text
  FullScreen,    // the screen drawn in place; rows below it get a progress line
};

struct TerminalCaps {
  Display display = Display::Plain;
  bool colour = true;  // false when NO_COLOR is set to anything but ""
  // False for TERM "dumb", which gets no escape sequence and no bell: a
  // progress line is overwritten after "\r" with blanks instead.
  bool controls = true;
  int rows = kScreenRows;
  int columns = kScreenColumns;
};

// Decides from what the process finds: whether standard output is a
// terminal, the TERM and NO_COLOR variables (null when unset) and the
// terminal's size (0 when unknown, taken as 80x25).
TerminalCaps terminalCaps(bool outputIsTerminal, const char* term, const char* noColour, int rows,
                          int columns);

// "RA.LOG  12.5 of 100.0 MB  12%  25.0 MB/s  0:04 left", cut to `width`
// columns; the rate and time left once some bytes took measurable time.
std::string progressLine(const ReadProgress& progress, double secondsReading, int width);

}  // namespace tallyrix
