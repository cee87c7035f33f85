/*
 * Checks what a scan in kCompactStyle counts, which marks it prints, which date it takes and what
 * it appends to the log. The helpers put a log into a Harness, run one scan over it and return the
 * outcome as strings, which the tests compare whole. Tables of one-line logs pin down the matching
 * rules. The remaining tests follow longer logs, or work on the Harness directly where they need
 * its file journal, small read blocks, a failing write or a second scan over a log that already
 * carries a stamp.
 */
#include "ra/ra_log_scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/run_error.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// The time is the one the Harness clock gives. The blank after \xe1 also ends the hex escape,
// which would otherwise take in any hex digits that follow it.
const std::string kStamp = "> 23:15:42  Tallyrix v1.9c\xe1 processed this log\r\n";
// The mark that ends every scan, in the colour current at that moment.
const std::string kEndMark = " \xfe";

// What one scan leaves behind, as text. Counters appear as name=count when they are not zero, in
// an order that does not depend on the log: a lost carrier followed by a local log-on still reads
// "localLogOn=1 lostCarrier=1".
struct Scanned {
  std::string counters;
  // Marks in the order they were printed. A number in parentheses is the colour of the mark before
  // it; light cyan, which this style sets, shows no number.
  std::string marks;
  std::string activityAsOf;
  // The whole file after the scan, so that the old lines are compared along with the stamp.
  std::string log;
};

// Works on the caller's Harness, so a test can set the colour or block size beforehand and look at
// the journal or scan again afterwards. The change to \RA matters because the scan gets a bare
// file name and looks for it in the current directory.
Scanned scanLog(Harness& h, std::string bytes) {
  h.files.addFile("/RA/RA.LOG", std::move(bytes));
  h.files.changeDir("\\RA");
  StatisticsRecord record;
  RaLogScanner(h.files, h.console, h.clock).scan(kCompactStyle, "RA.LOG", record);
  return {describeCounters(record), h.marks, record.activityAsOf, h.files.contents("/RA/RA.LOG")};
}

// Takes a new Harness for the log, so that files, colours and marks of one case cannot reach the
// next.
Scanned scanLog(std::string bytes) {
  Harness h;
  return scanLog(h, std::move(bytes));
}

// One log line without its line end, and what a scan over a log of just that line must give.
struct LineCase {
  std::string line;
  std::string counters;
  // Without the end mark, which expectLine adds.
  std::string marks;
  // Left out for lines that are no day header, where the fresh record's empty date must remain.
  std::string activityAsOf = "";
};

// Compares the results in full, so an extra count or mark fails just as a missing one does. The
// line goes into the failure message because the tables are run in a loop, and the message would
// otherwise not tell which case failed.
void expectLine(const LineCase& c) {
  const Scanned s = scanLog(c.line + "\r\n");
  EXPECT_EQ(s.counters, c.counters) << c.line;
  EXPECT_EQ(s.marks, c.marks + kEndMark) << c.line;
  EXPECT_EQ(s.activityAsOf, c.activityAsOf) << c.line;
}

// "BPS" at the end of a line prints one mark; " at 0 BPS" prints a second and counts a local
// log-on. The blank before "at" belongs to the ending, so "at 0 BPS" alone gets just the first
// mark. The match is exact in case and tied to the last character, so one trailing blank defeats
// it.
TEST(RaLogScannerCompact, SpeedSuffix) {
  const LineCase cases[] = {
      {"> 00:19:17  Michael White on-line at 12000 BPS", "", " o"},
      {"> 00:19:17  Sysop on-line at 0 BPS", "localLogOn=1", " o o"},
      {"> 00:19:17  Sysop on-line at 10 BPS", "", " o"},
      {"> 00:19:17  Sysop on-line at 0 BPS ", "", ""},
      {"> 00:19:17  Sysop on-line at 0 bps", "", ""},
      {"> 00:19:17  Sysop on-line at 0 BPs", "", ""},
      // Shorter than the event column: only the endings can match.
      {"x at 0 BPS", "localLogOn=1", " o o"},
      {" at 0 BPS", "localLogOn=1", " o o"},
      {"at 0 BPS", "", " o"},
      {"BPS", "", " o"},
      {"PS", "", ""},
      {"", "", ""},
  };
  for (const LineCase& c : cases) expectLine(c);
}

// Event texts start at offset 12, behind "> ", the eight characters of the time and two blanks;
// ten dashes and two blanks bring a weekday to the same place. A matched line adds one whatever
// number it holds: the pack line names 3 users and still gives userRemoved=1.
TEST(RaLogScannerCompact, EveryRungOfTheEventChain) {
  const LineCase cases[] = {
      {"----------  Mon 07 Jun 93, RA 2.02 line #1", "", " o", "Mon 07 Jun 93"},
      {"----------  Tue 08 Jun 93, RA 2.02 line #2", "", " o", "Tue 08 Jun 93"},
      {"----------  Wed 09 Jun 93, RA 2.02 line #3", "", " o", "Wed 09 Jun 93"},
      {"----------  Thu 10 Jun 93, RA 2.02 line #4", "", " o", "Thu 10 Jun 93"},
      {"----------  Fri 11 Jun 93, RA 2.02 line #1", "", " o", "Fri 11 Jun 93"},
      {"----------  Sat 12 Jun 93, RA 2.02 line #2", "", " o", "Sat 12 Jun 93"},
      {"----------  Sun 13 Jun 93, RA 2.02 line #3", "", " o", "Sun 13 Jun 93"},
      {"> 00:34:35  Reading message area #8 : FidoNet: SYSOP", "readingMessages=1", " \xfe(10)"},
      {"> 00:35:02  Following message has files attached", "fileAttachMessage=1", " o"},
      {"> 00:57:17  Message #14090 posted in EchoMail area #23 : FidoNet: WINDOWS",
       "messagesPosted=1", " \xfe(3) o o"},
      {"> 01:01:53  Message #13427 deleted in Local area #4 : Games Talk", "messagesDeleted=1",
       " \xfe(3) o o"},
      {"> 00:27:16  Download [Hydra]: C:\\FILES\\FIDO\\ALLFILES.ZIP, 1088 CPS", "downLoads=1",
       " o"},
      {"> 00:41:10  Upload [Zmodem]: C:\\FILES\\UPLOADS\\ARJ241.EXE, 1612 CPS", "upLoads=1", " o"},
      {"> 00:19:18  Established interactive EMSI session", "iemsi=1", " o"},
      {"> 00:19:30  Incorrect password (BANANA)", "incorrectPw=1", " o"},
      {"> 00:19:40  ! Exceeded maximum password attempts", "exceededMaxPw=1", " o"},
      {"> 02:10:00  DOS shell", "dosShells=1", " o"},
      {"> 04:00:05  Sorting user file", "userFileSorted=1", " o"},
      {"> 04:00:09  Packing user file", "userFilePacked=1", " o"},
      {"> 04:00:10  Removed Karl Oberholzer", "userRemoved=1", " \xfe(2)"},
      {"> 00:50:00  Questionnaire completed", "questionnaire=1", " o"},
      {"> 00:51:00  Completed new-user procedure", "newUserCalls=1", " o"},
      {"> 00:18:59  ! Did not enter full name", "noFullName=1", " o"},
      {"> 00:18:58  Name not in user file (GUEST)", "notInUserFile=1", " o"},
      {"> 00:53:27  User requested to terminate call", "normalLogOffs=1", " o"},
      {"> 00:34:49  Lost carrier", "lostCarrier=1", " o"},
      {"> 01:50:00  Timelimit exceeded", "timeLimitExceeded=1", " o"},
      {"> 01:20:00  Inactivity timeout", "inactivityTimeOut=1", " o"},
      {"> 01:21:00  Security level altered to 50", "secLevelAltered=1", " o"},
      {"> 00:00:05  ! Modem initialisation failure", "raModemFailure=1", " \xfe(15)"},
      {"> 00:36:12  Sysop paged", "sysOpPaged=1", " \xfe(13)"},
      {"> 04:00:12  Pack completed (3 users deleted)", "userRemoved=1", " o"},
  };
  for (const LineCase& c : cases) expectLine(c);
}

// A text must begin exactly at offset 12. One blank more or less moves "Lost carrier" to offset 13
// or 11, and neither counts. "> 00:34:4" is 9 characters long and ends before the column, so the
// length has to be checked before anything is read there. A byte such as 0x8e is negative where
// char is signed, which matters to code that would use it as an index.
TEST(RaLogScannerCompact, NearMissesCountNothing) {
  const LineCase cases[] = {
      {"> 00:34:49  lost carrier", "", ""},
      {"> 00:34:49  LOST CARRIER", "", ""},
      {"> 00:34:49   Lost carrier", "", ""},
      {"> 00:34:49 Lost carrier", "", ""},
      {"> 00:34:49  Lost carrie", "", ""},
      {"> 00:34:4", "", ""},
      {"> 00:00:05  Modem initialisation failure", "", ""},
      {"> 00:27:16  download [Hydra]: ALLFILES.ZIP", "", ""},
      {"> 00:27:16  Downloa", "", ""},
      {"> 04:00:12  Pack completed (3 users deleted) ", "", ""},
      {"> 04:00:12  Pack completed (3 users deleted", "", ""},
      {"> 04:00:12  Pack completed (3 Users deleted)", "", ""},
      {"> 00:57:17  Message#14090 posted", "", ""},
      {"> 00:57:17  message #14090 posted", "", ""},
      {"> 00:57:17   Message #14090 posted", "", ""},
      // Bytes above 127 at the event column.
      {"> 00:19:17  \x8e\x84nne Lost carrier", "", ""},
      {"> 00:19:17  \xff", "", ""},
  };
  for (const LineCase& c : cases) expectLine(c);
}

// Three letters at offset 12 decide, in exact case, and the date is then at most 13 characters
// from there. "Tues 08 Jun 93" has 14, so it loses its last digit; "Sat" is taken as short as it
// is. The dashes are not needed, but a wrong number of them shifts the weekday: eleven put it at
// offset 13, where it is not seen.
TEST(RaLogScannerCompact, DayHeaderWeekdayRule) {
  const LineCase cases[] = {
      // Whatever follows the weekday, the line is a day header.
      {"> 12:00:00  Sunday chat with the sysop", "", " o", "Sunday chat w"},
      {"> 12:00:00  Monkey Island II uploaded", "", " o", "Monkey Island"},
      {"> 12:00:00  Thursday", "", " o", "Thursday"},
      {"----------  Sat", "", " o", "Sat"},
      {"----------  Tue 01 Jun 9", "", " o", "Tue 01 Jun 9"},
      {"----------  Tue 01 Jun 93", "", " o", "Tue 01 Jun 93"},
      {"----------  MON 07 Jun 93, RA 2.02 line #1", "", ""},
      {"----------  mon 07 Jun 93, RA 2.02 line #1", "", ""},
      {"---------- Mon 07 Jun 93, RA 2.02 line #1", "", ""},
      {"-----------  Mon 07 Jun 93, RA 2.02 line #1", "", ""},
      {"----------  Mo", "", ""},
      {"----------  Tues 08 Jun 93", "", " o", "Tues 08 Jun 9"},
      // A day header counts nothing else in the chain.
      {"----------  Sat Removed users (1 users deleted)", "", " o", "Sat Removed u"},
  };
  for (const LineCase& c : cases) expectLine(c);
}

// A later day header replaces the date of an earlier one, while the counts run on across both
// days. The four lines print one plain mark each before the end mark.
TEST(RaLogScannerCompact, LastDayHeaderGivesTheDate) {
  const Scanned s = scanLog(
      "----------  Tue 01 Jun 93, RA 2.02 line #2\r\n"
      "> 00:34:49  Lost carrier\r\n"
      "----------  Wed 02 Jun 93, RA 2.02 line #1\r\n"
      "> 00:40:00  Lost carrier\r\n");
  EXPECT_EQ(s.activityAsOf, "Wed 02 Jun 93");
  EXPECT_EQ(s.counters, "lostCarrier=2");
  EXPECT_EQ(s.marks, " o o o o" + kEndMark);
}

// The date is written at a day header and not cleared when a scan starts, so a value the caller
// put there survives a log without one.
TEST(RaLogScannerCompact, LogWithoutDayHeaderLeavesTheDateAlone) {
  Harness h;
  // The log lies in the root, where a new Harness starts, so no change of directory is needed.
  h.files.addFile("/RA.LOG", "> 00:34:49  Lost carrier\r\n");
  StatisticsRecord record;
  record.activityAsOf = "earlier";
  RaLogScanner(h.files, h.console, h.clock).scan(kCompactStyle, "RA.LOG", record);
  EXPECT_EQ(record.activityAsOf, "earlier");
}

// With "Message #" at offset 12 the three marks are printed whatever is counted. "posted" and
// "deleted" are searched for separately, so one line can raise both counters, and in exact case,
// so "Posted" raises none. In the last two cases the time is shortened to keep the column: "posted
// 1:00 " and "deleted 1:0 " are 12 characters each.
TEST(RaLogScannerCompact, MessageNumberLinePrintsThreeMarks) {
  const LineCase cases[] = {
      {"> 00:57:17  Message #14090 posted in EchoMail area #23", "messagesPosted=1",
       " \xfe(3) o o"},
      {"> 01:01:53  Message #13427 deleted in Local area #4", "messagesDeleted=1", " \xfe(3) o o"},
      {"> 01:02:00  Message #13428 posted, original deleted", "messagesPosted=1 messagesDeleted=1",
       " \xfe(3) o o"},
      {"> 01:03:00  Message #13429 forwarded to area #2", "", " \xfe(3) o o"},
      {"> 01:03:00  Message #13429 Posted and DELETED", "", " \xfe(3) o o"},
      {"> 01:03:00  Message #", "", " \xfe(3) o o"},
      // The searches cover the whole line, prefix included.
      {"posted 1:00 Message #13430 moved", "messagesPosted=1", " \xfe(3) o o"},
      {"deleted 1:0 Message #13430 moved", "messagesDeleted=1", " \xfe(3) o o"},
  };
  for (const LineCase& c : cases) expectLine(c);
}

// The "users deleted)" ending is tried after the texts at the event column, so a "Sysop paged"
// line that ends in it stays a page. A "Message #" line that ends in it counts a deleted message,
// because the word search finds "deleted" there, and no removed user.
TEST(RaLogScannerCompact, FirstMatchWinsInTheChain) {
  const LineCase cases[] = {
      {"> 04:00:09  Packing user file (3 users deleted)", "userFilePacked=1", " o"},
      {"> 04:00:10  Removed Karl Oberholzer (1 users deleted)", "userRemoved=1", " \xfe(2)"},
      {"> 00:50:00  Questionnaire completed (2 users deleted)", "questionnaire=1", " o"},
      {"> 00:36:12  Sysop paged (0 users deleted)", "sysOpPaged=1", " \xfe(13)"},
      {"> 00:57:17  Message #14090 moved (1 users deleted)", "messagesDeleted=1", " \xfe(3) o o"},
      {"> 00:27:16  Download Lost carrier", "downLoads=1", " o"},
  };
  for (const LineCase& c : cases) expectLine(c);
}

// "RAMSG" at offset 12 prints a mark by itself. A second mark and a count follow when "Packing
// message base" starts at offset 18, one blank further on, or when the line ends in " msgs
// relinked". Packing is tried first, so a line with both counts as packed and not as linked.
TEST(RaLogScannerCompact, MessageBaseUtility) {
  const LineCase cases[] = {
      {"> 04:24:37  RAMSG Packing message base", "msgBasePacked=1", " o o"},
      {"> 04:28:39  RAMSG 30299 msgs relinked", "msgBaseLinked=1", " o o"},
      {"> 04:28:39  RAMSG Packing message base, 30299 msgs relinked", "msgBasePacked=1", " o o"},
      {"> 04:20:00  RAMSG Purging messages", "", " o"},
      {"> 04:20:00  RAMSG", "", " o"},
      {"> 04:20:00  RAMSG Packing messag", "", " o"},
      {"> 04:20:00  RAMSG  Packing message base", "", " o"},
      {"> 04:20:00  RAMSGPacking message base", "", " o"},
      {"> 04:28:39  RAMSG 30299 msgs relinked ", "", " o"},
      {"> 04:28:39  RAMSG 30299 Msgs relinked", "", " o"},
      {"> 04:20:00  RAMS", "", ""},
      {"> 04:20:00  ramsg Packing message base", "", ""},
      {"> 04:20:00   RAMSG Packing message base", "", ""},
      {"> 04:20:00 RAMSG Packing message base", "", ""},
  };
  for (const LineCase& c : cases) expectLine(c);
}

// The speed ending, the event chain and the RAMSG check look at a line in their own right, and a
// match in one does not stop the others. For "Message #12 posted at 0 BPS" the speed ending prints
// " o o" first, then the message adds its three marks.
TEST(RaLogScannerCompact, StepsAreIndependent) {
  const LineCase cases[] = {
      {"> 00:19:17  Download by Sysop at 0 BPS", "downLoads=1 localLogOn=1", " o o o"},
      {"> 00:19:17  Message #12 posted at 0 BPS", "messagesPosted=1 localLogOn=1",
       " o o \xfe(3) o o"},
      {"----------  Fri 11 Jun 93 at 0 BPS", "localLogOn=1", " o o o", "Fri 11 Jun 93"},
      {"> 04:24:37  RAMSG Packing message base at 0 BPS", "msgBasePacked=1 localLogOn=1",
       " o o o o"},
      {"> 04:24:37  RAMSG (3 users deleted)", "userRemoved=1", " o o"},
      {"> 00:36:12  Sysop paged at 9600 BPS", "sysOpPaged=1", " o \xfe(13)"},
  };
  for (const LineCase& c : cases) expectLine(c);
}

// Starting from yellow on blue shows that the colour comes from the scan itself: a mark printed in
// yellow would carry a number, and this one has none.
TEST(RaLogScannerCompact, SetsLightCyanOnBlackBeforeReading) {
  Harness h;
  h.console.setColour(colour::Yellow, colour::Blue);
  const Scanned s = scanLog(h, "> 00:34:49  Lost carrier\r\n");
  EXPECT_EQ(s.marks, " o" + kEndMark);
  EXPECT_EQ(h.console.foreground(), colour::LightCyan);
}

TEST(RaLogScannerCompact, EndMarkIsInTheCurrentColour) {
  // Nothing in the scan leaves another colour behind, so the end mark shows
  // in light cyan after plain and coloured marks alike.
  const Scanned s = scanLog("> 00:36:12  Sysop paged\r\n");
  // The 13 belongs to the page's mark. The end mark after it has no number, so the colour was put
  // back in between.
  EXPECT_EQ(s.marks, " \xfe(13) \xfe");
}

// The stamp goes at the physical end of the file, even behind an end-of-file mark (0x1a). A line
// end is put before it when the file's last byte is not a line feed: a lone line feed is enough,
// 0x1a is not, and an empty log needs none.
TEST(RaLogScannerCompact, AppendsTheStampLine) {
  struct Case {
    std::string log;
    std::string after;
  } cases[] = {
      {"> 00:34:49  Lost carrier\r\n", "> 00:34:49  Lost carrier\r\n" + kStamp},
      // The stamp is not glued onto a last line that has no line end.
      {"> 00:34:49  Lost carrier", "> 00:34:49  Lost carrier\r\n" + kStamp},
      {"> 00:34:49  Lost carrier\n", "> 00:34:49  Lost carrier\n" + kStamp},
      {"> 00:34:49  Lost carrier\r\n\x1a", "> 00:34:49  Lost carrier\r\n\x1a\r\n" + kStamp},
      {"", kStamp},
  };
  for (const Case& c : cases) {
    const Scanned s = scanLog(c.log);
    EXPECT_EQ(s.log, c.after) << c.log;
  }
}

// The complete journal is compared, so an extra open, such as one to look at the last byte before
// stamping, would fail here. The open count of zero shows that both handles were closed again.
TEST(RaLogScannerCompact, OpensTheLogOnceForReadingThenOnceForAppending) {
  Harness h;
  scanLog(h, "> 00:34:49  Lost carrier\r\n");
  const std::vector<std::string> expected = {"cd /RA", "read /RA/RA.LOG", "append /RA/RA.LOG"};
  EXPECT_EQ(h.files.journal(), expected);
  EXPECT_EQ(h.files.openCount(), 0u);
}

// A lone line feed ends a line as CR LF does, and a last line without a line end still counts.
// Reading stops at 0x1a: the log-on behind it is not counted, and "Lost carr", cut short by one,
// matches nothing.
TEST(RaLogScannerCompact, LineEndsAndEndOfFileMark) {
  struct Case {
    std::string log;
    std::string counters;
  } cases[] = {
      {"> 00:34:49  Lost carrier\n> 00:40:00  Sysop on-line at 0 BPS\n",
       "localLogOn=1 lostCarrier=1"},
      {"> 00:34:49  Lost carrier\r\n> 00:40:00  Sysop on-line at 0 BPS",
       "localLogOn=1 lostCarrier=1"},
      {"> 00:34:49  Lost carrier\r\n\x1a> 00:40:00  Sysop on-line at 0 BPS\r\n", "lostCarrier=1"},
      {"> 00:34:49  Lost carr\x1aier\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(scanLog(c.log).counters, c.counters) << c.log;
}

// The second scan reads the stamp of the first as an ordinary line. The stamp has "Tallyrix" at
// offset 12, which is neither a weekday nor an event, so counts and date come out the same. A
// stamp text that matched something there would change the figures with each run.
TEST(RaLogScannerCompact, SecondRunCountsTheSameAgain) {
  Harness h;
  const std::string log =
      "----------  Tue 01 Jun 93, RA 2.02 line #2\r\n"
      "> 00:19:17  Michael White on-line at 12000 BPS\r\n"
      "> 00:34:49  Lost carrier\r\n";
  const Scanned first = scanLog(h, log);
  StatisticsRecord record;
  RaLogScanner(h.files, h.console, h.clock).scan(kCompactStyle, "RA.LOG", record);
  EXPECT_EQ(describeCounters(record), first.counters);
  EXPECT_EQ(first.counters, "lostCarrier=1");
  EXPECT_EQ(record.activityAsOf, "Tue 01 Jun 93");
  EXPECT_EQ(h.files.contents("/RA/RA.LOG"), log + kStamp + kStamp);
}

TEST(RaLogScannerCompact, LinesAcrossBlockEdges) {
  Harness h;
  // Blocks of 7 bytes cut through the texts to be matched: the weekday splits into "Tu" and "e",
  // the event into "Lost ca" and "rrier", and "posted" after its "p". A scan that matched within
  // single blocks would miss them.
  h.files.blockSize = 7;
  const Scanned s = scanLog(h,
                            "----------  Tue 01 Jun 93, RA 2.02 line #2\r\n"
                            "> 00:34:49  Lost carrier\r\n"
                            "> 00:57:17  Message #14090 posted in EchoMail area #23\r\n");
  EXPECT_EQ(s.counters, "messagesPosted=1 lostCarrier=1");
  EXPECT_EQ(s.activityAsOf, "Tue 01 Jun 93");
}

// The error has to come before any mark, the end mark included, and must not leave a new file
// behind, as opening for append could.
TEST(RaLogScannerCompact, MissingLogFails) {
  Harness h;
  StatisticsRecord record;
  try {
    RaLogScanner(h.files, h.console, h.clock).scan(kCompactStyle, "RA.LOG", record);
    // Reached when scan returns normally. The catch block would then be skipped, and its check
    // with it.
    FAIL() << "no error raised";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, errnum::FileNotFound);
  }
  EXPECT_FALSE(h.files.exists("/RA.LOG"));
  EXPECT_EQ(h.marks, "");
}

// The failure strikes when the stamp is written, after the log has been read and the end mark
// printed, which is why both marks are expected. The log must hold no part of a stamp.
TEST(RaLogScannerCompact, FailedStampWriteLeavesTheLogAsItWas) {
  Harness h;
  h.files.addFile("/RA.LOG", "> 00:34:49  Lost carrier\r\n");
  h.files.failWrite("/RA.LOG", errnum::DiskFull);
  StatisticsRecord record;
  try {
    RaLogScanner(h.files, h.console, h.clock).scan(kCompactStyle, "RA.LOG", record);
    FAIL() << "no error raised";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, errnum::DiskFull);
  }
  EXPECT_EQ(h.files.contents("/RA.LOG"), "> 00:34:49  Lost carrier\r\n");
  EXPECT_EQ(h.marks, " o \xfe");
}

}  // namespace
}  // namespace tallyrix
