#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "base/console.h"
#include "base/version.h"
#include "platform/clock.h"
#include "platform/drive_map.h"
#include "platform/error_output.h"
#include "platform/host_path.h"
#include "platform/interrupt.h"
#include "platform/output_file.h"
#include "platform/posix_files.h"
#include "platform/processors.h"
#include "platform/quiet_terminal.h"
#include "platform/read_progress.h"
#include "platform/tty_terminal.h"
#include "history/history_store.h"
#include "run/options.h"
#include "run/recording_files.h"
#include "run/run_driver.h"
#include "run/write_filter.h"

namespace {

int usageError(const std::string& what) {
  std::cerr << "tallyrix: " << what << "\nTry 'tallyrix --help' for more information.\n";
  return 2;
}

// Before the terminal, which then leaves the first signal to the run.
void setUpSignals() {
  tallyrix::ignoreWriteSignals();
  tallyrix::installInterruptHandling();
}

}  // namespace

int main(int argc, char** argv) {
  tallyrix::Options options;
  if (auto error = tallyrix::parseOptions(argc, argv, options)) return usageError(*error);
  if (options.help) {
    std::cout << tallyrix::helpText();
    return 0;
  }
  if (options.version) {
    std::cout << "tallyrix " << tallyrix::kVersionNumber << "\n";
    return 0;
  }

  // The run changes directories; a relative output name means the
  // directory the program was started in.
  tallyrix::OutputRequest outputs = options.outputs;
  for (auto& [option, path] : outputs.paths) {
    if (path != "-") path = tallyrix::absolutePath(path);
  }

  // Named like the outputs: from the directory the program was started in.
  const std::string historyPath =
      options.history.empty() ? std::string() : tallyrix::absolutePath(options.history);

  tallyrix::DriveMap drives;
  if (const char* list = std::getenv("TALLYRIX_DRIVES")) {
    if (auto error = drives.mountList(list)) return usageError("TALLYRIX_DRIVES: " + *error);
  }
  for (const std::string& drive : options.drives) {
    if (auto error = drives.mountList(drive)) return usageError("--drive: " + *error);
  }
  // Refused now, not met as a failure at the first name on the drive.
  if (auto error = drives.badMount([](const std::string& root) {
        struct stat info {};
        if (::stat(root.c_str(), &info) != 0) return errno;
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
      })) {
    return usageError(*error);
  }
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) {
    return usageError("cannot enter " + options.directory + ": " + std::strerror(errno));
  }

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

  setUpSignals();
  // Every line of the run meant for standard error goes through here, to be
  // held while the screen is drawn on the same terminal.
  tallyrix::StandardErrorOutput standardError;
  tallyrix::HeldErrorOutput errorLines(standardError);
  tallyrix::ErrorStream errors(errorLines);
  tallyrix::PosixFiles posixFiles(std::move(drives));
  posixFiles.setWarnings(&errors);
  posixFiles.setDiagnostics(errors);
  tallyrix::ReadProgress progress;
  posixFiles.setProgress(&progress);
  posixFiles.fitThreadsTo(tallyrix::SystemProcessors());
  std::unique_ptr<tallyrix::WriteFilter> filter;
  if (options.dryRun || options.noStamp) {
    filter = std::make_unique<tallyrix::WriteFilter>(
        posixFiles, options.dryRun ? tallyrix::WriteFilter::Mode::DryRun
                                   : tallyrix::WriteFilter::Mode::NoStamp);
  }
  tallyrix::Files& filtered = filter ? static_cast<tallyrix::Files&>(*filter) : posixFiles;
  // Only a run asked for the outputs notes which logs it read.
  std::unique_ptr<tallyrix::RecordingFiles> recording;
  if (outputs.any()) recording = std::make_unique<tallyrix::RecordingFiles>(filtered);
  tallyrix::Files& files = recording ? static_cast<tallyrix::Files&>(*recording) : filtered;

  tallyrix::SystemClock clock;
  // A dry run's standard output is the report alone.
  std::unique_ptr<tallyrix::Terminal> terminal;
  if (options.quiet || options.dryRun) {
    terminal = std::make_unique<tallyrix::QuietTerminal>();
  } else {
    auto tty = std::make_unique<tallyrix::TtyTerminal>(&progress);
    tty->holdErrorLines(errorLines);
    terminal = std::move(tty);
  }
  tallyrix::Console console(*terminal);
  tallyrix::RunDriver driver(files, clock, console, errors);
  driver.setMessages(&errors);
  if (recording) driver.requestOutputs(std::move(outputs), *recording, outputFd);
  if (!historyPath.empty()) {
    const bool readOnly = options.dryRun;
    driver.keepHistory({[historyPath, readOnly] { return tallyrix::openHistory(historyPath, readOnly); },
                        options.from, options.to, !readOnly});
  }
  const int status = driver.run();
  if (options.dryRun && status == 0) {
    std::cout << tallyrix::textAsUtf8(filter->replaced(driver.state().settings.reportName))
              << std::flush;
  }
  return status;
}
