#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/call_tally.h"
#include "base/statistics_record.h"

namespace tallyrix {

// The logs a history keeps apart, by the names the JSON gives them.
inline constexpr std::string_view kActivityLog = "activity";
inline constexpr std::string_view kMailerLog = "mailer";

// The calls of one log's lines of one day.
struct DayCalls {
  std::map<std::uint64_t, CallTally::SpeedCount> bySpeed;
  std::array<CallTally::HourCount, 24> byHour{};
  CallTally::HourCount untimed;  // calls with no readable hour

  bool empty() const;
};

// What one log's lines of one day added: every counter's increment (a call
// taken back by a line of the next day makes one of that day's below 0) and
// the calls. The derived totals (see computeDerivedTotals) are not among
// them: they mix the two logs and are floored at 0, so they are worked out
// from a period's sums over both logs when it is shown.
struct DayCounts {
  std::string date;  // YYYY-MM-DD; "" for lines before the log's first date
  StatisticsRecord counts;
  DayCalls calls;
};

// One day of one log, as a history holds it.
struct LogDay {
  std::string log;  // kActivityLog or kMailerLog
  DayCounts day;
};

// Adds `more`'s counters and calls to `into`'s; the date stays `into`'s.
void addDayCounts(DayCounts& into, const DayCounts& more);

}  // namespace tallyrix
