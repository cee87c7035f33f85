#include "report/report_writer.h"

#include <algorithm>

#include "platform/line_reader.h"
#include "report/report_layout.h"

namespace tallyrix {

namespace {
constexpr std::string_view kAnsiIndent = "         ";
constexpr std::string_view kAnsiColours = "\x1b[0;1;33;44m";
// An 8.3 DOS name at its longest.
constexpr std::size_t kLongestAnsiName = 12;

class TextSource : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size());
    text_.copy(buffer, n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};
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
  const bool ansiCreated = copyToAnsi(report, ansiReportName, &file);
  files_.changeDir(homeDir);
  processLog_.appendSuccess(raLogStyle, ansiCreated);
}

bool ReportWriter::writeAnsiReport(std::string_view report, std::string_view ansiReportName) {
  return copyToAnsi(report, ansiReportName, nullptr);
}

bool ReportWriter::copyToAnsi(std::string_view report, std::string_view ansiReportName,
                              FileId* openReport) {
  const auto closeReport = [&] {
    if (openReport != nullptr) files_.close(*openReport);
    openReport = nullptr;
  };
  if (!wantsAnsiCopy(ansiReportName)) {
    closeReport();
    console_.write(" \xfe");
    return false;
  }
  // The report is still open when the copy is created, so that a copy named
  // like the report fails as a file already open instead of replacing it.
  FileId ansi = 0;
  try {
    ansi = files_.openReplace(ansiReportName);
  } catch (...) {
    closeReport();
    throw;
  }
  closeReport();
  // Made from the bytes the report was written with: the report's name may
  // mean another file by now. Read as lines, not as comma-separated fields,
  // so that a count of 1,000 or more keeps its line.
  TextSource source(report);
  LineReader lines(source);
  std::string copy;
  std::string_view line;
  while (lines.next(line)) copy += frameAnsiLine(line);
  files_.write(ansi, copy);
  files_.close(ansi);
  return true;
}

}  // namespace tallyrix
