#pragma once

#include <string>

#include "base/call_tally.h"
#include "base/run_state.h"
#include "base/statistics_record.h"
#include "report/run_summary.h"
#include "run/recording_files.h"

namespace tallyrix {

// The outputs beyond the report that the command line asked for. A path is
// absolute, "-" for standard output, or empty for none.
struct OutputRequest {
  std::string jsonPath;
  std::string htmlPath;
  bool any() const { return !jsonPath.empty() || !htmlPath.empty(); }
  bool toStandardOutput() const { return jsonPath == "-" || htmlPath == "-"; }
};

// The summary of a successful run: the logs are those that `files` saw
// scanned, the activity log first.
RunSummary summariseRun(const RunState& state, const StatisticsRecord& record,
                        const CallTally& calls, const RecordingFiles& files, std::string date);

// Writes each requested output; "-" goes to `stdoutFd`. A failure is told
// on standard error. Returns 0, or 1 when an output could not be written.
int writeOutputs(const OutputRequest& request, const RunSummary& run, int stdoutFd);

}  // namespace tallyrix
