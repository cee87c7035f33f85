#pragma once

// What the tests of the terminal need: a pseudo-terminal, the standard
// streams sent to it, the environment it is told of and a screen to draw.

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/screen.h"

namespace tallyrix::testing {

// A pseudo-terminal in raw mode of `rows` by `columns`, whose far end the
// test reads.
class PseudoTerminal {
 public:
  explicit PseudoTerminal(int rows = 25, int columns = 80);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  // The terminal's own end, which the program writes to; -1 when none
  // could be had.
  int slave() const { return slave_; }
  void resize(int rows, int columns);
  // Everything written to the terminal so far: a marker is written after
  // it and the far end read up to the marker.
  std::string output();

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Standard output, and standard error when asked, go to `fd` until this is
// destroyed.
class StandardStreamsTo {
 public:
  explicit StandardStreamsTo(int fd, bool alsoStandardError = false);
  ~StandardStreamsTo();
  StandardStreamsTo(const StandardStreamsTo&) = delete;
  StandardStreamsTo& operator=(const StandardStreamsTo&) = delete;

 private:
  int savedOut_ = -1;
  int savedErr_ = -1;
};

// A raw pseudo-terminal of `rows` by `columns` as standard output, and as
// standard error when asked, until it is destroyed.
class TerminalOnStandardOutput : public PseudoTerminal {
 public:
  TerminalOnStandardOutput(int rows, int columns, bool alsoStandardError = false)
      : PseudoTerminal(rows, columns), streams_(slave(), alsoStandardError) {}

 private:
  StandardStreamsTo streams_;
};

// The screen as a run first draws it: "Reading TALLYRIX.CTL" on row 7, the
// cursor on row 19.
Screen readingScreen();

// Sets an environment variable for one test, or removes it (nullptr).
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~Env() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tallyrix::testing
