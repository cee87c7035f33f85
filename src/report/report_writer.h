#pragma once

#include <functional>
#include <string_view>

#include "platform/files.h"
#include "base/console.h"
#include "base/process_log.h"
#include "base/run_state.h"
#include "report/ansi_copy.h"
#include "report/run_summary.h"

namespace tallyrix {

class ReportWriter {
 public:
  ReportWriter(Files& files, Console& console, ProcessLog& processLog)
      : files_(files), console_(console), processLog_(processLog) {}

  // Writes the outputs the control file names (the RunFile rows of
  // outputWriters(): the 111-line report and its ANSI copy) in the current
  // directory, from `run`, whose record already holds its derived totals;
  // then enters `settings.homeDir` and appends the success entry of the
  // processing log. Raises RunError on any file or directory failure,
  // leaving what was written so far.
  // `beforeSuccess`, when given, is called between the two.
  void write(const RunSummary& run, const RunSettings& settings, std::string_view raLogStyle,
             const std::function<void()>& beforeSuccess = {});

  // Copies the report's bytes (as the report file was written with them)
  // into the ANSI report, one line for each report line up to a 0x1A, and
  // returns true; returns false, with the mark " \xfe" on the console and no
  // file touched, when no copy is wanted.
  bool writeAnsiReport(std::string_view report, std::string_view ansiReportName);

 private:
  Files& files_;
  Console& console_;
  ProcessLog& processLog_;
};

}  // namespace tallyrix
