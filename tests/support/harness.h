#pragma once

#include <string>

#include "base/console.h"
#include "support/fakes.h"
#include "support/memory_files.h"

namespace tallyrix::testing {

// The doubles a step needs, wired together: files in memory, a fixed clock,
// a console whose writes are recorded in `marks` (see Console::setTranscript)
// as they take the program's own path to the screen, so a test that reads
// the screen after a scan sees what the marks drew there.
struct Harness {
  Harness() {
    console.setTranscript(&marks);
    console.setColour(11, 0);
  }

  MemoryFiles files;
  FakeClock clock;
  RecordingTerminal terminal;
  Console console{terminal};
  std::string marks;
};

}  // namespace tallyrix::testing
