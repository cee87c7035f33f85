#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/chain_index.h"
#include "base/console.h"
#include "base/statistics_record.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace tallyrix {

// One style of RemoteAccess activity log, as a row of the table in
// ra/ra_log_styles.h.
struct RaLogStyle {
  // As TALLYRIX.LOG names the style.
  std::string_view name;
  // Detection reads the log until a line passes one style's test; the
  // table's order settles a line that passes two.
  bool (*recognises)(std::string_view line) = nullptr;
  // Reads the log in the current directory to its end, counting into the
  // record and marking each recognised line, then appends the stamp line.
  void (*scan)(Files& files, Console& console, Clock& clock, std::string_view logName,
               StatisticsRecord& record) = nullptr;
  // Whether the log's own lines give the report's title date; otherwise it
  // is the date of the run.
  bool titleDateFromLog = false;
  // The scan's work on one line, and the same by a plain walk of the
  // style's tables, which the tests hold the first to.
  void (*countLine)(std::string_view line, StatisticsRecord& record, Console& console) = nullptr;
  void (*countLineByWalking)(std::string_view line, StatisticsRecord& record,
                             Console& console) = nullptr;
  // The column of the event text, and every test of the style's tables:
  // what the tests build their lines from.
  std::size_t eventColumn = 0;
  std::span<const LineTest> lineTests = {};
};

}  // namespace tallyrix
