#pragma once

#include <chrono>
#include <memory>

#include "platform/read_progress.h"
#include "platform/terminal.h"

namespace tallyrix {

class HeldErrorOutput;

// The process's standard output. On a terminal the screen is drawn with
// ANSI sequences and UTF-8 glyphs, at most about 30 times a second, with the
// cursor hidden; finish() shows the cursor again at the screen's cursor
// position, and a signal that stops the run restores the terminal before
// the process ends. Once such a signal has come nothing more is drawn, and
// the terminal is restored with one write that never waits, so a terminal
// that nobody reads cannot hold the end up. Ctrl-Z restores the terminal
// before the process stops; when it goes on, the whole screen is drawn
// again. Off a terminal nothing is drawn until finish() prints the final
// screen once as plain text. Pauses wait for a key only when standard input
// and output are both terminals and the process is in the foreground.
//
// What the terminal can do is taken from the environment (see
// terminal_caps.h): TERM unset or "dumb" counts as no terminal; NO_COLOR
// leaves out every colour sequence; a terminal smaller than 80x25 gets one
// progress line while a log is read and the final screen as text at the
// end; a larger one gets the screen and, on its row 26, a progress line
// once a log has been read for a second. A change of size (SIGWINCH)
// redraws the whole screen. `progress` is what the file layer reports;
// `longScan` is how long a log is read before a larger terminal shows it.
class TtyTerminal : public Terminal {
 public:
  explicit TtyTerminal(const ReadProgress* progress = nullptr,
                       std::chrono::milliseconds longScan = std::chrono::seconds(1));
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  // When standard output is drawn on as a terminal (the screen, or a small
  // terminal's progress line) and standard error is that same terminal,
  // `lines` holds what is written to standard error from now on, and
  // finish() writes it after the final screen, below it: a drawing would
  // write over it, and a line written at the cursor would stand inside
  // the screen. A signal that ends the process writes it as well.
  // Otherwise nothing changes: standard error goes where it goes.
  void holdErrorLines(HeldErrorOutput& lines);

  void update(const Screen& screen) override;
  bool redrawDue() override;
  void flush(const Screen& screen) override;
  void beep() override;
  void pause(const Screen& screen, double seconds) override;
  void finish(const Screen& screen) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyrix
