/*
 * Scans FrontDoor logs with a call tally attached and checks how CONNECT lines become calls: their
 * speed, connection types, hour, date, and whether they were made or received. One fixed log
 * serves the tests of the totals and of the scan without a tally, and a table of short logs covers
 * the dial that decides the direction. Each scan gets its own harness, and the tally has to be
 * given to the scanner before scan() runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/call_tally.h"
#include "base/statistics_record.h"
#include "fd/fd_log_scanner.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// The first CONNECT comes before any date line, so its call has no date. On 1 June the dial that
// ends in BUSY is no call, the next one is answered at 9600 and is a call made, and 24000 answers
// no dial and is received. On 2 June 16800 and 115200 are received, while the CONNECT without a
// speed counts nothing. That makes 1 + 2 + 2 = 5 calls.
const std::vector<std::string> kMailerLog = {
    "+ 23:50:00  Begin, FrontDoor 2.02 (Mailer)",
    "= 23:55:00  CONNECT 2400/ARQ",
    "----------  Tue 01 Jun 93, FD 2.02",
    "+ 01:50:09  Calling 2:280/0, Holland Net Host (31-70-3601844)",
    "= 01:50:41  BUSY",
    "+ 01:51:02  Calling 2:280/0, Holland Net Host (31-70-3601844)",
    "= 01:51:35  CONNECT 9600/ARQ/V32/MNP",
    "= 02:11:18  CONNECT 24000/ARQ/V34/LAPM/V42BIS",
    "+ 02:11:22  Incoming call at 24000 bps",
    "----------  Wed 02 Jun 93, FD 2.02",
    "= 03:12:40  CONNECT 16800/ARQ/HST/HST/V42B",
    "= 04:00:00  CONNECT",
    "= 05:00:00  CONNECT 115200",
};

struct Scanned {
  StatisticsRecord record;
  std::string marks;
};

// Fills `out` with the counters and marks of one scan of the fixed log; a null `calls` scans
// without a tally. The marks are copied out because the harness that collects them ends with this
// function.
void scan(Scanned& out, CallTally* calls) {
  std::string bytes;
  for (const std::string& line : kMailerLog) bytes += line + "\r\n";
  Harness h;
  h.files.addFile("/FD/FD.LOG", bytes);
  h.files.changeDir("FD");
  FdLogScanner scanner(h.files, h.console, h.clock);
  scanner.tallyCallsInto(calls);
  scanner.scan("FD.LOG", out.record, "2:280/428");
  out.marks = h.marks;
}

TEST(FdCallTally, TheScannerCountsEveryCallWithItsTypesHourAndDate) {
  CallTally calls;
  Scanned scanned;
  scan(scanned, &calls);

  EXPECT_EQ(calls.calls(), 5u);
  ASSERT_EQ(calls.bySpeed().size(), 5u);
  // Types are counted per speed row, and each speed occurs once in the log, so a type's count in a
  // row is 0 or 1 and the sums below equal the number of types expected.
  const auto at2400 = calls.bySpeed().at(2400);
  EXPECT_EQ(at2400.calls, 1u);
  EXPECT_EQ(at2400.types[kArq], 1u);
  const auto at9600 = calls.bySpeed().at(9600);
  EXPECT_EQ(at9600.types[kArq] + at9600.types[kV32] + at9600.types[kMnp], 3u);
  const auto at24000 = calls.bySpeed().at(24000);
  EXPECT_EQ(at24000.types[kArq] + at24000.types[kLapm] + at24000.types[kV42bis], 3u);
  EXPECT_EQ(at24000.types[kV32], 0u);
  const auto at16800 = calls.bySpeed().at(16800);
  EXPECT_EQ(at16800.types[kHst], 1u);
  // The line at 16800 ends in "V42B", which is not taken for V42BIS; the line at 24000 spells it
  // in full and counts.
  EXPECT_EQ(at16800.types[kV42bis], 0u);
  EXPECT_EQ(calls.bySpeed().at(115200).calls, 1u);

  EXPECT_EQ(calls.undated().received, 1u);
  const auto dates = calls.byDate();
  ASSERT_EQ(dates.size(), 2u);
  EXPECT_EQ(dates[0].date, "1993-06-01");
  EXPECT_EQ(dates[0].made, 1u);
  EXPECT_EQ(dates[0].received, 1u);
  EXPECT_EQ(dates[1].date, "1993-06-02");
  EXPECT_EQ(dates[1].received, 2u);
  EXPECT_EQ(calls.byHour()[1].made, 1u);
  EXPECT_EQ(calls.byHour()[2].received, 1u);
  // The CONNECT at 04:00 has no speed, so its hour stays empty.
  EXPECT_EQ(calls.byHour()[4].received + calls.byHour()[4].made, 0u);
  EXPECT_EQ(calls.byHour()[23].received, 1u);
}

// The same log is scanned with and without a tally: counting calls must leave the record and the
// marks shown just as they are.
TEST(FdCallTally, CountingCallsChangesNoCounterAndNoMark) {
  CallTally calls;
  Scanned with;
  scan(with, &calls);
  Scanned without;
  scan(without, nullptr);
  EXPECT_EQ(describeCounters(with.record), describeCounters(without.record));
  EXPECT_EQ(with.marks, without.marks);
}

// Which CONNECT lines answer a dial: the dial of a "Calling " line lasts
// until a CONNECT answers it, a failed dial, or an incoming call.
TEST(FdCallTally, AConnectIsACallMadeWhenItAnswersADial) {
  // A date line or a "Dialing" line leaves the dial pending, but a CONNECT without a speed uses it
  // up although it is no call itself.
  struct Case {
    std::vector<std::string> before;  // lines before "CONNECT 2400/ARQ" at 02:02
    bool made;
  } cases[] = {
      {{}, false},
      {{"+ 01:00:00  Calling 2:280/0, Holland Net Host"}, true},
      {{"+ 01:00:00  Calling 2:280/0", "= 01:00:30  BUSY"}, false},
      {{"+ 01:00:00  Calling 2:280/0", "= 01:00:30  VOICE"}, false},
      {{"+ 01:00:00  Calling 2:280/0", "= 01:00:30  NO DIAL TONE"}, false},
      {{"+ 01:00:00  Calling 2:280/0", "= 01:00:30  ERROR"}, false},
      {{"+ 01:00:00  Calling 2:280/0", "= 01:00:30  NO ANSWER"}, false},
      {{"+ 01:00:00  Calling 2:280/0", "= 01:00:30  NO CARRIER"}, false},
      {{"+ 01:00:00  Calling 2:280/0", "+ 01:00:30  Incoming call at 2400 bps"}, false},
      {{"+ 01:00:00  Calling 2:280/0", "= 01:00:30  BUSY", "+ 01:00:40  Calling 2:280/0"}, true},
      {{"+ 01:00:00  Calling 2:280/0", "+ 01:00:10  Dialing 1234", "  01:00:20  Waiting"}, true},
      {{"+ 01:00:00  Calling 2:280/0", "----------  Tue 01 Jun 93, FD 2.02"}, true},
      {{"+ 01:00:00  Calling 2:280/0", "= 01:00:30  CONNECT"}, false},
      {{"+ 01:00:00  Calling 2:280/0", "= 01:00:30  CONNECT 9600"}, false},
      {{"+ 01:00:00  Calling", "= 01:00:30  BUSY"}, false},
      {{"+ 01:00:00  Calling"}, false},  // no blank after it: no call
  };
  for (const Case& c : cases) {
    std::string bytes;
    std::string trail;
    for (const std::string& line : c.before) {
      bytes += line + "\r\n";
      trail += line + " | ";
    }
    // The connect under test is the only line in hour 2 and the only one at 2400, so a call from
    // the lines before it, such as the CONNECT 9600 at 01:00, cannot disturb the checks.
    bytes += "= 02:02:00  CONNECT 2400/ARQ\r\n";
    Harness h;
    h.files.addFile("/FD/FD.LOG", bytes);
    h.files.changeDir("FD");
    StatisticsRecord record;
    CallTally calls;
    FdLogScanner scanner(h.files, h.console, h.clock);
    scanner.tallyCallsInto(&calls);
    scanner.scan("FD.LOG", record, "");
    EXPECT_EQ(calls.bySpeed().at(2400).calls, 1u) << trail;
    // The call must be in exactly one of the two columns, so both are checked.
    EXPECT_EQ(calls.byHour()[2].made, c.made ? 1u : 0u) << trail;
    EXPECT_EQ(calls.byHour()[2].received, c.made ? 0u : 1u) << trail;
  }
}

}  // namespace
}  // namespace tallyrix
