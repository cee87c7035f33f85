#pragma once

#include <string_view>

#include "platform/files.h"
#include "run/console.h"
#include "run/process_log.h"
#include "run/statistics_record.h"

namespace tallyrix {

class ReportWriter {
 public:
  ReportWriter(Files& files, Console& console, ProcessLog& processLog)
      : files_(files), console_(console), processLog_(processLog) {}

  // Completes the derived totals in `record`, writes the 111-line report and
  // its ANSI copy in the current directory, enters `homeDir` and appends the
  // success entry of the processing log.
  void write(StatisticsRecord& record, std::string_view reportName, std::string_view systemName,
             std::string_view homeDir, std::string_view ansiReportName,
             std::string_view raLogStyle);

  // Copies the closed report into the ANSI report; returns whether it was made.
  bool writeAnsiReport(std::string_view reportName, std::string_view ansiReportName);

 private:
  Files& files_;
  Console& console_;
  ProcessLog& processLog_;
};

}  // namespace tallyrix
