#include <getopt.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/clock.h"
#include "platform/interrupt.h"
#include "platform/output_file.h"
#include "platform/posix_files.h"
#include "platform/tty_terminal.h"
#include "base/call_tally.h"
#include "base/console.h"
#include "run/extra_outputs.h"
#include "run/recording_files.h"
#include "run/run_driver.h"

namespace {

constexpr const char* kUsage = "usage: tallyrix [--json FILE] [--html FILE] (try --help)\n";

enum Option { kHelp = 1, kVersion, kJson, kHtml };

// What the command line asks for; `status` is set when the program should
// exit at once with it.
struct CommandLine {
  tallyrix::OutputRequest outputs;
  int status = -1;
};

CommandLine parseCommandLine(int argc, char** argv) {
  static const option kOptions[] = {
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"json", required_argument, nullptr, kJson},
      {"html", required_argument, nullptr, kHtml},
      {nullptr, 0, nullptr, 0},
  };
  CommandLine line;
  opterr = 0;
  int opt;
  while ((opt = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (opt) {
      case kHelp:
        std::cout << "Usage: tallyrix [--json FILE] [--html FILE]\n"
                     "Counts the day's RemoteAccess and FrontDoor log events and writes the\n"
                     "statistics report. Settings come from TALLYRIX.CTL in the current\n"
                     "directory; see tallyrix(1).\n"
                     "  --json FILE  also write the counts as JSON (- for standard output)\n"
                     "  --html FILE  also write a web page with the report and charts\n"
                     "Both are written only after a successful run.\n";
        line.status = 0;
        return line;
      case kVersion:
        std::cout << "tallyrix 1.9c\n";
        line.status = 0;
        return line;
      case kJson:
      case kHtml: {
        std::string path = optarg;
        if (path.empty()) {
          std::cerr << "tallyrix: --" << (opt == kJson ? "json" : "html") << " needs a file name\n" << kUsage;
          line.status = 2;
          return line;
        }
        // The run changes directories; a relative name means the start one.
        if (path != "-") path = tallyrix::absolutePath(path);
        (opt == kJson ? line.outputs.jsonPath : line.outputs.htmlPath) = path;
        break;
      }
      default:
        std::cerr << kUsage;
        line.status = 2;
        return line;
    }
  }
  if (optind < argc || (line.outputs.jsonPath == "-" && line.outputs.htmlPath == "-")) {
    std::cerr << kUsage;
    line.status = 2;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine commandLine = parseCommandLine(argc, argv);
  if (commandLine.status >= 0) return commandLine.status;
  const tallyrix::OutputRequest& outputs = commandLine.outputs;

  // An output on standard output keeps it to itself; the screen then goes
  // to standard error.
  int outputFd = STDOUT_FILENO;
  if (outputs.toStandardOutput()) {
    outputFd = ::dup(STDOUT_FILENO);
    if (outputFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      std::cerr << "tallyrix: standard output cannot be set aside for the output\n";
      return 2;
    }
  }

  // Before the terminal, which then leaves the first signal to the run.
  tallyrix::installInterruptHandling();
  tallyrix::PosixFiles posixFiles;
  tallyrix::SystemClock clock;
  tallyrix::TtyTerminal terminal;
  tallyrix::Console console(terminal);
  if (!outputs.any()) return tallyrix::RunDriver(posixFiles, clock, console).run();

  tallyrix::RecordingFiles files(posixFiles);
  tallyrix::CallTally calls;
  const std::string date = clock.date();
  tallyrix::RunDriver driver(files, clock, console);
  driver.tallyCallsInto(&calls);
  const int status = driver.run();
  if (status != 0) return status;
  const tallyrix::RunSummary run = tallyrix::summariseRun(driver.state(), driver.record(), calls, files, date);
  return tallyrix::writeOutputs(outputs, run, outputFd);
}
