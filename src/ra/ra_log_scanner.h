#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "base/console.h"
#include "base/log_keeping.h"
#include "base/statistics_record.h"
#include "ra/ra_log_styles.h"

namespace tallyrix {

// Reads a RemoteAccess activity log of any style; what differs between the
// styles is the style's row.
class RaLogScanner {
 public:
  RaLogScanner(Files& files, Console& console, Clock& clock)
      : files_(files), console_(console), clock_(clock) {}

  // Reads the log in the current directory from its first line to its end,
  // counting into `record` and marking each recognised line, then appends
  // the stamp line.
  // With `keeping`, the scan goes on from where the history's last counting
  // stopped when it can (see LogKeeping), and splits its counts by day.
  void scan(const RaLogStyle& style, std::string_view logName, StatisticsRecord& record,
            LogKeeping* keeping = nullptr);
  // The scanner's state at the end of the last scan, for LogKeeping::finish.
  const std::string& scanState() const { return scanState_; }

 private:
  // Counts the log's lines in parts on several threads (see PartedCount)
  // as scanning them in order would, keeping the last line's first bytes
  // in `lastLineKept` (the scan's Kept); false, with nothing counted, when
  // the log is to be read whole instead.
  bool countInParts(const RaLogStyle& style, FileId log, StatisticsRecord& record,
                    void* lastLineKept);

  Files& files_;
  Console& console_;
  Clock& clock_;
  std::string scanState_;
};

}  // namespace tallyrix
