#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/call_tally.h"
#include "base/day_counts.h"
#include "base/statistics_record.h"

namespace tallyrix {

// What a history's rows of one month, one year or no date add up to.
struct PeriodCounts {
  std::string period;  // "YYYY-MM" or "YYYY"; "" for the undated rows
  // The sums of each log's rows as the history holds them; a log's own
  // derived totals are the sums of its days' derived totals.
  StatisticsRecord activity;
  StatisticsRecord mailer;
  // Both logs' counters added, with the derived totals worked out again
  // from the sums, as a report over those days of both logs shows them.
  StatisticsRecord total;
  CallTally::HourCount calls;  // the mailer rows' calls
};

// A history's days summed by month and year, and its calls by date.
struct HistoryPeriods {
  // The first and last date of a dated row of either log; "" when none.
  std::string firstDate;
  std::string lastDate;
  std::vector<PeriodCounts> years;   // in order, only those with a row
  std::vector<PeriodCounts> months;  // in order, only those with a row
  PeriodCounts undated;              // the rows dated ""
  bool hasUndated = false;
  // Every date of a mailer row, in order, with the calls of its rows.
  std::vector<CallTally::DateCount> callsByDate;
  // Every mailer row's calls, the undated ones included.
  DayCalls calls;
  // Every row of both logs, as `total` sums them.
  StatisticsRecord total;
};

// "YYYY-MM-DD" with a month 01-12 and a day 01-31.
bool isIsoDate(std::string_view text);

// The day a "YYYY-MM-DD" names; a date past its month's end (02-30) is
// taken as the days it runs on. Nothing for a text isIsoDate refuses.
std::optional<std::chrono::sys_days> isoDay(std::string_view text);

// The days from `first` to `last`, both counted; 0 when either is no date.
std::uint64_t daysCovered(std::string_view first, std::string_view last);

// Sums `days` (a history's rows, in any order) by month and year. A row
// whose date is no YYYY-MM-DD counts as undated; a row of a log other than
// kActivityLog and kMailerLog is left out. The rows are taken as given:
// limits of dates are applied before.
HistoryPeriods historyPeriods(std::span<const LogDay> days);

// The calls by date gathered into weeks from Monday to Sunday, each under
// the date of its Monday; only weeks with a date in `byDate` are listed.
std::vector<CallTally::DateCount> callsByWeek(std::span<const CallTally::DateCount> byDate);

}  // namespace tallyrix
