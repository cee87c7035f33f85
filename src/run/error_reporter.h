#pragma once

#include "platform/clock.h"
#include "platform/files.h"
#include "run/console.h"
#include "run/process_log.h"
#include "run/run_state.h"

namespace tallyrix {

ErrorClass classifyError(int errorNumber);

// The end of every failed run.
class ErrorReporter {
 public:
  ErrorReporter(Files& files, Clock& clock, Console& console, const RunState& state,
                ProcessLog& processLog)
      : files_(files), clock_(clock), console_(console), state_(state), processLog_(processLog) {}

  // Closes every file, appends the error report to TALLYRIX.ERR and the
  // failure entry to TALLYRIX.LOG, shows the error screen and waits. Returns
  // the process exit status, 1. Never throws.
  int handle(int errorNumber);

 private:
  Files& files_;
  Clock& clock_;
  Console& console_;
  const RunState& state_;
  ProcessLog& processLog_;
};

}  // namespace tallyrix
