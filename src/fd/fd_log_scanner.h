#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "base/console.h"
#include "base/call_tally.h"
#include "base/statistics_record.h"

namespace tallyrix {

class FdLogScanner {
 public:
  FdLogScanner(Files& files, Console& console, Clock& clock)
      : files_(files), console_(console), clock_(clock) {}

  // Reads the FrontDoor log in the current directory from its first line to
  // its end, counting into `record` and marking each recognised event, then
  // appends the stamp line "+ HH:MM:SS  Tallyrix <version> processed this
  // log" on a line of its own. `netmailMatchText` is what a "Msg #" line
  // must carry to count as netmail received. Failures are raised as
  // RunError.
  void scan(std::string_view logName, StatisticsRecord& record, std::string_view netmailMatchText);

  // From the next scan on, every call is also counted into `calls` (by
  // speed, connection types, hour and date); nullptr, the default, counts
  // none.
  void tallyCallsInto(CallTally* calls) { calls_ = calls; }

 private:
  // kCountCalls: also feed calls_. Chosen once per scan, so that a run that
  // counts no calls pays nothing for the tally on any line.
  template <bool kCountCalls>
  void scanLine(std::string_view line, StatisticsRecord& record, std::string_view netmailMatchText);

  Files& files_;
  Console& console_;
  Clock& clock_;
  // An outgoing call that a later "NO CARRIER" line may still take back as a
  // failed dial. A "Calling " line notes it. It ends when a "NO CARRIER" line
  // takes it back, or after the line that answers it ("CONNECT...") or shows
  // the line serving another call ("Incoming call at..."): the "NO CARRIER"
  // that ends a connected session is the session's end, not a failed dial.
  bool callPending_ = false;
  CallTally* calls_ = nullptr;
};

}  // namespace tallyrix
