#include <cstring>
#include <iostream>

#include "platform/clock.h"
#include "platform/interrupt.h"
#include "platform/posix_files.h"
#include "platform/tty_terminal.h"
#include "base/console.h"
#include "base/version.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::cout << "Usage: tallyrix\n"
                   "Counts the day's RemoteAccess and FrontDoor log events and writes the\n"
                   "statistics report. Settings come from TALLYRIX.CTL in the current\n"
                   "directory; see tallyrix(1).\n";
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::cout << "tallyrix " << tallyrix::kVersionNumber << "\n";
      return 0;
    }
    std::cerr << "usage: tallyrix (takes no arguments; try --help)\n";
    return 2;
  }
  // Before the terminal, which then leaves the first signal to the run.
  tallyrix::installInterruptHandling();
  tallyrix::PosixFiles files;
  tallyrix::SystemClock clock;
  tallyrix::TtyTerminal terminal;
  tallyrix::Console console(terminal);
  return tallyrix::RunDriver(files, clock, console).run();
}
