#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "base/console.h"
#include "base/ra_log_style.h"
#include "base/statistics_record.h"

namespace tallyrix {

class RaCompactScanner {
 public:
  RaCompactScanner(Files& files, Console& console, Clock& clock)
      : files_(files), console_(console), clock_(clock) {}

  // Reads the log in the current directory from its first line to its end,
  // counting into `record` and marking each recognised line, then appends
  // the stamp line.
  void scan(std::string_view logName, StatisticsRecord& record);

 private:
  Files& files_;
  Console& console_;
  Clock& clock_;
};

// The style's row of the table in ra_log_styles.h.
extern const RaLogStyle kCompactStyle;

}  // namespace tallyrix
