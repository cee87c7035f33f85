#include "report/report_writer.h"

#include <optional>

#include "report/output_writers.h"
#include "report/report_layout.h"

namespace tallyrix {

void ReportWriter::write(const RunSummary& run, const RunSettings& settings,
                         std::string_view raLogStyle, const std::function<void()>& beforeSuccess) {
  console_.setColour(palette::kReportNotice);
  console_.write(" Creating report");

  const std::string report = formatReport(*run.record, run.systemName);
  // Each file stays open until the next one is open, so that a copy named
  // like the report fails as a file already open instead of replacing it.
  FileId open = 0;
  bool anyOpen = false;
  const auto closeOpen = [&] {
    if (anyOpen) files_.close(open);
    anyOpen = false;
  };
  bool ansiCreated = false;
  for (const OutputWriter& writer : outputWriters()) {
    if (writer.channel != OutputChannel::RunFile) continue;
    const std::optional<std::string_view> name = writer.fileName(settings);
    if (!name) {
      closeOpen();
      console_.write(" \xfe");
      continue;
    }
    FileId file = 0;
    try {
      file = files_.openReplace(*name);
    } catch (...) {
      closeOpen();
      throw;
    }
    closeOpen();
    open = file;
    anyOpen = true;
    // Made from the bytes the report was written with: the report's name
    // may mean another file by now.
    files_.write(file, writer.format(run, report));
    if (writer.name == kAnsiCopyOutput) ansiCreated = true;
  }
  closeOpen();
  files_.changeDir(settings.homeDir);
  if (beforeSuccess) beforeSuccess();
  processLog_.appendSuccess(raLogStyle, ansiCreated);
}

bool ReportWriter::writeAnsiReport(std::string_view report, std::string_view ansiReportName) {
  if (!wantsAnsiCopy(ansiReportName)) {
    console_.write(" \xfe");
    return false;
  }
  const FileId ansi = files_.openReplace(ansiReportName);
  files_.write(ansi, formatAnsiCopy(report));
  files_.close(ansi);
  return true;
}

}  // namespace tallyrix
