#include "base/day_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyrix {
namespace {

// Counts a download on every line that says "Download": the scan's part,
// which the book only cuts between lines.
struct Log {
  explicit Log(LineDating dating) : book(dating, counts, nullptr) {}

  void read(const std::vector<std::string>& lines) {
    std::vector<std::string_view> views(lines.begin(), lines.end());
    book.countBatch(views, [this](std::span<const std::string_view> batch) {
      for (const std::string_view line : batch) {
        if (line.find("Download") != std::string_view::npos) ++counts.downLoads;
      }
    });
  }

  // "date=downloads" for every day, after finish.
  std::string days(const std::string& today = "2026-12-26") {
    book.finish(today);
    std::string text;
    for (const DayCounts& day : book.days())
      text += (day.date.empty() ? "undated" : day.date) + "=" +
              std::to_string(day.counts.downLoads) + " ";
    return text + "| " + book.lastMoment() + " x" + std::to_string(book.linesAtLastMoment());
  }

  StatisticsRecord counts;
  DayBook book;
};

TEST(DayBook, DayHeadersSplitTheCountsByDay) {
  Log log(LineDating::DayHeaders);
  log.read({"> 00:00:01  Download before any header",
            "",
            "----------  Tue 01 Jun 93, RA 2.02 line #2",
            "> 10:00:00  Download one",
            "> 11:00:00  Download two",
            "----------  Tue 01 Jun 93, RA 2.02 line #1",
            "> 12:00:00  Download three",
            "----------  Wed 02 Jun 93, RA 2.02 line #2",
            "> 00:10:00  Download four",
            "> 00:10:00  Reading message area #8",
            "----------  Xyz 03 Jun 93, no weekday: no header"});
  EXPECT_EQ(log.days(), "undated=1 1993-06-01=3 1993-06-02=1 | 1993-06-02 00:10:00 x2");
}

TEST(DayBook, AHeaderWithoutAReadableDateLeavesItsLinesUndated) {
  Log log(LineDating::DayHeaders);
  log.read({"----------  Tue 01 Jun 93", "> 10:00:00  Download", "----------  Wed 45 Jun 93",
            "> 11:00:00  Download"});
  EXPECT_EQ(log.days(), "undated=1 1993-06-01=1 | 1993-06-01 10:00:00 x1");
}

// A log the history counted up to a moment, read from its first line again
// (rotated or trimmed): only what came after that moment goes to the days,
// the lines at that very moment matched by count.
TEST(DayBook, ALogReadAgainAddsOnlyWhatCameAfterTheLastMomentCounted) {
  const std::vector<std::string> lines = {
      "> 00:00:01  Download undated",
      "----------  Tue 01 Jun 93",
      "> 10:00:00  Download a",
      "> 10:00:00  Download b",
      "> 10:00:00  Download c",
      "> 10:00:01  Download d",
      "----------  Wed 02 Jun 93",
      "> 09:00:00  Download e",
  };
  struct Case {
    const char* moment;
    int linesAtMoment;
    const char* days;
  } cases[] = {
      {"1993-06-01 10:00:00", 2, "1993-06-01=2 1993-06-02=1 | 1993-06-02 09:00:00 x1"},
      {"1993-06-01 10:00:00", 3, "1993-06-01=1 1993-06-02=1 | 1993-06-02 09:00:00 x1"},
      {"1993-06-01 09:59:59", 1, "1993-06-01=4 1993-06-02=1 | 1993-06-02 09:00:00 x1"},
      {"1993-06-01 23:00:00", 1, "1993-06-02=1 | 1993-06-02 09:00:00 x1"},
      // Nothing new: the history's own last moment stands.
      {"1993-06-02 09:00:00", 1, "| 1993-06-02 09:00:00 x1"},
      {"1993-06-05 00:00:00", 7, "| 1993-06-05 00:00:00 x7"},
      // More lines at the last moment than the history counted there.
      {"1993-06-02 09:00:00", 0, "1993-06-02=1 | 1993-06-02 09:00:00 x1"},
  };
  for (const Case& c : cases) {
    Log log(LineDating::DayHeaders);
    log.book.countOnlyAfter(c.moment, c.linesAtMoment);
    log.read(lines);
    EXPECT_EQ(log.days(), c.days) << c.moment << " x" << c.linesAtMoment;
  }
}

TEST(DayBook, DaysWithoutYearsTakeTheRunsYearCountingBackAcrossJanuary) {
  const std::vector<std::string> lines = {
      "> 30-Dec 23:00:00 RA01 Download a",
      "> 31-Dec 23:59:59 RA01 Download b",
      "> 01-Jan 00:00:01 RA01 Download c",
      // A line written late stays in its own year.
      "> 31-Dec 23:59:59 RA02 Download d",
      "> 02-Jan 08:00:00 RA01 Download e",
      "",
      "> 02-Jan 09:00:00 RA01 Download f",
  };
  struct Case {
    const char* today;
    const char* days;
  } cases[] = {
      {"2027-01-02", "2026-12-30=1 2026-12-31=2 2027-01-01=1 2027-01-02=2 | 2027-01-02 09:00:00 x1"},
      {"2027-01-01", "2025-12-30=1 2025-12-31=2 2026-01-01=1 2026-01-02=2 | 2026-01-02 09:00:00 x1"},
      {"2026-01-05", "2025-12-30=1 2025-12-31=2 2026-01-01=1 2026-01-02=2 | 2026-01-02 09:00:00 x1"},
      {"2026-01-02", "2025-12-30=1 2025-12-31=2 2026-01-01=1 2026-01-02=2 | 2026-01-02 09:00:00 x1"},
  };
  for (const Case& c : cases) {
    Log log(LineDating::DayMonthColumns);
    log.read(lines);
    EXPECT_EQ(log.days(c.today), c.days) << c.today;
  }
}

// binkd's lines: "26 Dec" with a blank, the time in the same columns, the
// same year rule; the other style's dates are no dates here.
TEST(DayBook, BinkdDaysTakeTheRunsYearCountingBackAcrossJanuary) {
  Log log(LineDating::DayMonthBlank);
  log.read({"+ 31 Dec 23:00:00 [10] Download a",
            "> 31-Dec 23:30:00 RA01 Download not a binkd date",
            "+ 01 Jan 00:00:01 [11] Download b",
            "+ 10:00:00  Tallyrix stamp Download",
            "- 02 Jan 08:00:00 [12] Download c"});
  EXPECT_EQ(log.days("2027-01-05"), "2026-12-31=2 2027-01-01=2 2027-01-02=1 | 2027-01-02 08:00:00 x1");
}

TEST(DayBook, ALogWithoutYearsReadAgainPicksTheYearOfTheLastMoment) {
  Log log(LineDating::DayMonthColumns);
  log.book.countOnlyAfter("2025-12-31 12:00:00", 1);
  log.read({"> 31-Dec 10:00:00 RA01 Download old",
            "> 31-Dec 12:00:00 RA01 Download at the moment",
            "> 31-Dec 13:00:00 RA01 Download new",
            "> 01-Jan 09:00:00 RA01 Download next year"});
  EXPECT_EQ(log.days("2026-03-01"), "2025-12-31=1 2026-01-01=1 | 2026-01-01 09:00:00 x1");
}

// A run goes on from the book's state where the last one stopped: the day,
// the year of a log without years and the last moment go on with it.
TEST(DayBook, AReadGoesOnFromTheStateTheLastOneLeft) {
  for (const LineDating dating : {LineDating::DayHeaders, LineDating::DayMonthColumns}) {
    const bool headers = dating == LineDating::DayHeaders;
    Log first(dating);
    first.read(headers ? std::vector<std::string>{"----------  Fri 31 Dec 93",
                                                  "> 23:00:00  Download a"}
                       : std::vector<std::string>{"> 31-Dec 23:00:00 RA01 Download a"});
    EXPECT_EQ(first.days("1993-12-31"), "1993-12-31=1 | 1993-12-31 23:00:00 x1");

    StatisticsRecord counts = first.counts;
    DayBook next(dating, counts, nullptr);
    ASSERT_TRUE(next.loadState(first.book.saveState()));
    const std::vector<std::string> more =
        headers ? std::vector<std::string>{"> 23:00:00  Download b", "----------  Sat 01 Jan 94",
                                           "> 00:00:01  Download c"}
                : std::vector<std::string>{"> 31-Dec 23:00:00 RA01 Download b",
                                           "> 01-Jan 00:00:01 RA01 Download c"};
    std::vector<std::string_view> views(more.begin(), more.end());
    next.countBatch(views, [&counts](std::span<const std::string_view> batch) {
      for (const std::string_view line : batch) {
        if (line.find("Download") != std::string_view::npos) ++counts.downLoads;
      }
    });
    next.finish("2030-06-01");
    ASSERT_EQ(next.days().size(), 2u);
    EXPECT_EQ(next.days()[0].date, "1993-12-31");
    EXPECT_EQ(next.days()[0].counts.downLoads, 1);
    EXPECT_EQ(next.days()[1].date, "1994-01-01");
    EXPECT_EQ(next.days()[1].counts.downLoads, 1);
    EXPECT_EQ(next.lastMoment(), "1994-01-01 00:00:01");
  }
  EXPECT_FALSE(DayBook(LineDating::DayHeaders, StatisticsRecord{}, nullptr).loadState("day x\n"));
}

}  // namespace
}  // namespace tallyrix
