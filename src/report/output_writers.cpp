/*
 * Keeps the table of output formats and answers what files the command line asked for. Each row
 * joins a format function to the way its file gets a name: from the run settings for RunFile rows,
 * through an option for CommandLine rows. The table is checked while compiling and handed out as a
 * span, which ReportWriter::write walks in row order for its RunFile rows.
 */
#include "report/output_writers.h"

#include <array>

#include "report/ansi_copy.h"
#include "report/html_output.h"
#include "report/json_output.h"

namespace tallyrix {

namespace {

constexpr std::array kWriters{
    OutputWriter{
        .name = kReportOutput,
        .channel = OutputChannel::RunFile,
        .fileName =
            [](const RunSettings& s) { return std::optional<std::string_view>(s.reportName); },
        .format = [](const RunSummary&, std::string_view report) { return std::string(report); },
    },
    OutputWriter{
        .name = kAnsiCopyOutput,
        .channel = OutputChannel::RunFile,
        .fileName =
            [](const RunSettings& s) {
              // With nothing returned, ReportWriter::write opens no file for this row and prints a
              // mark instead.
              return wantsAnsiCopy(s.ansiReportName)
                         ? std::optional<std::string_view>(s.ansiReportName)
                         : std::nullopt;
            },
        .format = [](const RunSummary&, std::string_view report) { return formatAnsiCopy(report); },
    },
    OutputWriter{
        .name = "JSON",
        .channel = OutputChannel::CommandLine,
        .option = "json",
        .optionHelp = "after a successful run also write the counts as JSON\n"
                      "                         to FILE (- for standard output)",
        .format = [](const RunSummary& run, std::string_view) { return formatJson(run); },
    },
    OutputWriter{
        .name = "HTML",
        .channel = OutputChannel::CommandLine,
        .option = "html",
        .optionHelp = "after a successful run also write a web page with the\n"
                      "                         report and charts to FILE (- for standard output)",
        .format = [](const RunSummary& run, std::string_view) { return formatHtml(run); },
    },
};

// The report writer's walk relies on the report coming first, and each
// channel on its own columns.
constexpr bool wellFormed(std::span<const OutputWriter> writers) {
  if (writers.empty() || writers[0].name != kReportOutput) return false;
  for (std::size_t i = 0; i < writers.size(); ++i) {
    const OutputWriter& w = writers[i];
    if (w.format == nullptr) return false;
    const bool runFile = w.channel == OutputChannel::RunFile;
    // Each channel fills exactly its own columns: a RunFile row has fileName and no option, a
    // CommandLine row the reverse, and an option comes with its help text.
    if (runFile != (w.fileName != nullptr) || runFile != w.option.empty() ||
        w.option.empty() != w.optionHelp.empty()) {
      return false;
    }
    // RunFile rows all have an empty option, so comparing options there would reject the second
    // one as a repeat.
    for (std::size_t j = 0; j < i; ++j) {
      if (writers[j].name == w.name || (!runFile && writers[j].option == w.option)) return false;
    }
  }
  return true;
}
static_assert(wellFormed(kWriters), "a row of the outputs table is incomplete or repeated");

}  // namespace

std::span<const OutputWriter> outputWriters() { return kWriters; }

bool OutputRequest::toStandardOutput() const {
  for (const auto& [option, path] : paths) {
    if (path == "-") return true;
  }
  return false;
}

// The view points into the stored path, so it lasts only while that entry is unchanged. An option
// given an empty path yields an empty view, not nothing.
std::optional<std::string_view> OutputRequest::pathFor(std::string_view option) const {
  const auto it = paths.find(option);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

}  // namespace tallyrix
