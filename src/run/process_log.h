#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "run/run_state.h"

namespace tallyrix {

enum class ErrorClass { FileMissing, FileAlreadyOpen, BadFileName, PathNotFound, OtherError };

// TALLYRIX.LOG, the append-only history of runs, in the current directory.
class ProcessLog {
 public:
  ProcessLog(Files& files, Clock& clock, RunState& state)
      : files_(files), clock_(clock), state_(state) {}

  // Measures the run's elapsed seconds into the run state, then appends the
  // success entry.
  void appendSuccess(std::string_view raLogStyle, bool ansiReportCreated);
  void appendFailure(ErrorClass errorClass, std::string_view errorNumberText);

 private:
  Files& files_;
  Clock& clock_;
  RunState& state_;
};

}  // namespace tallyrix
