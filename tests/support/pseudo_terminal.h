#pragma once

#include <string>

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

}  // namespace tallyrix::testing
