#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "base/console.h"
#include "base/process_log.h"
#include "base/statistics_record.h"

namespace tallyrix {

// Whether `ansiReportName` asks for an ANSI copy: it does unless it is ";"
// or longer than an 8.3 name (12 characters).
bool wantsAnsiCopy(std::string_view ansiReportName);

// The ANSI report's line for one report line, CR LF included: indented,
// coloured bold yellow on blue, with the report line's leading blanks and
// tabs and its trailing blanks removed.
std::string frameAnsiLine(std::string_view reportLine);

class ReportWriter {
 public:
  ReportWriter(Files& files, Console& console, ProcessLog& processLog)
      : files_(files), console_(console), processLog_(processLog) {}

  // Completes the derived totals in `record`, writes the 111-line report and
  // its ANSI copy in the current directory, enters `homeDir` and appends the
  // success entry of the processing log. Raises RunError on any file or
  // directory failure, leaving what was written so far.
  void write(StatisticsRecord& record, std::string_view reportName, std::string_view systemName,
             std::string_view homeDir, std::string_view ansiReportName,
             std::string_view raLogStyle);

  // Copies the report's bytes (as the report file was written with them)
  // into the ANSI report, one line for each report line up to a 0x1A, and
  // returns true; returns false, with the mark " \xfe" on the console and no
  // file touched, when no copy is wanted.
  bool writeAnsiReport(std::string_view report, std::string_view ansiReportName);

 private:
  // As writeAnsiReport; `openReport`, when given, is closed once the ANSI
  // report is open (or could not be opened), so that an ANSI report named
  // like the report meets it as a file already open.
  bool copyToAnsi(std::string_view report, std::string_view ansiReportName, FileId* openReport);

  Files& files_;
  Console& console_;
  ProcessLog& processLog_;
};

}  // namespace tallyrix
