#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/call_tally.h"
#include "base/statistics_record.h"

// The web page's parts: its figures and their texts, and the charts drawn
// from them, which formatHtml puts together.
namespace tallyrix::page {

// A row of a bar chart: its label and the counter it draws.
struct Row {
  std::string_view label;
  std::int64_t StatisticsRecord::*counter;
};

// ASCII text escaped for HTML, appended to `out` or as a text of its own.
void appendEscapedAscii(std::string& out, std::string_view text);
std::string ascii(std::string_view text);

// A counter as a bar's length: below 0 is none.
std::uint64_t clampCount(std::int64_t v);

// With a comma between each three digits, as the report writes its counts.
std::string grouped(std::uint64_t n);

std::string groupedSigned(std::int64_t n);

// "1 call", "2,000 calls": the count grouped, with the word for one or many.
std::string counted(std::uint64_t n, std::string_view one, std::string_view many);

// The shortest text of a coordinate: "12", "12.5", "0.25".
std::string coordinate(double v);

// A share from 0 to 1 in at most four decimals: "1", "0.6", "0.4167".
std::string fraction(double share);

// A percentage with one decimal: "12.5%".
std::string percent(double percentage);

// A round top for an axis at or above `max` (1, 2, 2.5 or 5 times a power
// of ten per step) and the step between its gridlines: four steps or fewer.
std::pair<std::uint64_t, std::uint64_t> roundAxis(std::uint64_t max);

struct Calls {
  std::uint64_t received = 0;
  std::uint64_t made = 0;
  std::uint64_t total() const { return received + made; }
};

struct DatedCalls {
  std::chrono::sys_days day;
  Calls calls;
};

std::string isoText(std::chrono::sys_days d);

std::string monthText(int months);

int monthIndex(std::chrono::sys_days d);

// What the page shows, from the history when the run keeps one, else from
// this run's logs.
struct Shown {
  const StatisticsRecord* counts = nullptr;  // the counters the charts draw
  std::vector<DatedCalls> dated;             // in date order, one per date
  std::map<std::uint64_t, CallTally::SpeedCount> bySpeed;
  std::array<CallTally::HourCount, 24> byHour{};
  Calls undated;
  Calls all;
  bool mailer = false;  // a mailer log (or its history) was read
};

std::vector<DatedCalls> datedCalls(std::span<const CallTally::DateCount> byDate);

// A month or year of the tables: its calls and the days of it that the
// figures cover, from the first date shown to the last.
struct Period {
  std::string name;
  Calls calls;
  std::uint64_t days = 0;
};

std::vector<Period> byMonth(const std::vector<DatedCalls>& dated);

std::vector<Period> byYear(const std::vector<Period>& months);

std::string dailyAverage(const Period& p);

struct Bar {
  std::string label;  // HTML-escaped
  std::uint64_t value;
};

std::vector<Bar> rowBars(const StatisticsRecord& record, std::span<const Row> rows);

std::string barTable(std::string_view id, std::string_view title, std::string_view what,
                     const std::vector<Bar>& bars, std::string_view none);

struct Slot {
  bool present = false;
  Calls calls;
};

struct Tick {
  double at;  // 0 to 1 across the plot
  std::string label;  // empty for a gridline alone
};

std::string slotPaths(const std::vector<Slot>& slots, std::uint64_t top);

struct ColumnChart {
  std::string id;
  std::string title;
  std::string summary;  // the aria-label: what the chart shows, in words
  std::vector<Slot> slots;
  std::vector<Tick> ticks;
  bool centredTicks = false;
  std::string table;  // the numbers, or a pointer to the table that holds them
};

std::string columnChart(const ColumnChart& c);

std::string callsTable(std::string_view caption, std::string_view what,
                       const std::vector<std::pair<std::string, Calls>>& rows);

std::string callsInWords(const Calls& calls);

ColumnChart hourChart(const Shown& shown);

// The date chart's slots on a true time axis: one a day, week or month
// from the first date to the last, a slot without a date left empty.
ColumnChart dateChart(const Shown& shown);

std::string noCalls(std::string_view id, std::string_view title, std::string_view why);

}  // namespace tallyrix::page
