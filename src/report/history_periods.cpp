/*
 * Sums a history's day rows into months, years, an undated group and a whole, and gathers calls by
 * date and by week. historyPeriods() makes one pass over the rows, adding each accepted row to the
 * groups it belongs to, with activity and mailer counts kept apart. Totals over both logs are
 * settled only after that pass, from the finished sums. The date helpers check the text before
 * reading digits from it, and callsByWeek() works on the calls by date.
 */
#include "report/history_periods.h"

#include <chrono>
#include <cstdio>
#include <map>

namespace tallyrix {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Expects digits at both places; callers check the text with isIsoDate() first.
int twoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Starts from the untimed calls, so that calls with no known hour are still in the sum.
CallTally::HourCount callsOf(const DayCalls& calls) {
  CallTally::HourCount sum = calls.untimed;
  for (const CallTally::HourCount& hour : calls.byHour) {
    sum.received += hour.received;
    sum.made += hour.made;
  }
  return sum;
}

void addCalls(CallTally::HourCount& into, const CallTally::HourCount& more) {
  into.received += more.received;
  into.made += more.made;
}

void addRow(PeriodCounts& period, const LogDay& row, bool mailer,
            const CallTally::HourCount& calls) {
  addCounts(mailer ? period.mailer : period.activity, row.day.counts);
  if (mailer) addCalls(period.calls, calls);
}

// The derived totals of a log's day stand on that log's counts alone (a
// mailer day has no IEMSI sessions, an activity day no calls), so the
// totals over both logs are worked out again from the sums.
void settleTotal(PeriodCounts& period) {
  // Cleared first, so the total depends on the two sums alone. With 2 BBS calls in the mailer log
  // and 1 IEMSI session in the activity log, plain addition leaves nonIemsi at 2; working it out
  // again gives 1.
  period.total = StatisticsRecord{};
  addCounts(period.total, period.activity);
  addCounts(period.total, period.mailer);
  computeDerivedTotals(period.total);
}

// The keys are zero-padded dates of one width, so the map's text order is also date order. The
// periods are moved out, which leaves the map's values spent.
std::vector<PeriodCounts> inOrder(std::map<std::string, PeriodCounts>& periods) {
  std::vector<PeriodCounts> out;
  out.reserve(periods.size());
  for (auto& [name, period] : periods) {
    settleTotal(period);
    out.push_back(std::move(period));
  }
  return out;
}

}  // namespace

bool isIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!isDigit(text[i])) return false;
  }
  const int month = twoDigits(text, 5);
  const int day = twoDigits(text, 8);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::optional<std::chrono::sys_days> isoDay(std::string_view text) {
  using namespace std::chrono;
  if (!isIsoDate(text)) return std::nullopt;
  int y = 0;
  for (std::size_t i = 0; i < 4; ++i) y = y * 10 + (text[i] - '0');
  // Counting on from the first of the month lets a day past its end run over: 2023-02-30 is
  // February 1 plus 29 days, March 2.
  const sys_days start{year{y} / month{static_cast<unsigned>(twoDigits(text, 5))} / 1d};
  return start + days{twoDigits(text, 8) - 1};
}

std::uint64_t daysCovered(std::string_view first, std::string_view last) {
  const auto from = isoDay(first);
  const auto to = isoDay(last);
  if (!from || !to || *to < *from) return 0;
  return static_cast<std::uint64_t>((*to - *from).count() + 1);
}

HistoryPeriods historyPeriods(std::span<const LogDay> days) {
  HistoryPeriods out;
  std::map<std::string, PeriodCounts> years;
  std::map<std::string, PeriodCounts> months;
  std::map<std::string, CallTally::HourCount> byDate;
  PeriodCounts whole;
  DayCounts mailerRows;
  for (const LogDay& row : days) {
    const bool mailer = row.log == kMailerLog;
    if (!mailer && row.log != kActivityLog) continue;
    const CallTally::HourCount calls = mailer ? callsOf(row.day.calls) : CallTally::HourCount{};
    if (mailer) addDayCounts(mailerRows, row.day);
    // The whole takes the row before its date is looked at, because an undated row leaves the loop
    // early and must still be in the total.
    addRow(whole, row, mailer, calls);
    const std::string& date = row.day.date;
    if (!isIsoDate(date)) {
      addRow(out.undated, row, mailer, calls);
      out.hasUndated = true;
      continue;
    }
    // Comparing as text is enough here, since isIsoDate() has fixed the width and the order of the
    // fields.
    if (out.firstDate.empty() || date < out.firstDate) out.firstDate = date;
    if (out.lastDate.empty() || date > out.lastDate) out.lastDate = date;
    PeriodCounts& year = years[date.substr(0, 4)];
    year.period = date.substr(0, 4);
    addRow(year, row, mailer, calls);
    PeriodCounts& month = months[date.substr(0, 7)];
    month.period = date.substr(0, 7);
    addRow(month, row, mailer, calls);
    // The lookup creates the date even when the row's calls are 0/0, so a quiet mailer day is
    // still listed.
    if (mailer) addCalls(byDate[date], calls);
  }
  out.years = inOrder(years);
  out.months = inOrder(months);
  settleTotal(out.undated);
  settleTotal(whole);
  out.total = whole.total;
  out.calls = std::move(mailerRows.calls);
  out.callsByDate.reserve(byDate.size());
  for (const auto& [date, calls] : byDate)
    out.callsByDate.push_back({date, calls.received, calls.made});
  return out;
}

std::vector<CallTally::DateCount> callsByWeek(std::span<const CallTally::DateCount> byDate) {
  using namespace std::chrono;
  std::map<sys_days, CallTally::HourCount> weeks;
  for (const CallTally::DateCount& day : byDate) {
    if (!isIsoDate(day.date)) continue;
    const year_month_day date{year{std::stoi(day.date.substr(0, 4))},
                              month{static_cast<unsigned>(twoDigits(day.date, 5))},
                              std::chrono::day{static_cast<unsigned>(twoDigits(day.date, 8))}};
    // A date past its month's end (02-30) is taken as the days it runs on.
    const sys_days at{date.year() / date.month() / 1d};
    const sys_days when = at + days{static_cast<unsigned>(date.day()) - 1};
    // Weekday subtraction wraps to 0-6 days, so a Sunday goes back six: 2025-12-28 falls under
    // 2025-12-22.
    const sys_days monday = when - (weekday{when} - Monday);
    addCalls(weeks[monday], {day.received, day.made});
  }
  std::vector<CallTally::DateCount> out;
  out.reserve(weeks.size());
  for (const auto& [monday, calls] : weeks) {
    const year_month_day ymd{monday};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    out.push_back({text, calls.received, calls.made});
  }
  return out;
}

}  // namespace tallyrix
