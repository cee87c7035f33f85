#pragma once

#include <memory>
#include <string>

#include "platform/terminal.h"

namespace tallyrix {

// The process's standard output. On a terminal the screen is drawn with
// ANSI sequences and UTF-8 glyphs, at most about 30 times a second, with the
// cursor hidden; finish() shows the cursor again at the screen's cursor
// position, and SIGINT or SIGTERM restore the terminal before the process
// ends. Off a terminal nothing is drawn until finish() prints the final
// screen once as plain text. Pauses wait for a key only when standard input
// and output are both terminals.
class TtyTerminal : public Terminal {
 public:
  TtyTerminal();
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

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

// The screen as UTF-8 text: each row's glyphs with trailing blanks trimmed,
// ended by "\n"; the empty rows at the bottom are left out.
std::string renderPlain(const Screen& screen);

// ANSI sequences that draw the rows of `next` differing from `previous`
// (every row when `previous` is null): each row is positioned at its column
// 1 and written whole, with an SGR sequence wherever the colours change, and
// a drawing that wrote anything ends with an SGR reset. The cursor is left
// where the last row ended.
std::string renderAnsi(const Screen& next, const Screen* previous);

}  // namespace tallyrix
