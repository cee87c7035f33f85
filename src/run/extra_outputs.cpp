#include "run/extra_outputs.h"

#include <cstring>
#include <iostream>

#include "platform/output_file.h"
#include "report/html_output.h"
#include "report/json_output.h"

namespace tallyrix {

RunSummary summariseRun(const RunState& state, const StatisticsRecord& record,
                        const CallTally& calls, const RecordingFiles& files, std::string date) {
  RunSummary run;
  run.date = std::move(date);
  run.startTime = state.startTimeText;
  run.elapsedSeconds = state.elapsedSeconds;
  run.systemName = state.settings.systemName;
  run.record = &record;
  run.calls = &calls;

  const RunSettings& settings = state.settings;
  const bool withMailer = settings.fdLogDir != ";";
  const auto& scanned = files.scannedLogs();
  const auto factsOf = [&](std::size_t scan) {
    return scan < scanned.size() ? scanned[scan].second : ReadFacts{};
  };
  run.logs.push_back(
      {"activity", settings.raLogName, std::string(state.raLogStyleName()), factsOf(0)});
  if (withMailer) run.logs.push_back({"mailer", settings.fdLogName, "FrontDoor", factsOf(1)});
  return run;
}

namespace {

int writeOne(const std::string& path, std::string_view bytes, int stdoutFd, const char* what) {
  const int err = path == "-" ? writeAll(stdoutFd, bytes) : replaceFileWhole(path, bytes);
  if (err == 0) return 0;
  std::cerr << "tallyrix: the " << what << " output " << (path == "-" ? "(standard output)" : path)
            << " could not be written: " << std::strerror(err) << "\n";
  return 1;
}

}  // namespace

int writeOutputs(const OutputRequest& request, const RunSummary& run, int stdoutFd) {
  int status = 0;
  if (!request.jsonPath.empty() &&
      writeOne(request.jsonPath, formatJson(run), stdoutFd, "JSON") != 0) {
    status = 1;
  }
  if (!request.htmlPath.empty() &&
      writeOne(request.htmlPath, formatHtml(run), stdoutFd, "HTML") != 0) {
    status = 1;
  }
  return status;
}

}  // namespace tallyrix
