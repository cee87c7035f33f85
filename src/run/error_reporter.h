#pragma once

#include <iostream>
#include <ostream>

#include "platform/clock.h"
#include "platform/files.h"
#include "base/console.h"
#include "base/error_classes.h"
#include "base/process_log.h"
#include "base/run_state.h"
#include "platform/run_error.h"
#include "run/failure_messages.h"

namespace tallyrix {

// The end of every failed run.
class ErrorReporter {
 public:
  // `diagnostics` receives what the handler cannot put in its own files.
  ErrorReporter(Files& files, Clock& clock, Console& console, const RunState& state,
                ProcessLog& processLog, std::ostream& diagnostics = std::cerr)
      : files_(files),
        clock_(clock),
        console_(console),
        state_(state),
        processLog_(processLog),
        diagnostics_(diagnostics) {}

  // Closes every file, appends the error report to TALLYRIX.ERR and the
  // failure entry to TALLYRIX.LOG, shows the error screen and waits. The
  // files go to homeDir for FileAlreadyOpen, BadFileName and OtherError, and
  // stay in the current directory for the other classes or when homeDir
  // cannot be entered. An error file that cannot be written is reported to
  // `diagnostics` and the rest still runs; so is where those that were
  // written went (see reportedInMessage). Returns the process exit status:
  // 1, or 128 + the signal when SIGINT or SIGTERM stopped the handler before
  // the failure entry was written (nothing more is written then, and no
  // error screen shown). Never throws.
  int handle(int errorNumber) noexcept;

 private:
  void enterHomeDir() noexcept;
  void writeErrorReport(ErrorClass errorClass, const std::string& errorNumberText) noexcept;
  void writeFailureEntry(ErrorClass errorClass, const std::string& errorNumberText) noexcept;
  void showErrorScreen(ErrorClass errorClass, const std::string& errorNumberText) noexcept;
  void reportOwnFailure(std::string_view what, const std::string& errorNumberText,
                        std::string_view why) noexcept;
  void sayWhereReported(const std::string& failureEntryPath) noexcept;

  Files& files_;
  Clock& clock_;
  Console& console_;
  const RunState& state_;
  ProcessLog& processLog_;
  std::ostream& diagnostics_;
  int interruptedBy_ = 0;
  std::string errorReportPath_;
};

}  // namespace tallyrix
