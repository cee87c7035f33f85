/*
 * Checks whether a day's calls hold anything, and adds one day's counters and calls into another's
 * in place.
 */
#include "base/day_counts.h"

#include <cstddef>

namespace tallyrix {

bool DayCalls::empty() const {
  // A speed entry counts as content even if its numbers are zero; the other counts are compared
  // with != 0, so negative ones count too.
  if (!bySpeed.empty() || untimed.received != 0 || untimed.made != 0) return false;
  for (const CallTally::HourCount& hour : byHour) {
    if (hour.received != 0 || hour.made != 0) return false;
  }
  return true;
}

void addDayCounts(DayCounts& into, const DayCounts& more) {
  addCounts(into.counts, more.counts);
  for (const auto& [speed, count] : more.calls.bySpeed) {
    // Creates the entry when `into` lacks this speed.
    CallTally::SpeedCount& sum = into.calls.bySpeed[speed];
    sum.calls += count.calls;
    for (std::size_t i = 0; i < count.types.size(); ++i) sum.types[i] += count.types[i];
  }
  for (std::size_t hour = 0; hour < 24; ++hour) {
    into.calls.byHour[hour].received += more.calls.byHour[hour].received;
    into.calls.byHour[hour].made += more.calls.byHour[hour].made;
  }
  into.calls.untimed.received += more.calls.untimed.received;
  into.calls.untimed.made += more.calls.untimed.made;
}

}  // namespace tallyrix
