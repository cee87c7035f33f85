#pragma once

#include <memory>

#include "platform/terminal.h"

namespace tallyrix {

// The process's standard output. On a terminal the screen is drawn with
// ANSI sequences and UTF-8 glyphs, at most about 30 times a second; off a
// terminal nothing is drawn until finish() prints the final screen once as
// plain text.
class TtyTerminal : public Terminal {
 public:
  TtyTerminal();
  ~TtyTerminal() override;

  void update(const Screen& screen) override;
  void beep() override;
  void pause(const Screen& screen, double seconds) override;
  void finish(const Screen& screen) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyrix
