/*
 * Checks how the display mode is chosen and which bytes then reach the terminal. The first tests
 * call terminalCaps, progressLine and renderAnsi directly with fixed inputs. The later ones set
 * TERM and usually NO_COLOR, put a pseudo-terminal of a given size on standard output, drive a
 * TtyTerminal through its calls and compare the captured bytes exactly. The environment and the
 * pseudo-terminal have to be in place before the TtyTerminal is constructed.
 */
#include "platform/terminal_caps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/screen_text.h"
#include "platform/tty_terminal.h"
#include "support/pseudo_terminal.h"

namespace tallyrix {
namespace {

using testing::Env;
using testing::readingScreen;
using testing::TerminalOnStandardOutput;

// The 24x80 and 25x79 rows are each one short in one dimension, which is enough to lose the full
// screen. "dumber" shows that the whole name is compared, not a prefix. "dumb" without a terminal
// keeps controls true, because the check for no terminal comes first and ends the choice.
TEST(TerminalCaps, WhatTheEnvironmentSays) {
  struct Case {
    bool tty;
    const char* term;
    const char* noColour;
    int rows, columns;
    Display display;
    bool colour;
    bool controls;
  } cases[] = {
      {false, "xterm", nullptr, 25, 80, Display::Plain, true, true},
      {true, "xterm", nullptr, 25, 80, Display::FullScreen, true, true},
      // size unknown: taken as 80x25
      {true, "xterm", nullptr, 0, 0, Display::FullScreen, true, true},
      {true, "xterm", nullptr, 50, 200, Display::FullScreen, true, true},
      {true, "xterm", nullptr, 24, 80, Display::ProgressLine, true, true},
      {true, "xterm", nullptr, 25, 79, Display::ProgressLine, true, true},
      {true, "xterm", nullptr, 20, 60, Display::ProgressLine, true, true},
      {true, "dumb", nullptr, 25, 80, Display::ProgressLine, true, false},
      {true, "dumb", nullptr, 50, 200, Display::ProgressLine, true, false},
      {true, "dumb", nullptr, 20, 60, Display::ProgressLine, true, false},
      {false, "dumb", nullptr, 25, 80, Display::Plain, true, true},
      {true, "dumber", nullptr, 25, 80, Display::FullScreen, true, true},
      {true, nullptr, nullptr, 25, 80, Display::Plain, true, true},
      {true, "", nullptr, 25, 80, Display::Plain, true, true},
      {true, "xterm", "1", 25, 80, Display::FullScreen, false, true},
      // set but empty does not count
      {true, "xterm", "", 25, 80, Display::FullScreen, true, true},
      {false, nullptr, "yes", 25, 80, Display::Plain, false, true},
  };
  for (const Case& c : cases) {
    const TerminalCaps caps = terminalCaps(c.tty, c.term, c.noColour, c.rows, c.columns);
    // Names the failing table row in the message, since the cases share these three expectations.
    const std::string what = std::string(c.term ? c.term : "(unset)") + " " +
                             std::to_string(c.rows) + "x" + std::to_string(c.columns) +
                             (c.noColour ? " NO_COLOR" : "");
    EXPECT_EQ(caps.display, c.display) << what;
    EXPECT_EQ(caps.colour, c.colour) << what;
    EXPECT_EQ(caps.controls, c.controls) << what;
  }
}

// The unit follows the total, so 1024 of 4096 MB reads "1.0 of 4.0 GB"; at 8 seconds that is 128
// MB/s, and the remaining 3072 MB take 24 seconds. The percentage is cut, not rounded up: 1 of 101
// MB is 0%, with 100 seconds left shown as 1:40. A total of 0 counts as 100%, which avoids
// dividing by it. Zero seconds leave out the rate, and width 10 cuts the line in the middle of a
// number.
TEST(ProgressLine, NameBytesPercentRateAndTimeLeft) {
  constexpr std::uint64_t MB = 1 << 20;
  struct Case {
    const char* name;
    std::uint64_t read, total;
    double seconds;
    int width;
    const char* line;
  } cases[] = {
      {"RA.LOG", 0, 0, 0, 79, "RA.LOG  0.0 of 0.0 KB  100%"},
      {"RA.LOG", 512 * 1024, MB, 0, 79, "RA.LOG  0.5 of 1.0 MB  50%"},
      {"FD.LOG", 50 * MB, 100 * MB, 2.0, 79, "FD.LOG  50.0 of 100.0 MB  50%  25.0 MB/s  0:02 left"},
      {"RA.LOG", 1024 * MB, 4096 * MB, 8.0, 79,
       "RA.LOG  1.0 of 4.0 GB  25%  128.0 MB/s  0:24 left"},
      {"RA.LOG", MB, 101 * MB, 1.0, 79, "RA.LOG  1.0 of 101.0 MB  0%  1.0 MB/s  1:40 left"},
      {"RA.LOG", 1024 * MB, 4096 * MB, 8.0, 10, "RA.LOG  1."},
  };
  for (const Case& c : cases) {
    ReadProgress p;
    // progressLine does not look at this flag; only the name, the two byte counts and the seconds
    // shape the line.
    p.reading = true;
    p.name = c.name;
    p.bytesRead = c.read;
    p.totalBytes = c.total;
    EXPECT_EQ(progressLine(p, c.seconds, c.width), c.line);
  }
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(RenderAnsi, WithoutColourWritesNoSgrSequence) {
  Screen screen;
  // Byte 0xd5 is the code-page-437 glyph "╒". Its colours differ from the default cell's, so with
  // colour on this row would need SGR sequences before and after it.
  screen.at(2, 1) = Cell{0xd5, 14, 1};
  std::string whole;
  for (int r = 1; r <= 25; ++r) {
    // With no previous screen the blank rows are positioned and written in full too. The glyph
    // takes several UTF-8 bytes but one column, hence 79 blanks after it.
    whole += "\x1b[" + std::to_string(r) + ";1H" + (r == 2 ? "╒" + blanks(79) : blanks(80));
  }
  EXPECT_EQ(renderAnsi(screen, nullptr, false), whole);
}

// The expected bytes come from renderAnsi itself, so the tests using this check what TtyTerminal
// puts around the drawing; the test above pins the drawing.
std::string wholeScreenWithoutColour(const Screen& screen) {
  return renderAnsi(screen, nullptr, false);
}

TEST(TtyTerminalCaps, NoColourDrawsTheSameLayoutWithoutColours) {
  Env term("TERM", "xterm");
  Env noColour("NO_COLOR", "1");
  const Screen screen = readingScreen();
  std::string out;
  {
    TerminalOnStandardOutput pty(25, 80);
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    // Declared after pty, so it is destroyed first, while the pseudo-terminal still exists.
    TtyTerminal terminal;
    terminal.update(screen);
    terminal.finish(screen);
    out = pty.output();
  }
  // The cursor is hidden and the screen cleared before the drawing; at the end the cursor is shown
  // again and placed. The cells appear once only: finish() must not redraw what update() has
  // already drawn.
  EXPECT_EQ(out,
            "\x1b[?25l\x1b[H\x1b[2J" + wholeScreenWithoutColour(screen) + "\x1b[?25h\x1b[19;1H");
}

TEST(TtyTerminalCaps, ADumbOrUnnamedTerminalGetsTheFinalScreenAsText) {
  // The cast gives both list elements the type const char*; a bare nullptr would leave the loop's
  // list type undeducible.
  for (const char* name : {"dumb", static_cast<const char*>(nullptr)}) {
    Env term("TERM", name);
    const Screen screen = readingScreen();
    std::string out;
    {
      TerminalOnStandardOutput pty(25, 80);
      ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
      TtyTerminal terminal;
      terminal.update(screen);
      terminal.beep();
      terminal.pause(screen, 5);
      terminal.finish(screen);
      out = pty.output();
    }
    // Six empty rows come before the text on row 7, and the blank rows below are dropped. The
    // update, the beep and the pause must leave no bytes of their own.
    EXPECT_EQ(out, "\n\n\n\n\n\nReading TALLYRIX.CTL\n") << (name ? name : "(unset)");
  }
}

TEST(TtyTerminalCaps, ASmallTerminalGetsAProgressLineAndTheFinalScreenAsText) {
  Env term("TERM", "xterm");
  Env noColour("NO_COLOR", nullptr);
  const Screen screen = readingScreen();
  ReadProgress progress;
  progress.reading = true;
  progress.name = "RA.LOG";
  progress.bytesRead = 512 * 1024;
  progress.totalBytes = 1 << 20;
  std::string during, after;
  {
    TerminalOnStandardOutput pty(20, 60);
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    TtyTerminal terminal(&progress);
    terminal.flush(screen);
    // The expectations take output() to return only what was written since the previous call, so
    // `during` and `after` do not overlap.
    during = pty.output();
    // The terminal was given a pointer to progress, so it can see the scan end without being told
    // by a call.
    progress.reading = false;
    terminal.pause(screen, 5);
    terminal.finish(screen);
    after = pty.output();
  }
  // "\r" returns to the start of the line and "\x1b[K" erases whatever a longer earlier line left
  // behind.
  EXPECT_EQ(during, "\rRA.LOG  0.5 of 1.0 MB  50%\x1b[K");
  EXPECT_EQ(after, "\r\x1b[K\n\n\n\n\n\nReading TALLYRIX.CTL\n");
}

// Nothing but text, "\r" and "\n": the line is overwritten with blanks to
// one column short of the width, and no bell rings.
TEST(TtyTerminalCaps, ADumbTerminalGetsAProgressLineWithoutEscapes) {
  Env term("TERM", "dumb");
  Env noColour("NO_COLOR", nullptr);
  const Screen screen = readingScreen();
  ReadProgress progress;
  progress.reading = true;
  progress.name = "RA.LOG";
  progress.bytesRead = 512 * 1024;
  progress.totalBytes = 1 << 20;
  std::string during, after;
  {
    TerminalOnStandardOutput pty(25, 80);
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    TtyTerminal terminal(&progress);
    terminal.flush(screen);
    during = pty.output();
    progress.reading = false;
    terminal.beep();
    terminal.pause(screen, 5);
    terminal.finish(screen);
    after = pty.output();
  }
  // The text is 26 columns wide, and 26 + 53 = 79. Writing into column 80 could make a terminal
  // wrap, and "\r" would then return to the wrong line.
  EXPECT_EQ(during, "\rRA.LOG  0.5 of 1.0 MB  50%" + blanks(53));
  // The blanks wipe the progress line, and the second "\r" brings the cursor back so that the
  // final text starts at column 1.
  EXPECT_EQ(after, "\r" + blanks(79) + "\r\n\n\n\n\n\nReading TALLYRIX.CTL\n");
}

TEST(TtyTerminalCaps, ALargerTerminalGetsTheScreenAsOnAnEightyByTwentyFiveOne) {
  Env term("TERM", "xterm");
  Env noColour("NO_COLOR", "1");
  const Screen screen = readingScreen();
  // Left at its defaults: having a progress object to watch must not by itself add a line below
  // the screen.
  ReadProgress idle;
  std::string out;
  {
    TerminalOnStandardOutput pty(40, 132);
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    TtyTerminal terminal(&idle);
    terminal.update(screen);
    terminal.finish(screen);
    out = pty.output();
  }
  EXPECT_EQ(out,
            "\x1b[?25l\x1b[H\x1b[2J" + wholeScreenWithoutColour(screen) + "\x1b[?25h\x1b[19;1H");
}

TEST(TtyTerminalCaps, ALargerTerminalShowsALongScanOnTheRowBelowTheScreen) {
  Env term("TERM", "xterm");
  Env noColour("NO_COLOR", "1");
  const Screen screen = readingScreen();
  ReadProgress progress;
  progress.reading = true;
  progress.name = "FD.LOG";
  progress.bytesRead = 0;
  progress.totalBytes = 3u << 20;
  std::string during, after;
  {
    TerminalOnStandardOutput pty(30, 100);
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    // Every scan counts as long here, so the line shows at once.
    TtyTerminal terminal(&progress, std::chrono::milliseconds(0));
    terminal.flush(screen);
    during = pty.output();
    progress.reading = false;
    terminal.finish(screen);
    after = pty.output();
  }
  // The 25 rows are drawn first and the progress line goes to row 26, the first one below them.
  // `after` holds no rows, because the cells did not change between flush() and finish().
  const std::string whole = "\x1b[?25l\x1b[H\x1b[2J" + wholeScreenWithoutColour(screen);
  // Nothing read yet: no rate and no time left.
  EXPECT_EQ(during, whole + "\x1b[26;1HFD.LOG  0.0 of 3.0 MB  0%\x1b[K");
  // The scan is over: the line is cleared before the cursor goes back.
  EXPECT_EQ(after, "\x1b[26;1H\x1b[K\x1b[?25h\x1b[19;1H");
}

TEST(TtyTerminalCaps, AResizeRedrawsTheWholeScreen) {
  Env term("TERM", "xterm");
  Env noColour("NO_COLOR", "1");
  const Screen screen = readingScreen();
  std::string first, redrawn, shrunk;
  {
    TerminalOnStandardOutput pty(25, 80);
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    TtyTerminal terminal;
    terminal.flush(screen);
    first = pty.output();
    // The terminal was not resized through its own process group here, so
    // the signal is sent by hand.
    pty.resize(30, 100);
    ::raise(SIGWINCH);
    // raise() returns only after a handler has run, so the resize is already noted here. The cells
    // are the same as before, so the full redraw has to come from the resize alone, and it is
    // expected at once although update() normally limits how often it draws.
    terminal.update(screen);
    redrawn = pty.output();
    pty.resize(20, 60);
    ::raise(SIGWINCH);
    terminal.update(screen);
    terminal.finish(screen);
    shrunk = pty.output();
  }
  const std::string whole = "\x1b[?25l\x1b[H\x1b[2J" + wholeScreenWithoutColour(screen);
  EXPECT_EQ(first, whole);
  EXPECT_EQ(redrawn, whole);
  // At 20x60 the screen no longer fits: the old drawing is cleared, the cursor is shown again and
  // the final screen follows as plain text. No progress object was passed, so no progress line
  // appears.
  EXPECT_EQ(shrunk, "\x1b[H\x1b[2J\x1b[?25h\n\n\n\n\n\nReading TALLYRIX.CTL\n");
}

}  // namespace
}  // namespace tallyrix
