/*
 * Checks the sums by month, year and week on small hand-built histories whose expected values can
 * be added up by eye. Most cases build rows with row(), run historyPeriods() once and compare
 * counters through describeCounters(), whose text leaves out counters at 0. The cases cover a
 * year's turn, malformed dates, an unknown log, negative counts, cut ranges and an empty history;
 * the last two test callsByWeek() directly.
 */
#include "report/history_periods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyrix {
namespace {

// Counts and calls stay at their defaults, so a test sets only what it is about. The date is taken
// unchecked, which lets malformed ones through to the code under test.
LogDay row(std::string_view log, std::string date) {
  LogDay day;
  day.log = std::string(log);
  day.day.date = std::move(date);
  return day;
}

std::string periodsOf(const std::vector<PeriodCounts>& periods) {
  std::string out;
  for (const PeriodCounts& p : periods) out += (out.empty() ? "" : " ") + p.period;
  return out;
}

// Written as received/made, so that a mismatch shows both numbers at once.
std::string callsOf(const CallTally::HourCount& calls) {
  return std::to_string(calls.received) + "/" + std::to_string(calls.made);
}

// Two days of both logs either side of New Year. Each row's derived totals
// are its own day's, as a history holds them.
std::vector<LogDay> newYear() {
  std::vector<LogDay> days;
  LogDay a = row(kActivityLog, "2025-12-31");
  a.day.counts.messagesPosted = 2;
  a.day.counts.iemsi = 1;
  days.push_back(a);
  LogDay m = row(kMailerLog, "2025-12-31");
  m.day.counts.totalSystemCalls = 3;
  m.day.counts.totalCallsMade = 1;
  m.day.counts.bbsCallsRcvd = 1;
  m.day.counts.totalCallsRcvd = 2;
  m.day.counts.mailCallsRcvd = 1;
  m.day.counts.nonIemsi = 1;
  // The hour's 2 received and 1 made agree with the day's counters above: 2 + 1 = 3 system calls.
  m.day.calls.byHour[23] = {2, 1};
  m.day.calls.bySpeed[2400] = {3, {0, 2}};
  days.push_back(m);
  LogDay a2 = row(kActivityLog, "2026-01-01");
  a2.day.counts.messagesPosted = 1;
  a2.day.counts.iemsi = 1;
  days.push_back(a2);
  LogDay m2 = row(kMailerLog, "2026-01-01");
  m2.day.counts.totalSystemCalls = 2;
  m2.day.counts.bbsCallsRcvd = 2;
  m2.day.counts.totalCallsRcvd = 2;
  m2.day.counts.nonIemsi = 2;
  m2.day.calls.byHour[0] = {1, 0};
  // One call at hour 0 and one with no hour: the day's 2/0 comes out only if the untimed call is
  // added as well.
  m2.day.calls.untimed = {1, 0};
  m2.day.calls.bySpeed[2400] = {1, {}};
  m2.day.calls.bySpeed[9600] = {1, {0, 1}};
  days.push_back(m2);
  return days;
}

TEST(HistoryPeriods, DaysAcrossNewYearFallIntoTheirMonthsAndYears) {
  const HistoryPeriods h = historyPeriods(newYear());
  EXPECT_EQ(periodsOf(h.months), "2025-12 2026-01");
  EXPECT_EQ(periodsOf(h.years), "2025 2026");
  EXPECT_EQ(h.firstDate, "2025-12-31");
  EXPECT_EQ(h.lastDate, "2026-01-01");
  EXPECT_FALSE(h.hasUndated);
  ASSERT_EQ(h.months.size(), 2u);
  // The mailer row alone has nonIemsi=2, for it knows nothing of IEMSI sessions. The total has 1,
  // from 2 BBS calls less the 1 session in the activity row.
  const PeriodCounts& jan = h.months[1];
  EXPECT_EQ(describeCounters(jan.activity), "iemsi=1 messagesPosted=1");
  EXPECT_EQ(describeCounters(jan.mailer),
            "totalSystemCalls=2 totalCallsRcvd=2 bbsCallsRcvd=2 nonIemsi=2");
  // Over both logs one of the two BBS calls was an IEMSI session.
  EXPECT_EQ(describeCounters(jan.total),
            "totalSystemCalls=2 totalCallsRcvd=2 bbsCallsRcvd=2 iemsi=1 nonIemsi=1 "
            "messagesPosted=1");
  EXPECT_EQ(callsOf(jan.calls), "2/0");
  // The year 2025 holds just the December day. Its one BBS call is matched by one IEMSI session,
  // so nonIemsi falls to 0 and is missing from the text.
  const PeriodCounts& dec = h.years[0];
  EXPECT_EQ(describeCounters(dec.total),
            "totalSystemCalls=3 totalCallsRcvd=2 totalCallsMade=1 mailCallsRcvd=1 "
            "bbsCallsRcvd=1 iemsi=1 messagesPosted=2");
  EXPECT_EQ(callsOf(dec.calls), "2/1");
  // Worked out from the sums over both days: 1 + 2 BBS calls less 1 + 1 sessions leaves nonIemsi
  // at 1.
  EXPECT_EQ(describeCounters(h.total),
            "totalSystemCalls=5 totalCallsRcvd=4 totalCallsMade=1 mailCallsRcvd=1 "
            "bbsCallsRcvd=3 iemsi=2 nonIemsi=1 messagesPosted=3");
}

TEST(HistoryPeriods, CallsComeFromTheMailerRowsByDateSpeedAndHour) {
  std::vector<LogDay> days = newYear();
  // An activity row carrying calls, which must reach neither the dates nor the hours. It is still
  // a dated row, so it moves lastDate on to 2026-01-02.
  LogDay quiet = row(kActivityLog, "2026-01-02");
  quiet.day.calls.byHour[5] = {9, 9};  // not the mailer's: no call here
  days.push_back(quiet);
  const HistoryPeriods h = historyPeriods(days);
  ASSERT_EQ(h.callsByDate.size(), 2u);
  EXPECT_EQ(h.callsByDate[0].date, "2025-12-31");
  EXPECT_EQ(callsOf({h.callsByDate[0].received, h.callsByDate[0].made}), "2/1");
  EXPECT_EQ(h.callsByDate[1].date, "2026-01-01");
  EXPECT_EQ(callsOf({h.callsByDate[1].received, h.callsByDate[1].made}), "2/0");
  // The speeds add up across days: 3 calls on the first and 1 on the second make 4, while both ARQ
  // calls at 2400 come from the first.
  EXPECT_EQ(h.calls.bySpeed.at(2400).calls, 4u);
  EXPECT_EQ(h.calls.bySpeed.at(2400).types[kArq], 2u);
  EXPECT_EQ(h.calls.bySpeed.at(9600).types[kArq], 1u);
  EXPECT_EQ(callsOf(h.calls.byHour[23]), "2/1");
  EXPECT_EQ(callsOf(h.calls.byHour[5]), "0/0");
  EXPECT_EQ(callsOf(h.calls.untimed), "1/0");
  EXPECT_EQ(h.lastDate, "2026-01-02");
}

TEST(HistoryPeriods, UndatedRowsAreSummedApartFromEveryMonth) {
  std::vector<LogDay> days;
  // The last date alone is valid. The others fail by being empty, by month 13, day 00, a two-digit
  // year, slashes or a letter among the digits, which leaves six mailer rows and one activity row
  // undated.
  struct Case {
    std::string_view log;
    const char* date;
  } cases[] = {
      {kMailerLog, ""},           {kActivityLog, ""},         {kMailerLog, "1993-13-01"},
      {kMailerLog, "1993-06-00"}, {kMailerLog, "93-06-01"},   {kMailerLog, "1993/06/01"},
      {kMailerLog, "1993-06-1x"}, {kMailerLog, "1993-06-01"},
  };
  for (const Case& c : cases) {
    LogDay r = row(c.log, c.date);
    r.day.counts.lostCarrier = 1;
    r.day.calls.byHour[1] = {1, 0};
    days.push_back(r);
  }
  // The date is valid, so only the log's name can keep this row out; its 100 would stand out in
  // any sum it reached.
  LogDay stranger = row("fax", "1993-06-01");
  stranger.day.counts.lostCarrier = 100;
  days.push_back(stranger);

  const HistoryPeriods h = historyPeriods(days);
  EXPECT_TRUE(h.hasUndated);
  EXPECT_EQ(h.undated.period, "");
  EXPECT_EQ(h.undated.mailer.lostCarrier, 6);
  EXPECT_EQ(h.undated.activity.lostCarrier, 1);
  EXPECT_EQ(h.undated.total.lostCarrier, 7);
  EXPECT_EQ(callsOf(h.undated.calls), "6/0");
  EXPECT_EQ(periodsOf(h.months), "1993-06");
  EXPECT_EQ(h.months[0].total.lostCarrier, 1);
  EXPECT_EQ(h.firstDate, "1993-06-01");
  EXPECT_EQ(h.lastDate, "1993-06-01");
  ASSERT_EQ(h.callsByDate.size(), 1u);
  // Six undated mailer rows and the dated one: the calls by hour take in both kinds, though
  // callsByDate lists one date.
  EXPECT_EQ(callsOf(h.calls.byHour[1]), "7/0");
  EXPECT_EQ(h.total.lostCarrier, 8);
}

// A call taken back by a line of the next day leaves that day below 0; a
// range that starts on that day keeps the negative increment.
TEST(HistoryPeriods, NegativeIncrementsAddAsTheyStand) {
  std::vector<LogDay> days;
  LogDay made = row(kMailerLog, "2026-01-31");
  made.day.counts.totalCallsMade = 1;
  made.day.counts.totalSystemCalls = 1;
  days.push_back(made);
  LogDay back = row(kMailerLog, "2026-02-01");
  back.day.counts.totalCallsMade = -1;
  back.day.counts.lostCarrier = 1;
  days.push_back(back);

  const HistoryPeriods h = historyPeriods(days);
  ASSERT_EQ(h.months.size(), 2u);
  EXPECT_EQ(h.months[0].mailer.totalCallsMade, 1);
  EXPECT_EQ(h.months[1].mailer.totalCallsMade, -1);
  EXPECT_EQ(h.months[1].total.totalCallsMade, -1);
  // Over the year, 1 and -1 cancel, so totalCallsMade drops out of the text while the other two
  // counters remain.
  EXPECT_EQ(describeCounters(h.years[0].mailer), "totalSystemCalls=1 lostCarrier=1");

  // Leaving out the January row stands for a range that starts in February. The -1 then has
  // nothing to cancel it and must not be raised to 0.
  const HistoryPeriods limited = historyPeriods(std::span<const LogDay>(days).subspan(1));
  EXPECT_EQ(limited.firstDate, "2026-02-01");
  EXPECT_EQ(periodsOf(limited.years), "2026");
  EXPECT_EQ(limited.years[0].mailer.totalCallsMade, -1);
}

// The rows come already limited to a range: a month cut by it holds only
// the days inside, and the dates are those of the rows, not of the range.
TEST(HistoryPeriods, ARangeCutsMonthsAtItsRows) {
  std::vector<LogDay> days;
  for (const char* date : {"2026-03-15", "2026-03-31", "2026-04-01", "2026-04-10"}) {
    LogDay r = row(kActivityLog, date);
    r.day.counts.downLoads = 10;
    days.push_back(r);
  }
  const HistoryPeriods h = historyPeriods(days);
  EXPECT_EQ(h.firstDate, "2026-03-15");
  EXPECT_EQ(h.lastDate, "2026-04-10");
  ASSERT_EQ(h.months.size(), 2u);
  // Two rows of 10 fall in each month, so 20 shows that March 31 and April 1 were parted
  // correctly.
  EXPECT_EQ(h.months[0].activity.downLoads, 20);
  EXPECT_EQ(h.months[1].total.downLoads, 20);
  // With activity rows alone there are no calls to list, even though the months are filled.
  EXPECT_TRUE(h.callsByDate.empty());
  EXPECT_TRUE(h.calls.empty());
}

TEST(HistoryPeriods, NoRowsGiveNoPeriods) {
  const HistoryPeriods h = historyPeriods({});
  EXPECT_EQ(h.firstDate, "");
  EXPECT_EQ(h.lastDate, "");
  EXPECT_TRUE(h.months.empty());
  EXPECT_TRUE(h.years.empty());
  EXPECT_FALSE(h.hasUndated);
  EXPECT_EQ(describeCounters(h.total), "");
}

// Each date is passed on its own, so the result must be one week and its date the Monday. The
// cases cross the end of a month, a leap day and a year's end, where an error of one day would
// show.
TEST(HistoryPeriods, AWeekIsListedUnderItsMonday) {
  struct Case {
    const char* date;
    const char* monday;
  } cases[] = {
      {"1993-06-01", "1993-05-31"},  // a Tuesday
      {"2024-02-29", "2024-02-26"},  // a Thursday of a leap year
      {"2025-12-28", "2025-12-22"},  // a Sunday ends its week
      {"2025-12-31", "2025-12-29"},  // the week runs into the new year
      {"2026-01-04", "2025-12-29"}, {"2026-01-05", "2026-01-05"},  // a Monday starts one
      {"2000-03-01", "2000-02-28"},                                // 2000 was a leap year
  };
  for (const Case& c : cases) {
    const CallTally::DateCount day{c.date, 2, 1};
    // The braces make a span of one element from the address of `day`, which outlives the call.
    const std::vector<CallTally::DateCount> weeks = callsByWeek({&day, 1});
    ASSERT_EQ(weeks.size(), 1u) << c.date;
    EXPECT_EQ(weeks[0].date, c.monday) << c.date;
  }
}

// The middle week runs from Monday 2025-12-29 to Sunday 2026-01-04, and both ends must count: 2 +
// 3 + 0 received and 1 + 0 + 4 made give 5/5. The days just outside it open weeks of their own.
TEST(HistoryPeriods, AWeeksCallsAreItsDaysAdded) {
  const std::vector<CallTally::DateCount> days = {
      {"2025-12-28", 1, 0}, {"2025-12-29", 2, 1}, {"2026-01-01", 3, 0},
      {"2026-01-04", 0, 4}, {"2026-01-05", 5, 5},
  };
  const std::vector<CallTally::DateCount> weeks = callsByWeek(days);
  ASSERT_EQ(weeks.size(), 3u);
  EXPECT_EQ(weeks[0].date + " " + callsOf({weeks[0].received, weeks[0].made}), "2025-12-22 1/0");
  EXPECT_EQ(weeks[1].date + " " + callsOf({weeks[1].received, weeks[1].made}), "2025-12-29 5/5");
  EXPECT_EQ(weeks[2].date + " " + callsOf({weeks[2].received, weeks[2].made}), "2026-01-05 5/5");
}

}  // namespace
}  // namespace tallyrix
