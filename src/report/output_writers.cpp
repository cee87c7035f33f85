#include "report/output_writers.h"

#include <array>

#include "report/ansi_copy.h"
#include "report/html_output.h"
#include "report/json_output.h"

namespace tallyrix {

namespace {

const std::array kWriters{
    OutputWriter{kReportOutput, OutputChannel::RunFile, {}, {},
                 [](const RunSettings& s) { return std::optional<std::string_view>(s.reportName); },
                 [](const RunSummary&, std::string_view report) { return std::string(report); }},
    OutputWriter{kAnsiCopyOutput, OutputChannel::RunFile, {}, {},
                 [](const RunSettings& s) {
                   return wantsAnsiCopy(s.ansiReportName)
                              ? std::optional<std::string_view>(s.ansiReportName)
                              : std::nullopt;
                 },
                 [](const RunSummary&, std::string_view report) { return formatAnsiCopy(report); }},
    OutputWriter{"JSON", OutputChannel::CommandLine, "json",
                 "after a successful run also write the counts as JSON\n"
                 "                         to FILE (- for standard output)",
                 nullptr, [](const RunSummary& run, std::string_view) { return formatJson(run); }},
    OutputWriter{"HTML", OutputChannel::CommandLine, "html",
                 "after a successful run also write a web page with the\n"
                 "                         report and charts to FILE (- for standard output)",
                 nullptr, [](const RunSummary& run, std::string_view) { return formatHtml(run); }},
};

}  // namespace

std::span<const OutputWriter> outputWriters() { return kWriters; }

bool OutputRequest::toStandardOutput() const {
  for (const auto& [option, path] : paths) {
    if (path == "-") return true;
  }
  return false;
}

std::optional<std::string_view> OutputRequest::pathFor(std::string_view option) const {
  const auto it = paths.find(option);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

}  // namespace tallyrix
