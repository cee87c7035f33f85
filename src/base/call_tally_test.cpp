/*
 * Feeds hand-written log lines to a fresh CallTally in each test and compares the counts it hands
 * back by speed, hour and date. Lines go through the same public calls a scanner would make: a day
 * header sets the date for what follows, a started dial turns the next CONNECT into a call made,
 * and countConnect does the counting. As that date and dial carry over from line to line, the
 * order of the calls in a test decides the expected numbers.
 */
#include "base/call_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallyrix {
namespace {

// Puts a speed's counts into one string, so that a single compare also shows that no unexpected
// type was counted. Types with a zero count are left out and the rest follow the ConnectionType
// order, as in "2 arq=2 mnp=1".
std::string describe(const CallTally::SpeedCount& count) {
  std::string out = std::to_string(count.calls);
  for (unsigned t = 0; t < kConnectionTypeCount; ++t) {
    if (count.types[t] != 0)
      out += " " + std::string(kConnectionTypeNames[t]) + "=" + std::to_string(count.types[t]);
  }
  return out;
}

// The C of CONNECT has to stand at column 13 with a digit right after one space, so a second space
// or a line without its time gives no call. Of a longer run of digits the first twelve count:
// 123456789012345 is expected as 123456789012.
TEST(CallTally, TheSpeedIsTheDigitsAfterConnect) {
  struct Case {
    std::string line;
    std::uint64_t speed;  // 0: no call
  } cases[] = {
      {"= 01:51:35  CONNECT 9600/ARQ/V32/MNP", 9600},
      {"= 01:51:35  CONNECT 1200", 1200},
      {"= 01:51:35  CONNECT 24000/ARQ/V34/LAPM/V42BIS", 24000},
      {"= 01:51:35  CONNECT 33600", 33600},
      {"= 01:51:35  CONNECT 115200", 115200},
      {"= 01:51:35  CONNECT 57600 ", 57600},
      {"= 01:51:35  CONNECT 123456789012345/ARQ", 123456789012},
      {"= 01:51:35  CONNECT", 0},
      {"= 01:51:35  CONNECT FAX", 0},
      {"= 01:51:35  CONNECT  2400", 0},
      {"= 01:51:35  CONNECT/ARQ", 0},
      {"= 01:51:35  CONNECTED 2400", 0},
      {"CONNECT 2400", 0},
  };
  for (const Case& c : cases) {
    CallTally tally;
    tally.countConnect(c.line, 0);
    if (c.speed == 0) {
      EXPECT_TRUE(tally.bySpeed().empty()) << c.line;
      EXPECT_EQ(tally.calls(), 0u) << c.line;
    } else {
      // Stops the test before begin() is dereferenced on an empty map.
      ASSERT_EQ(tally.bySpeed().size(), 1u) << c.line;
      // bySpeed() returns a new map by value, so this iterator must not be kept beyond the
      // statement.
      EXPECT_EQ(tally.bySpeed().begin()->first, c.speed) << c.line;
      EXPECT_EQ(tally.calls(), 1u) << c.line;
    }
  }
}

// The types come from the bits passed in, not from the line's text, so each call here has to
// supply both.
TEST(CallTally, ConnectionTypesAreCountedBySpeed) {
  CallTally tally;
  tally.countConnect("= 01:00:00  CONNECT 2400/ARQ/MNP", (1u << kArq) | (1u << kMnp));
  tally.countConnect("= 01:00:00  CONNECT 2400/ARQ", 1u << kArq);
  tally.countConnect("= 01:00:00  CONNECT 28800/ARQ/V34/LAPM/V42BIS",
                     (1u << kArq) | (1u << kLapm) | (1u << kV42bis));
  // HST stands twice in the text but is one bit, hence hst=1.
  tally.countConnect("= 01:00:00  CONNECT 16800/ARQ/HST/HST/V42B", (1u << kHst) | (1u << kArq));
  ASSERT_EQ(tally.bySpeed().size(), 3u);
  EXPECT_EQ(describe(tally.bySpeed().at(2400)), "2 arq=2 mnp=1");
  EXPECT_EQ(describe(tally.bySpeed().at(16800)), "1 hst=1 arq=1");
  EXPECT_EQ(describe(tally.bySpeed().at(28800)), "1 arq=1 v42bis=1 lapm=1");
}

TEST(CallTally, DayHeadersDateTheCallsAfterThem) {
  CallTally tally;
  const std::vector<std::string> log = {
      "= 23:59:00  CONNECT 2400",  // before any header
      "----------  Tue 01 Jun 93, FD 2.02", "= 00:10:00  CONNECT 2400",
      "= 13:10:00  CONNECT 9600",           "----------  Wed 02 Jun 93, FD 2.02",
      "----------  Thu 03 Jun 93, FD 2.02",  // a day with no call
      "----------  Tue 01 Jun 93, FD 2.02",  // the mailer restarted on an earlier date
      "= 13:30:00  CONNECT 14400",
      "----------  Fri 31 Feb 93, FD 2.02",  // no such date
      "= 14:00:00  CONNECT 14400",          "----------  Sat 01 Jan 2000",
      "= 14:00:00  CONNECT 14400",
      "----------  Tuesday, FD 2.02",  // a weekday but no date: undated from here
      "= 15:00:00  CONNECT 14400",
  };
  for (const std::string& line : log) {
    // Every line passes here, CONNECT lines too, which relies on noteDayHeader leaving the date
    // alone for anything but a header.
    tally.noteDayHeader(line);
    if (line.find("CONNECT") != std::string::npos) tally.countConnect(line, 0);
  }
  const std::vector<CallTally::DateCount> dates = tally.byDate();
  // Five headers have a readable date, but the repeated 1 June adds to its earlier entry: the
  // calls at 00:10, 13:10 and 13:30 make its 3. Days without calls keep an entry with zeros.
  ASSERT_EQ(dates.size(), 4u);
  EXPECT_EQ(dates[0].date, "1993-06-01");
  EXPECT_EQ(dates[0].received, 3u);
  EXPECT_EQ(dates[1].date, "1993-06-02");
  EXPECT_EQ(dates[1].received, 0u);
  EXPECT_EQ(dates[2].date, "1993-06-03");
  EXPECT_EQ(dates[2].received, 0u);
  EXPECT_EQ(dates[3].date, "2000-01-01");
  EXPECT_EQ(dates[3].received, 1u);
  // The calls at 23:59, 14:00 under 31 Feb and 15:00 under "Tuesday"; with 3 on 1 June and 1 in
  // 2000 they make the 7 below.
  EXPECT_EQ(tally.undated().received, 3u);
  EXPECT_EQ(tally.calls(), 7u);
  EXPECT_EQ(tally.byHour()[0].received, 1u);
  EXPECT_EQ(tally.byHour()[13].received, 2u);
  // Hours are counted whatever the date: one of these two calls is undated, the other falls in
  // 2000.
  EXPECT_EQ(tally.byHour()[14].received, 2u);
  EXPECT_EQ(tally.byHour()[23].received, 1u);
}

// The weekday must be a known name but is not checked against the date: 1 January 1980 was a
// Tuesday, yet "Mon" is accepted. Day and month are strict in width and case, and a year has two
// or four digits.
TEST(CallTally, DatesOfDayHeaders) {
  struct Case {
    const char* text;
    const char* iso;
  } cases[] = {
      {"Tue 01 Jun 93, FD 2.02", "1993-06-01"},
      {"Tue 01 Jun 93", "1993-06-01"},
      {"Mon 31 Dec 79", "2079-12-31"},
      {"Mon 01 Jan 80", "1980-01-01"},
      {"Sat 29 Feb 92", "1992-02-29"},
      {"Sun 29 Feb 93", ""},
      {"Tue 29 Feb 2000", "2000-02-29"},
      {"Thu 24 Dec 2026, RA 2.02 line #2", "2026-12-24"},
      {"Tue 00 Jun 93", ""},
      {"Tue 32 Jan 93", ""},
      {"Tue 01 JUN 93", ""},
      {"Tue 1 Jun 93", ""},
      {"Tue 01 Jun 931", ""},
      {"Tue 01 Jun 9", ""},
      {"Xyz 01 Jun 93", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(isoDateFromDayHeader(c.text), c.iso) << c.text;
}

TEST(CallTally, AConnectAnswersADialUntilTheDialEnds) {
  CallTally tally;
  tally.countConnect("= 01:00:00  CONNECT 2400", 0);
  tally.startDial();
  tally.countConnect("= 01:00:00  CONNECT 2400", 0);
  tally.countConnect("= 01:00:00  CONNECT 2400", 0);  // the dial was answered
  tally.startDial();
  tally.endDial();
  tally.countConnect("= 01:00:00  CONNECT 2400", 0);
  tally.startDial();
  // Were the dial left open here, the next line would count as made, giving 2 made and 3 received.
  tally.countConnect("= 01:00:00  CONNECT", 0);  // answered, but no call here
  tally.countConnect("= 01:00:00  CONNECT 2400", 0);
  EXPECT_EQ(tally.byHour()[1].made, 1u);
  EXPECT_EQ(tally.byHour()[1].received, 4u);
}

TEST(CallTally, ALineWithoutAnHourIsUntimed) {
  CallTally tally;
  // 24 is just past the last hour; a space-padded 9 is not read as an hour either. Such calls
  // still count in calls().
  tally.countConnect("= 24:00:00  CONNECT 2400", 0);
  tally.countConnect("= xx:00:00  CONNECT 2400", 0);
  tally.countConnect("=  9:00:00  CONNECT 2400", 0);
  tally.countConnect("= 09:00:00  CONNECT 2400", 0);
  EXPECT_EQ(tally.untimed().received, 3u);
  EXPECT_EQ(tally.byHour()[9].received, 1u);
  EXPECT_EQ(tally.calls(), 4u);
}

// A tally taken over part way through a log counts the rest as the one it
// took over would: under the date of the last day header, answering the
// dial in progress.
TEST(CallTally, ATallyTakenOverGoesOnWhereTheOtherLeftOff) {
  const std::vector<std::string> log = {
      "----------  Tue 01 Jun 93, FD 2.02",
      "dial",
      "= 00:10:00  CONNECT 2400",
      "= 13:10:00  CONNECT 9600",
      "----------  Fri 31 Feb 93, FD 2.02",  // undated from here
      "= 14:00:00  CONNECT 2400",
  };
  const auto count = [](CallTally& tally, const std::string& line) {
    if (line == "dial") {
      tally.startDial();
    } else if (CallTally::mayBeDayHeader(line)) {
      tally.noteDayHeader(line);
    } else {
      tally.countConnect(line, 0);
    }
  };
  // Both ends are included: split 0 takes over an empty tally, and the last split takes over one
  // that has seen the whole log.
  for (std::size_t split = 0; split <= log.size(); ++split) {
    SCOPED_TRACE("taken over after line " + std::to_string(split));
    CallTally tally;
    {
      // The inner scope destroys the first tally before counting goes on. A tally's current_
      // starts out pointing at its own undated_, so a take-over that merely copied the pointer
      // would leave it aimed at a dead object.
      CallTally first;
      for (std::size_t i = 0; i < split; ++i) count(first, log[i]);
      tally = std::move(first);
    }
    for (std::size_t i = split; i < log.size(); ++i) count(tally, log[i]);
    EXPECT_EQ(tally.calls(), 3u);
    const std::vector<CallTally::DateCount> dates = tally.byDate();
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0].date, "1993-06-01");
    EXPECT_EQ(dates[0].made, 1u);
    EXPECT_EQ(dates[0].received, 1u);
    EXPECT_EQ(tally.undated().received, 1u);
    EXPECT_EQ(tally.undated().made, 0u);
    EXPECT_EQ(tally.byHour()[0].made, 1u);
    EXPECT_EQ(tally.byHour()[13].received, 1u);
    EXPECT_EQ(tally.byHour()[14].received, 1u);
    ASSERT_EQ(tally.bySpeed().size(), 2u);
    // The 2400 calls at 00:10 and 14:00 fall on either side of some splits, so a speed seen before
    // the take-over must go on in the same count.
    EXPECT_EQ(tally.bySpeed().at(2400).calls, 2u);
    EXPECT_EQ(tally.bySpeed().at(9600).calls, 1u);
  }
}

}  // namespace
}  // namespace tallyrix
