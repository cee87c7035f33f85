/*
 * Runs whole binkd logs, given as text, through the scanner and compares counters, marks, dated
 * calls and remote mailers' names with what the lines say. Most tests build their lines with at()
 * and lfLines() and pass them to scanLog(), which sets up a fresh in-memory file system, record
 * and tally for each log, so no case sees another's counts. Sessions matter only through the id
 * that at() puts in brackets, and several tests rely on lines of different ids interleaving. The
 * state test drives BinkdLineCounter directly instead, as it has to stop between two lines.
 */
#include "fd/binkd_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fd/mailer_styles.h"
#include "base/statistics_record.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// The outcome of one scan flattened into text, so that one comparison checks values, order and the
// absence of anything extra. In `dates` and `mailers` each entry ends with a blank, the last one
// too, and expected strings have to carry it.
struct Scan {
  std::string counters;
  std::string marks;
  std::string dates;    // "YYYY-MM-DD=received/made ..." and "undated=r/m"
  std::string mailers;  // "name=sessions ..."
  std::string state;
};

// The default `today` has the same day and month as the stamp at() writes, so those lines fall in
// the run's own year.
Scan scanLog(const std::string& bytes, std::string_view today = "2026-12-26") {
  Harness h;
  h.files.addFile("/BINKD/BINKD.LOG", bytes);
  h.files.changeDir("BINKD");
  StatisticsRecord record;
  CallTally calls;
  BinkdLogScanner scanner(h.files, h.console, h.clock);
  // The tally has to be in place before the scan, which counts calls into it while reading;
  // without it the dates below would stay empty.
  scanner.tallyCallsInto(&calls);
  scanner.scan("BINKD.LOG", record, today);
  Scan scan{describeCounters(record), h.marks, {}, {}, scanner.lastScanState()};
  // A day shows as received/made: one incoming and one outgoing session on 1 January 2027 give
  // "2027-01-01=1/1 ".
  for (const CallTally::DateCount& day : calls.byDate())
    scan.dates += day.date + "=" + std::to_string(day.received) + "/" + std::to_string(day.made) + " ";
  // Calls without a date are written only when there are some, so a call that loses its date shows
  // up as an extra entry and fails the comparison.
  if (calls.undated().received + calls.undated().made != 0)
    scan.dates += "undated=" + std::to_string(calls.undated().received) + "/" +
                  std::to_string(calls.undated().made) + " ";
  for (const auto& [name, count] : scanner.remoteMailers())
    scan.mailers += name + "=" + std::to_string(count) + " ";
  return scan;
}

// Every line ends in LF, the last one too. A test that needs CR LF builds its bytes itself or puts
// the CR at the end of its line.
std::string lfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  return bytes;
}

// Column 1 to the blank after the session's id.
std::string at(int pid, char level = '+') {
  // The date and time are the same for every line, so only the id and the level tell two lines
  // apart: at(7, '?') gives "? 26 Dec 10:28:10 [7] ".
  return std::string(1, level) + " 26 Dec 10:28:10 [" + std::to_string(pid) + "] ";
}

// Every case is a log of its own, and the expected text names just the counters that moved, so ""
// means that nothing was counted. In the case with ids 7 and 8, the refused password is 7's: 8's
// failed end counts one handshake failure, 7's first failed end uses up the refusal and counts
// none, and 7's second counts again, which makes 2.
TEST(BinkdLog, EachLineCountsWhatItSays) {
  struct Case {
    std::vector<std::string> lines;
    std::string counters;
  } cases[] = {
      {{at(1) + "incoming session with 127.0.0.1"}, "totalSystemCalls=1"},
      {{at(1) + "outgoing session with 127.0.0.1:24602"}, "totalSystemCalls=1 totalCallsMade=1"},
      // A call that never connected is no call.
      {{at(1) + "call to 2:5020/2@fidonet", at(1, '?') +
        "connection to 2:5020/2@fidonet failed: Connection refused"}, ""},
      {{at(1) + "pwd protected session (MD5)"}, "protectedSession=1"},
      {{at(1, '?') + "`CRAM-MD5-2f15c5ba': incorrect password"}, "passWordErrors=1"},
      {{at(1, '?') + "rerror: Bad password"}, "passWordErrors=1"},
      {{at(1) + "sent: /var/spool/ftn/outb/00ab12cd.pkt (4, 4.00 CPS, 2:5020/2@fidonet)"},
       "filesSent=1"},
      {{at(1) + "rcvd: 00ab12cd.pkt (4, 4.00 CPS, 2:5020/2@fidonet)"}, "filesPktsRcvd=1"},
      // The received file's kind, on its name alone, in any case.
      {{at(1) + "rcvd: 0000fffe.mo0 (2, 2.00 CPS, 2:5020/1@fidonet)"},
       "filesPktsRcvd=1 mailFilesRcvd=1"},
      {{at(1) + "rcvd: 0000FFFE.SU9 (2, 2.00 CPS, 2:5020/1@fidonet)"},
       "filesPktsRcvd=1 mailFilesRcvd=1"},
      {{at(1) + "rcvd: nodelist.123 (2, 2.00 CPS, 2:5020/1@fidonet)"},
       "filesPktsRcvd=1 nodeListRcvd=1"},
      {{at(1) + "rcvd: NODEDIFF.A23 (2, 2.00 CPS, 2:5020/1@fidonet)"},
       "filesPktsRcvd=1 nodeDiffRcvd=1"},
      {{at(1) + "rcvd: abc.tic (2, 2.00 CPS, 2:5020/1@fidonet)"}, "filesPktsRcvd=1 ticFilesRcvd=1"},
      {{at(1) + "rcvd: files.zip (2, 2.00 CPS, 2:5020/1@fidonet)"},
       "filesPktsRcvd=1 zipFilesRcvd=1"},
      {{at(1) + "rcvd: old.bad (2, 2.00 CPS, 2:5020/1@fidonet)"}, "filesPktsRcvd=1 badFilesRcvd=1"},
      {{at(1) + "rcvd: 139c0001.req (2, 2.00 CPS, 2:5020/1@fidonet)"},
       "filesPktsRcvd=1 freqRcvd=1"},
      // The extension only at the end, NODELIST. only at the start.
      {{at(1) + "rcvd: a.zip.txt (2, 2.00 CPS, 2:5020/1@fidonet)"}, "filesPktsRcvd=1"},
      {{at(1) + "rcvd: x.nodelist.1 (2, 2.00 CPS, 2:5020/1@fidonet)"}, "filesPktsRcvd=1"},
      {{at(1) + "rcvd: a;b.zip (2, 2.00 CPS, 2:5020/1@fidonet)"}, "filesPktsRcvd=1 zipFilesRcvd=1"},
      {{at(1) + "rcvd: a.zip;b (2, 2.00 CPS, 2:5020/1@fidonet)"}, "filesPktsRcvd=1"},
      {{at(1, '-') + "receiving 0000fffe.mo0 (2 byte(s), off 0)"}, ""},
      {{at(1) + "0000fffe.mo0 -> /var/spool/ftn/inbound/0000fffe.mo0"}, ""},
      {{at(1, '-') + "VER BinkleyTerm/2.60XE binkp/1.0"}, "binkleyTerm=1"},
      {{at(1, '-') + "VER binkd/1.1a-115/Linux binkp/1.1"}, ""},
      // A failed end is a handshake failure unless a password was refused.
      {{at(1) + "done (from 2:5020/1@fidonet, failed, S/R: 0/0 (0/0 bytes))"},
       "handShakeFailure=1"},
      {{at(1) + "done (to 2:5020/2@fidonet, OK, S/R: 9/0 (20/0 bytes))"}, ""},
      {{at(7, '?') + "rerror: Bad password",
        at(8) + "done (to 2:5020/2@fidonet, failed, S/R: 0/0 (0/0 bytes))",
        at(7) + "done (to 2:5020/2@fidonet, failed, S/R: 0/0 (0/0 bytes))",
        at(7) + "done (to 2:5020/2@fidonet, failed, S/R: 0/0 (0/0 bytes))"},
       "passWordErrors=1 handShakeFailure=2"},
      // A session with the id of one that never said "done" starts clean.
      {{at(7, '?') + "rerror: Bad password", at(7) + "outgoing session with 127.0.0.1:2",
        at(7) + "done (to 2:5020/2@fidonet, failed, S/R: 0/0 (0/0 bytes))"},
       "totalSystemCalls=1 totalCallsMade=1 passWordErrors=1 handShakeFailure=1"},
      // Not binkd's shape: nothing.
      {{"+ 10:28:10  Incoming call at 2400 bps"}, ""},
      {{"+ 26 Dec 10:28:10 31429 incoming session with 127.0.0.1"}, ""},
      {{"+ 26 Dec 10:28:10 [] incoming session with 127.0.0.1"}, ""},
      {{"+ 26 Dec 10:28:10 [31429]incoming session with 127.0.0.1"}, ""},
      {{"* 26 Dec 10:28:10 [31429] incoming session with 127.0.0.1"}, ""},
      {{"+ 26 Dec 10:2x:10 [31429] incoming session with 127.0.0.1"}, ""},
      // Cut short: what is left still counts what it can.
      {{at(1) + "rcvd: 0000fffe.mo"}, "filesPktsRcvd=1"},
      {{at(1) + "rcvd: "}, ""},
      {{at(1) + "done (from 2:5020/1@fidonet"}, ""},
      {{"+ 26 Dec 10:28:10 [31429"}, ""},
      {{at(1) + "incoming session with 127.0.0.1\r"}, "totalSystemCalls=1"},
  };
  for (const Case& c : cases) {
    // The first line is printed on failure, as the cases have no names; cases that begin with the
    // same line are told apart by the counters shown.
    EXPECT_EQ(scanLog(lfLines(c.lines)).counters, c.counters) << c.lines.front();
  }
}

// Each mark is looked for inside all that the scan showed, so this table does not fix what else is
// shown before or after it. The blank in front of each mark is part of what has to be found.
TEST(BinkdLog, MarksAreTheMailerLogsRowsMarks) {
  struct Case {
    std::string line;
    std::string marks;
  } cases[] = {
      {at(1) + "incoming session with 127.0.0.1", " #(15)"},
      {at(1) + "outgoing session with 127.0.0.1:1", " o"},
      {at(1) + "pwd protected session (MD5)", " o"},
      {at(1) + "sent: /out/00ab12cd.pkt (4, 4.00 CPS, 2:5020/2@fidonet)", " \xfe(12)"},
      {at(1) + "done (to 2:5020/2@fidonet, failed, S/R: 0/0 (0/0 bytes))", " \xfe(14)"},
      {at(1, '?') + "rerror: Bad password", " o"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(scanLog(lfLines({c.line})).marks.find(c.marks), std::string::npos) << c.line;
  }
}

// The binkd cases vary the level mark (blank, plus, exclamation mark) and pad the day with a zero
// or a blank. The last case shows the fallback: a line of neither style is taken as FrontDoor's.
TEST(BinkdLog, TheStyleIsToldByTheFirstLineThatIsNotEmpty) {
  struct Case {
    std::string line;
    std::string_view style;
  } cases[] = {
      {"  26 Dec 14:28:02 [6933] BEGIN, binkd/1.1a-115/Linux -s binkd.cfg", "binkd"},
      {"+ 05 Jan 01:00:00 [1] call to 2:5020/2@fidonet", "binkd"},
      {"!  5 Jan 01:00:00 [1] got signal #15.", "binkd"},
      {"----------  Tue 01 Jun 93, FD 2.02", "FrontDoor"},
      {"+ 01:50:09  Begin, FrontDoor 2.02 (Mailer)", "FrontDoor"},
      {"something else entirely", "FrontDoor"},
  };
  for (const Case& c : cases) EXPECT_EQ(mailerLogStyleOf(c.line).name, c.style) << c.line;
}

// The run's year for the last date, back a year across January; CR LF ends
// count as LF ends do.
TEST(BinkdLog, CallsByDateTakeTheRunsYearCountingBack) {
  // The step from 31 Dec to 01 Jan is the only one across January, so the first call falls one
  // year before the others. The closing line is no call but moves the last date to 02 Jan, and
  // that date is the one compared with `today`.
  const std::vector<std::string> lines = {
      "+ 31 Dec 23:59:00 [1] incoming session with 127.0.0.1",
      "+ 01 Jan 00:01:00 [2] outgoing session with 127.0.0.1:1",
      "+ 01 Jan 00:02:00 [3] incoming session with 127.0.0.1",
      // The last date is the last line's, a call's or not.
      "  02 Jan 00:03:00 [3] session closed, quitting...",
  };
  // On 2 January 2027 the last date, 02 Jan, is not later than the run's day, so it takes 2027 and
  // the December call 2026.
  EXPECT_EQ(scanLog(lfLines(lines), "2027-01-02").dates, "2026-12-31=1/0 2027-01-01=1/1 ");
  EXPECT_EQ(scanLog(lfLines(lines), "2027-06-01").dates, "2026-12-31=1/0 2027-01-01=1/1 ");
  EXPECT_EQ(scanLog(lfLines(lines), "2026-12-31").dates, "2025-12-31=1/0 2026-01-01=1/1 ");
  // One day earlier, 02 Jan would lie in the future, so the last date takes 2026 and the December
  // call goes back to 2025.
  EXPECT_EQ(scanLog(lfLines(lines), "2027-01-01").dates, "2025-12-31=1/0 2026-01-01=1/1 ");
  std::string crlf;
  for (const std::string& line : lines) crlf += line + "\r\n";
  // Counters are checked here as well as dates: three sessions, one of them outgoing, and the
  // closing line adds nothing.
  const Scan withCrLf = scanLog(crlf, "2027-01-02");
  EXPECT_EQ(withCrLf.dates, "2026-12-31=1/0 2027-01-01=1/1 ");
  EXPECT_EQ(withCrLf.counters, "totalSystemCalls=3 totalCallsMade=1");
}

TEST(BinkdLog, EveryRemoteMailerIsListedUpToTheBound) {
  std::vector<std::string> lines = {at(1, '-') + "VER binkd/1.1a-115/Linux binkp/1.1",
                                    at(2, '-') + "VER Argus/3.210/ binkp/1.0",
                                    at(3, '-') + "VER binkd/1.0.4/Win32 binkp/1.1",
                                    at(4, '-') + "VER Mystic 1.12"};
  // The name ends at the first slash or blank, so two different binkd versions add up under one
  // name, and the list keeps the order in which names were first seen.
  EXPECT_EQ(scanLog(lfLines(lines)).mailers, "binkd=2 Argus=1 Mystic=1 ");
  lines.clear();
  // With a bound of 32 this gives 35 names, m0 to m34. The entry for the others takes one of the
  // 32 places, so m0 to m30 are listed by name and the last four, m31 to m34, are counted
  // together.
  for (std::size_t i = 0; i < BinkdLineCounter::kMostMailerNames + 3; ++i)
    lines.push_back(at(1, '-') + "VER m" + std::to_string(i) + "/1");
  const std::string mailers = scanLog(lfLines(lines)).mailers;
  EXPECT_NE(mailers.find("m30=1 (others)=4 "), std::string::npos) << mailers;
  EXPECT_EQ(mailers.find("m31"), std::string::npos) << mailers;
}

// Past the bound the longest-open refused session is forgotten, and its
// failed end counts as a handshake failure; the others' do not.
TEST(BinkdLog, RefusedSessionsAreKeptUpToTheBound) {
  // With 64 places, n is 65. The refusal of id 65 pushes out id 1, the oldest, so of the 65 failed
  // ends that follow only id 1's counts as a handshake failure. All refusals come before the first
  // "done", as each "done" would free a place.
  std::vector<std::string> lines;
  const int n = static_cast<int>(BinkdLineCounter::kMostOpenSessions) + 1;
  for (int pid = 1; pid <= n; ++pid) lines.push_back(at(pid, '?') + "rerror: Bad password");
  for (int pid = 1; pid <= n; ++pid)
    lines.push_back(at(pid) + "done (to 2:5020/2@fidonet, failed, S/R: 0/0 (0/0 bytes))");
  EXPECT_EQ(scanLog(lfLines(lines)).counters,
            "passWordErrors=" + std::to_string(n) + " handShakeFailure=1");
}

// What the counter carries from line to line goes into its state and back.
TEST(BinkdLog, AStateTakesTheCountOnWhereItStopped) {
  // Both counters write to the same record and tape, so the totals run on by themselves; only the
  // open refusal and the mailers' names have to travel through the state.
  StatisticsRecord record;
  MarkTape tape;
  BinkdLineCounter first(record, tape);
  first.count(at(7, '?') + "rerror: Bad password");
  first.count(at(7, '-') + "VER Argus/3.210/ binkp/1.0");
  BinkdLineCounter next(record, tape);
  ASSERT_TRUE(next.loadState(first.saveState()));
  // Session 7 was refused under the first counter. Had the state lost that, this failed end would
  // add a handshake failure to the counters checked below.
  next.count(at(7) + "done (to 2:5020/2@fidonet, failed, S/R: 0/0 (0/0 bytes))");
  next.count(at(8, '-') + "VER Argus/3.210/ binkp/1.0");
  EXPECT_EQ(describeCounters(record), "passWordErrors=1");
  ASSERT_EQ(next.remoteMailers().size(), 1u);
  EXPECT_EQ(next.remoteMailers()[0].second, 2);
  // A text that is no state is turned down, while the empty one is accepted as the start of a log.
  EXPECT_FALSE(next.loadState("not a state"));
  EXPECT_TRUE(next.loadState(""));
}

}  // namespace
}  // namespace tallyrix
