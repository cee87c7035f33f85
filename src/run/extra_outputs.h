#pragma once

#include <ostream>
#include <span>
#include <string>
#include <utility>

#include "platform/files.h"
#include "base/call_tally.h"
#include "base/run_state.h"
#include "base/statistics_record.h"
#include "report/output_writers.h"
#include "report/run_summary.h"

namespace tallyrix {

// The summary of a run whose scans are done: the logs are `scanned`, the
// name and facts of each scanned log in the order of the scans (the
// activity log first), and `record` already holds its derived totals.
RunSummary summariseRun(const RunState& state, const StatisticsRecord& record,
                        const CallTally& calls,
                        std::span<const std::pair<std::string, ReadFacts>> scanned,
                        std::string date);

// Writes each CommandLine output that `request` names; "-" goes to
// `stdoutFd`. A failure is told on `messages`. Returns 0, or 1 when an
// output could not be written (the run's status is then 3).
int writeOutputs(const OutputRequest& request, const RunSummary& run, int stdoutFd,
                 std::ostream& messages);

}  // namespace tallyrix
