/*
 * Gathers the results of a finished run into one RunSummary and writes the extra outputs asked for
 * on the command line. summariseRun fills the summary; writeOutputs formats the report once, has
 * each requested writer make its bytes and passes them to writeOne, which sends them to a file or
 * to standard output.
 */
#include "run/extra_outputs.h"

#include <cstring>
#include <ostream>

#include "fd/fd_log_scanner.h"
#include "platform/output_file.h"
#include "report/report_layout.h"

namespace tallyrix {

RunSummary summariseRun(const RunState& state, const StatisticsRecord& record,
                        const CallTally& calls,
                        std::span<const std::pair<std::string, ReadFacts>> scanned,
                        std::string date) {
  RunSummary run;
  run.date = std::move(date);
  run.startTime = state.startTimeText;
  run.elapsedSeconds = state.elapsedSeconds;
  run.systemName = state.settings.systemName;
  // The summary keeps only the addresses, so `record` and `calls` must outlive it.
  run.record = &record;
  run.calls = &calls;

  const RunSettings& settings = state.settings;
  const bool withMailer = settings.fdLogDir != ";";
  // A log without an entry in `scanned` gets default facts instead of a read past the end of the
  // span.
  const auto factsOf = [&](std::size_t scan) {
    return scan < scanned.size() ? scanned[scan].second : ReadFacts{};
  };
  run.logs.push_back(
      {"activity", settings.raLogName, std::string(state.raLogStyleName()), factsOf(0)});
  const std::string mailerStyle =
      state.mailerLogStyle.empty() ? std::string(kFdLogStyleName) : state.mailerLogStyle;
  if (withMailer) run.logs.push_back({"mailer", settings.fdLogName, mailerStyle, factsOf(1)});
  return run;
}

namespace {

int writeOne(const std::string& path, std::string_view bytes, int stdoutFd, std::string_view what,
             std::ostream& messages) {
  const int err = path == "-" ? writeAll(stdoutFd, bytes) : replaceFileWhole(path, bytes);
  if (err == 0) return 0;
  messages << "tallyrix: the " << what << " output " << (path == "-" ? "(standard output)" : path)
           << " could not be written: " << std::strerror(err) << "\n";
  return 1;
}

}  // namespace

int writeOutputs(const OutputRequest& request, const RunSummary& run, int stdoutFd,
                 std::ostream& messages) {
  const std::string report = formatReport(*run.record, run.systemName);
  int status = 0;
  for (const OutputWriter& writer : outputWriters()) {
    if (writer.channel != OutputChannel::CommandLine) continue;
    const std::optional<std::string_view> path = request.pathFor(writer.option);
    if (!path) continue;
    const std::string bytes = writer.format(run, report);
    // A failure sets the status but does not stop the loop, so the outputs after it are still
    // tried.
    if (writeOne(std::string(*path), bytes, stdoutFd, writer.name, messages) != 0) status = 1;
  }
  return status;
}

}  // namespace tallyrix
