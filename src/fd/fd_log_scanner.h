#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "run/console.h"
#include "run/statistics_record.h"

namespace tallyrix {

class FdLogScanner {
 public:
  FdLogScanner(Files& files, Console& console, Clock& clock)
      : files_(files), console_(console), clock_(clock) {}

  // Reads the FrontDoor log in the current directory from its first line to
  // its end, counting into `record` and marking each recognised event, then
  // appends the stamp line.
  void scan(std::string_view logName, StatisticsRecord& record, std::string_view netmailMatchText);

 private:
  Files& files_;
  Console& console_;
  Clock& clock_;
};

}  // namespace tallyrix
