#include "report/report_writer.h"

#include "report/report_layout.h"

namespace tallyrix {

namespace {
constexpr std::string_view kAnsiIndent = "         ";
constexpr std::string_view kAnsiColours = "\x1b[0;1;33;44m";
// An 8.3 DOS name at its longest.
constexpr std::size_t kLongestAnsiName = 12;
}  // namespace

bool wantsAnsiCopy(std::string_view ansiReportName) {
  return ansiReportName != ";" && ansiReportName.size() <= kLongestAnsiName;
}

std::string frameAnsiLine(std::string_view reportLine) {
  const std::size_t first = reportLine.find_first_not_of(" \t");
  std::string_view text;
  if (first != std::string_view::npos) {
    text = reportLine.substr(first);
    text = text.substr(0, text.find_last_not_of(' ') + 1);
  }
  std::string out;
  out.reserve(2 * kAnsiIndent.size() + kAnsiColours.size() + text.size() + 2);
  out += kAnsiIndent;
  out += kAnsiColours;
  out += text;
  out += kAnsiIndent;
  out += "\r\n";
  return out;
}

void ReportWriter::write(StatisticsRecord& record, std::string_view reportName,
                         std::string_view systemName, std::string_view homeDir,
                         std::string_view ansiReportName, std::string_view raLogStyle) {
  computeDerivedTotals(record);
  console_.setColour(palette::kReportNotice);
  console_.write(" Creating report");

  const std::string report = formatReport(record, systemName);
  FileId file = files_.openReplace(reportName);
  files_.write(file, report);
  files_.close(file);

  const bool ansiCreated = writeAnsiReport(reportName, ansiReportName);
  files_.changeDir(homeDir);
  processLog_.appendSuccess(raLogStyle, ansiCreated);
}

bool ReportWriter::writeAnsiReport(std::string_view reportName, std::string_view ansiReportName) {
  if (!wantsAnsiCopy(ansiReportName)) {
    console_.write(" \xfe");
    return false;
  }
  // The report is still open for reading when the copy is created, so a copy
  // named like the report fails as a file already open instead of emptying
  // the report it is read from.
  FileId report = files_.openRead(reportName);
  FileId ansi = files_.openReplace(ansiReportName);
  // Read as lines, not as comma-separated fields, so that a count of 1,000
  // or more keeps its line.
  std::string copy;
  std::string_view line;
  while (files_.nextLine(report, line)) copy += frameAnsiLine(line);
  files_.close(report);
  files_.write(ansi, copy);
  files_.close(ansi);
  return true;
}

}  // namespace tallyrix
