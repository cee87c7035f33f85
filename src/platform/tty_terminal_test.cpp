/*
 * Checks the bytes that a Screen turns into, first from the two renderers alone and then from a
 * whole TtyTerminal. The renderer tests fill cells with put() and compare the text or escape
 * sequences exactly, so a change in their order or an extra colour sequence fails them. The
 * terminal tests swap standard output for a pipe or a pseudo-terminal before they build the
 * TtyTerminal, because its constructor looks at the output to choose how it will draw. The last
 * one forks, since the signal it raises has to end a process.
 */
#include "platform/tty_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/screen_text.h"
#include "support/pseudo_terminal.h"

namespace tallyrix {
namespace {

// Writes one cell per byte, not per UTF-8 character, and never moves to the next row, so the text
// has to fit: "ab" at column 79 takes columns 79 and 80.
void put(Screen& screen, int row, int column, std::string_view text, int fg, int bg) {
  for (char c : text) {
    screen.at(row, column++) = Cell{static_cast<unsigned char>(c), static_cast<unsigned char>(fg),
                                    static_cast<unsigned char>(bg)};
  }
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(RenderPlain, TrimsBlanksAndDropsEmptyRowsAtTheBottom) {
  Screen screen;
  put(screen, 1, 1, "\xd5\xcd\xcd\xb8", 14, 1);
  put(screen, 3, 5, "took 12 seconds", 0, 2);
  // The length is given because a string built from the bare literal would end at its first NUL
  // and put nothing.
  put(screen, 3, 30, std::string("\0\0", 2), 0, 2);  // NUL shows as a blank
  put(screen, 4, 2, "\x01\xfe\xe8", 11, 0);
  put(screen, 6, 80, " ", 15, 4);  // a coloured blank is still a blank
  EXPECT_EQ(renderPlain(screen),
            "╒══╕\n"
            "\n"
            "    took 12 seconds\n"
            " ☺■Φ\n");
  EXPECT_EQ(renderPlain(Screen{}), "");
}

TEST(RenderAnsi, DrawsChangedRowsInAnsiColours) {
  const Screen before;
  Screen after;
  put(after, 2, 1, "\xd5", 14, 1);
  put(after, 2, 79, "ab", 4, 6);
  // One glyph, 77 blanks and two letters make up the 80 columns: a row with any change is drawn
  // whole.
  const std::string row2 =
      "\x1b[2;1H\x1b[0;93;44m╒\x1b[0;37;40m" + blanks(77) + "\x1b[0;31;43mab\x1b[0m";
  EXPECT_EQ(renderAnsi(after, &before), row2);
  EXPECT_EQ(renderAnsi(after, &after), "");

  std::string whole = "\x1b[1;1H\x1b[0;37;40m" + blanks(80);
  whole += "\x1b[2;1H\x1b[0;93;44m╒\x1b[0;37;40m" + blanks(77) + "\x1b[0;31;43mab";
  // Row 3 has to name its colours again because row 2 ended in 31;43; rows 4 to 25 keep them and
  // carry only a cursor move.
  whole += "\x1b[3;1H\x1b[0;37;40m" + blanks(80);
  for (int r = 4; r <= 25; ++r) whole += "\x1b[" + std::to_string(r) + ";1H" + blanks(80);
  whole += "\x1b[0m";
  EXPECT_EQ(renderAnsi(after, nullptr), whole);
}

TEST(RenderAnsi, MapsThePaletteToAnsiColourNumbers) {
  const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  const int background[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  const Screen before;
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      Screen after;
      put(after, 1, 1, "x", fg, bg);
      const std::string sgr =
          "\x1b[0;" + std::to_string(foreground[fg]) + ";" + std::to_string(background[bg]) + "mx";
      EXPECT_NE(renderAnsi(after, &before).find(sgr), std::string::npos)
          << "colour " << fg << " on " << bg;
    }
  }
}

// Points standard output somewhere else for the life of the object.
std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

TEST(TtyTerminal, OffATerminalPrintsOnlyTheFinalScreenAsText) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  Screen screen;
  put(screen, 2, 3, "Reading TALLYRIX.CTL \xe8", 15, 0);
  {
    // Declared before the terminal and so destroyed after it, which keeps the output redirected
    // while the terminal's destructor runs.
    testing::StandardStreamsTo redirect(pipeFds[1]);
    TtyTerminal terminal;
    terminal.update(screen);
    terminal.beep();
    terminal.pause(screen, 1);
    put(screen, 3, 1, "\xd4\xcd\xbe", 4, 7);
    terminal.finish(screen);
  }
  ::close(pipeFds[1]);
  // A pipe reports its end only when no write end is left open, so drain() would wait forever if
  // it ran before the redirection ended and pipeFds[1] was closed.
  const std::string out = drain(pipeFds[0]);
  ::close(pipeFds[0]);
  EXPECT_EQ(out, "\n  Reading TALLYRIX.CTL Φ\n╘═╛\n");
}

// A pseudo-terminal of the screen's size that passes for a colour
// terminal, whatever the tests run in.
struct Pty : testing::PseudoTerminal {
  Pty() {
    ::setenv("TERM", "xterm", 1);
    ::unsetenv("NO_COLOR");
  }
};

std::string firstDrawingOfABlankScreen() {
  std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  out += "\x1b[1;1H\x1b[0;37;40m" + blanks(80);
  for (int r = 2; r <= 25; ++r) out += "\x1b[" + std::to_string(r) + ";1H" + blanks(80);
  return out + "\x1b[0m";
}

TEST(TtyTerminal, OnATerminalDrawsChangesAndLeavesTheCursorShown) {
  Pty pty;
  ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
  Screen screen;
  std::string first, rest;
  {
    testing::StandardStreamsTo redirect(pty.slave());
    TtyTerminal terminal;
    terminal.update(screen);
    first = pty.output();
    terminal.beep();
    put(screen, 3, 30, "took 12 seconds", 0, 2);
    screen.cursorRow = 19;
    screen.cursorColumn = 1;
    terminal.finish(screen);
    rest = pty.output();
  }
  EXPECT_EQ(first, firstDrawingOfABlankScreen());
  // Only row 3 differs from the last drawing, and its 29 + 15 + 36 cells fill the row. The first
  // reset ends the row's drawing; the second belongs to the tail that finish() adds.
  EXPECT_EQ(rest, "\a\x1b[3;1H\x1b[0;37;40m" + blanks(29) + "\x1b[0;30;42mtook 12 seconds" +
                      "\x1b[0;37;40m" + blanks(36) + "\x1b[0m" + "\x1b[0m\x1b[?25h\x1b[19;1H");
}

TEST(TtyTerminal, ASignalRestoresTheTerminalAndStillEndsTheProcess) {
  Pty pty;
  ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The exit with 3 is reached only if the signal fails to end the child, and WIFSIGNALED then
  // reports it.
  if (child == 0) {
    ::dup2(pty.slave(), STDOUT_FILENO);
    TtyTerminal terminal;
    terminal.update(Screen{});
    ::raise(SIGTERM);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(pty.output(), firstDrawingOfABlankScreen() + "\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
}

}  // namespace
}  // namespace tallyrix
