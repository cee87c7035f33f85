#pragma once

#include "platform/terminal.h"

namespace tallyrix {

// A display that shows nothing and never waits, for runs asked to be quiet.
class QuietTerminal : public Terminal {
 public:
  void update(const Screen&) override {}
  bool showsMarks() const override { return false; }
  void flush(const Screen&) override {}
  void beep() override {}
  void pause(const Screen&, double) override {}
  void finish(const Screen&) override {}
};

}  // namespace tallyrix
