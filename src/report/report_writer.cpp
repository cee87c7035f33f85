#include "report/report_writer.h"

namespace tallyrix {

void ReportWriter::write(StatisticsRecord&, std::string_view, std::string_view,
                         std::string_view homeDir, std::string_view ansiReportName,
                         std::string_view raLogStyle) {
  console_.setColour(colour::Yellow, colour::Black);
  console_.write(" Creating report");
  bool ansi = writeAnsiReport("", ansiReportName);
  files_.changeDir(homeDir);
  processLog_.appendSuccess(raLogStyle, ansi);
}

bool ReportWriter::writeAnsiReport(std::string_view, std::string_view) { return false; }

}  // namespace tallyrix
