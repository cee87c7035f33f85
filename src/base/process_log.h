#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "base/error_classes.h"
#include "base/run_state.h"

namespace tallyrix {

// TALLYRIX.LOG, the append-only history of runs, in the current directory.
class ProcessLog {
 public:
  ProcessLog(Files& files, Clock& clock, RunState& state)
      : files_(files), clock_(clock), state_(state) {}

  // Measures the run's elapsed seconds into the run state (a run that passes
  // midnight counts on into the new day), then appends the success entry.
  void appendSuccess(std::string_view raLogStyle, bool ansiReportCreated);
  // Appends the failure entry, carrying the start time of the run and the
  // time of the failure.
  void appendFailure(ErrorClass errorClass, std::string_view errorNumberText);
  // The host path the last entry went to; empty before one was written or
  // when the file layer does not say.
  const std::string& lastEntryPath() const { return lastEntryPath_; }

 private:
  std::string successEntry(std::string_view raLogStyle, bool ansiReportCreated);
  std::string failureEntry(ErrorClass errorClass, std::string_view errorNumberText);
  std::string firstLines(std::string_view raLogStyle);
  void append(const std::string& entry);

  Files& files_;
  Clock& clock_;
  RunState& state_;
  std::string lastEntryPath_;
};

}  // namespace tallyrix
