#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "base/call_tally.h"
#include "base/day_counts.h"
#include "base/statistics_record.h"

namespace tallyrix {

// One log that a run read.
struct LogSummary {
  std::string log;      // "activity" or "mailer"
  std::string dosName;  // as the control file names it (code page 437)
  std::string style;    // "Compact", "Expanded" or "FrontDoor"
  ReadFacts facts;
};

// Everything the outputs show of one successful run. The record's derived
// totals are already filled in (see computeDerivedTotals).
struct RunSummary {
  std::string date;       // MM-DD-YYYY, when the run started
  std::string startTime;  // HH:MM:SS
  // ISO 8601 with the offset from UTC, when the run started; "" when the
  // run did not take it.
  std::string startedAt;
  std::int32_t elapsedSeconds = 0;
  std::string systemName;  // code page 437
  std::vector<LogSummary> logs;
  const StatisticsRecord* record = nullptr;
  const CallTally* calls = nullptr;
  // The remote mailers a binkd log named, with how many sessions named
  // each, in the order first seen; empty for a FrontDoor log.
  std::vector<std::pair<std::string, std::int64_t>> remoteMailers;
  // The board's history, when the run keeps one: its rows already limited
  // to the dates asked for, in date order, the undated rows first. The
  // JSON and the web page then show the history; null leaves them as a run
  // without one makes them.
  const std::vector<LogDay>* history = nullptr;
  std::string historyFrom, historyTo;  // YYYY-MM-DD, the limits asked; "" for none
};

}  // namespace tallyrix
