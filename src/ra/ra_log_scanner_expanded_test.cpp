/*
 * Checks a scan in kExpandedStyle, where a date, a time and a source such as RA03 stand before the
 * event. The helpers run one scan on a Harness and hand back counters, marks, date and file
 * contents as strings for whole comparison. Tables of single lines pin down the matching rules and
 * the colours of the marks. The remaining tests follow whole logs, with most care for the stamp,
 * which is built from fields of the last line read. The record's date is preset before the
 * helper's scan, because this style has to leave it alone.
 */
#include "ra/ra_log_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/line_reader.h"

#include "platform/run_error.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// Follows directly on the stamp's source field, so the leading blank separates the two. With an
// empty source it comes right after the blank behind the time, which makes two in a row.
const std::string kProcessed = " Tallyrix v1.9c\xe1 processed this log\r\n";

// What one scan leaves behind, as text. A coloured mark has its colour number behind it in
// parentheses. No end mark is printed in this style, so a log that matches nothing leaves the
// marks empty.
struct Scanned {
  std::string counters;
  std::string marks;
  std::string activityAsOf;
  // The whole file after the scan, old lines and stamp together.
  std::string log;
};

// Changes to \RA first, because the scan is given a bare file name. The Harness stays with the
// caller, who can set it up beforehand and inspect it afterwards.
Scanned scanLog(Harness& h, std::string bytes) {
  h.files.addFile("/RA/RAEXP.LOG", std::move(bytes));
  h.files.changeDir("\\RA");
  StatisticsRecord record;
  // No log line in these tests holds this text, so a scan that wrote a date of its own would show.
  record.activityAsOf = "12-23-2026";
  RaLogScanner(h.files, h.console, h.clock).scan(kExpandedStyle, "RAEXP.LOG", record);
  return {describeCounters(record), h.marks, record.activityAsOf,
          h.files.contents("/RA/RAEXP.LOG")};
}

// A new Harness for the log keeps one case's files and marks out of the next.
Scanned scanLog(std::string bytes) {
  Harness h;
  return scanLog(h, std::move(bytes));
}

// A line without its line end, and the exact counters and marks it must give. It has no date
// field, since expectLines wants the preset date back in every case.
struct LineCase {
  std::string line;
  std::string counters;
  std::string marks;
};

// Runs each line as a log of its own. The check of the date matters most for lines that look like
// day headers: besides counting nothing, they must not touch it.
void expectLines(std::initializer_list<LineCase> cases) {
  for (const LineCase& c : cases) {
    const Scanned s = scanLog(c.line + "\r\n");
    EXPECT_EQ(s.counters, c.counters) << c.line;
    EXPECT_EQ(s.marks, c.marks) << c.line;
    EXPECT_EQ(s.activityAsOf, "12-23-2026") << c.line;
  }
}

// "BPS" at the end prints a plain mark, and " at 0 BPS" adds one in colour 12 and counts a local
// log-on. "at 10 BPS" stops at the first mark, as the character before its "0 BPS" is a 1 and not
// a blank.
TEST(RaLogScannerExpanded, SpeedSuffix) {
  expectLines({
      {"> 01-Jun 00:19:17 RA02 Michael White on-line at 12000 BPS", "", " o"},
      {"> 01-Jun 00:19:17 RA01 Sysop on-line at 0 BPS", "localLogOn=1", " o \xfe(12)"},
      {"> 01-Jun 00:19:17 RA01 Sysop on-line at 10 BPS", "", " o"},
      {"> 01-Jun 00:19:17 RA01 Sysop on-line at 0 BPS ", "", ""},
      {"> 01-Jun 00:19:17 RA01 Sysop on-line at 0 bps", "", ""},
      // Shorter than the event column: only the endings can match.
      {"x at 0 BPS", "localLogOn=1", " o \xfe(12)"},
      {"at 0 BPS", "", " o"},
      {"BPS", "", " o"},
      {"PS", "", ""},
      {"", "", ""},
  });
}

// A "Message #" line of 132,000 bytes: its words count wherever they
// stand, and a word that only its kept head and tail make up, joined, does
// not.
TEST(RaLogScannerExpanded, MessageWordsCountAnywhereInALongLine) {
  // Builds a line of exactly 132000 bytes: the opening text takes 38, and the filler, which can
  // form neither word, takes the rest. A text replaces as many bytes as it has itself, so the
  // length stays the same and offsets counted from the end remain right.
  const auto line = [](std::vector<std::pair<std::size_t, std::string>> texts) {
    std::string bytes = "> 01-Jun 00:57:17 RA02 Message #14090 " + std::string(132000 - 38, 'x');
    for (const auto& [at, text] : texts) bytes.replace(at, text.size(), text);
    return bytes;
  };
  // The first offset past the kept head. "deleted" at head - 3 has three letters inside it and
  // four beyond, so a search of the head alone would miss the word.
  const std::size_t head = LineReader::kKeptHead;
  // The first offset of the kept tail. "posted" at tail - 4 has just its last two letters in it.
  // In the last case "pos" ends where the head ends and "ted" starts where the tail starts, so the
  // two pieces put together would read "posted".
  const std::size_t tail = 132000 - LineReader::kKeptTail;
  expectLines({
      {line({{100000, "posted"}}), "messagesPosted=1", " o \xfe(10) o"},
      {line({{head - 3, "deleted"}}), "messagesDeleted=1", " o \xfe(10) o"},
      {line({{tail - 4, "posted"}}), "messagesPosted=1", " o \xfe(10) o"},
      {line({{head - 3, "pos"}, {tail, "ted"}}), "", " o \xfe(10) o"},
  });
}

// The event starts at offset 23: 2 characters for "> ", 7 for the date and its blank, 9 for the
// time and its blank, 5 for the source and its blank. The source plays no part in the match, so
// RAUS lines count as RA02 lines do. "Removed" and the pack line raise the same counter, but their
// marks differ and tell which of the two matched.
TEST(RaLogScannerExpanded, EveryRungOfTheEventChain) {
  expectLines({
      {"> 01-Jun 00:57:17 RA02 Message #14090 posted in EchoMail area #23", "messagesPosted=1",
       " o \xfe(10) o"},
      {"> 01-Jun 00:34:35 RA02 Reading message area #8 : FidoNet: SYSOP", "readingMessages=1",
       " o"},
      {"> 01-Jun 00:35:02 RA02 Following message has files attached", "fileAttachMessage=1", " o"},
      {"> 01-Jun 00:27:16 RA02 Download [Hydra]: C:\\FILES\\FIDO\\ALLFILES.ZIP, 1088 CPS",
       "downLoads=1", " o"},
      {"> 01-Jun 00:41:10 RA03 Upload [Zmodem]: C:\\FILES\\UPLOADS\\ARJ241.EXE, 1612 CPS",
       "upLoads=1", " o"},
      {"> 01-Jun 00:19:18 RA02 Established interactive EMSI session", "iemsi=1", " o"},
      {"> 01-Jun 00:19:40 RA03 ! Exceeded maximum password attempts", "exceededMaxPw=1", " o"},
      {"> 01-Jun 00:19:30 RA03 Incorrect password (BANANA)", "incorrectPw=1", " o"},
      {"> 01-Jun 01:20:00 RA04 Inactivity timeout", "inactivityTimeOut=1", " o"},
      {"> 01-Jun 00:18:58 RA04 Name not in user file (GUEST)", "notInUserFile=1", " o"},
      {"> 01-Jun 02:10:00 RA01 DOS shell", "dosShells=1", " o"},
      {"> 01-Jun 04:00:05 RAUS Sorting user file", "userFileSorted=1", " o"},
      {"> 01-Jun 04:00:09 RAUS Packing user file", "userFilePacked=1", " o"},
      {"> 01-Jun 04:00:10 RAUS Removed Karl Oberholzer", "userRemoved=1", " o"},
      {"> 01-Jun 04:00:12 RAUS Pack completed (3 users deleted)", "userRemoved=1", " \xfe(14)"},
      {"> 01-Jun 00:50:00 RA02 Questionnaire completed", "questionnaire=1", " o"},
      {"> 01-Jun 00:51:00 RA02 Completed new-user procedure", "newUserCalls=1", " \xfe(5)"},
      {"> 01-Jun 00:18:59 RA02 ! Did not enter full name", "noFullName=1", " o"},
      {"> 01-Jun 00:53:27 RA02 User requested to terminate call", "normalLogOffs=1", " o"},
      {"> 01-Jun 00:34:49 RA03 Lost carrier", "lostCarrier=1", " o"},
      {"> 01-Jun 01:50:00 RA03 Timelimit exceeded", "timeLimitExceeded=1", " o"},
      {"> 01-Jun 01:21:00 RA01 Security level altered to 50", "secLevelAltered=1", " o"},
      {"> 01-Jun 00:00:05 RA04 ! Modem initialisation failure", "raModemFailure=1", " o"},
      {"> 01-Jun 00:36:12 RA02 Sysop paged", "sysOpPaged=1", " o"},
  });
}

// The column is fixed, not found by looking for blanks: "RA3" moves the event to offset 22 and a
// second blank moves it to 24, and both lose it. "> 01-Jun 00:34:49 RA" is 20 characters long and
// ends before the column. A weekday gives no mark and no date, even when it stands at offset 23.
TEST(RaLogScannerExpanded, NearMissesCountNothing) {
  expectLines({
      {"> 01-Jun 00:34:49 RA03 lost carrier", "", ""},
      {"> 01-Jun 00:34:49 RA03 LOST CARRIER", "", ""},
      {"> 01-Jun 00:34:49 RA03  Lost carrier", "", ""},
      {"> 01-Jun 00:34:49 RA3 Lost carrier", "", ""},
      {"> 01-Jun 00:34:49 RA03 Lost carrie", "", ""},
      // The Compact event column means nothing here.
      {"> 00:34:49  Lost carrier", "", ""},
      {"> 01-Jun 00:34:49 RA", "", ""},
      {"> 01-Jun 04:00:12 RAUS Pack completed (3 users deleted) ", "", ""},
      {"> 01-Jun 04:00:12 RAUS Pack completed (3 users deleted", "", ""},
      {"> 01-Jun 00:57:17 RA02 Message#14090 posted", "", ""},
      {"> 01-Jun 00:57:17 RA02  Message #14090 posted", "", ""},
      {"> 01-Jun 00:19:17 RA02 \x8e\x84nne Lost carrier", "", ""},
      {"> 01-Jun 00:19:17 RA02 \xff", "", ""},
      // No day headers in this style.
      {"----------  Tue 01 Jun 93, RA 2.02 line #2", "", ""},
      {"> 01-Jun 00:19:10 RA01 Tue 01 Jun 93", "", ""},
  });
}

// The coloured mark is the second of the three, and they appear whether or not a word is found.
// The last two lines carry the word in place of the date. "> posted 01:03:00 RA02 " is 23
// characters long; "deleted" has one letter more, which the shorter "RA2" makes up for, so
// "Message #" stays at offset 23.
TEST(RaLogScannerExpanded, MessageNumberLinePrintsThreeMarks) {
  expectLines({
      {"> 01-Jun 00:57:17 RA02 Message #14090 posted in EchoMail area #23", "messagesPosted=1",
       " o \xfe(10) o"},
      {"> 01-Jun 01:01:53 RA02 Message #13427 deleted in Local area #4", "messagesDeleted=1",
       " o \xfe(10) o"},
      {"> 01-Jun 01:02:00 RA02 Message #13428 posted, original deleted",
       "messagesPosted=1 messagesDeleted=1", " o \xfe(10) o"},
      {"> 01-Jun 01:03:00 RA02 Message #13429 forwarded to area #2", "", " o \xfe(10) o"},
      {"> 01-Jun 01:03:00 RA02 Message #13429 Posted and DELETED", "", " o \xfe(10) o"},
      // The searches cover the whole line, prefix included.
      {"> posted 01:03:00 RA02 Message #13430 moved", "messagesPosted=1", " o \xfe(10) o"},
      {"> deleted 01:03:00 RA2 Message #13430 moved", "messagesDeleted=1", " o \xfe(10) o"},
  });
}

// The position of the "users deleted)" ending in the chain decides these counts. "Sysop paged (0
// users deleted)" reaches the ending before the page's own rung and so counts a removal, and the 0
// in it is not looked at. Moving the ending, or a rung across it, would shift counts from one
// counter to another.
TEST(RaLogScannerExpanded, FirstMatchWinsInTheChain) {
  expectLines({
      // Ending tried after the "Removed" rung and before the later ones.
      {"> 01-Jun 04:00:09 RAUS Packing user file (3 users deleted)", "userFilePacked=1", " o"},
      {"> 01-Jun 04:00:10 RAUS Removed Karl Oberholzer (1 users deleted)", "userRemoved=1", " o"},
      {"> 01-Jun 00:50:00 RA02 Questionnaire completed (2 users deleted)", "userRemoved=1",
       " \xfe(14)"},
      {"> 01-Jun 00:36:12 RA02 Sysop paged (0 users deleted)", "userRemoved=1", " \xfe(14)"},
      {"> 01-Jun 00:51:00 RA02 Completed new-user procedure (users deleted)", "userRemoved=1",
       " \xfe(14)"},
      {"> 01-Jun 00:57:17 RA02 Message #14090 moved (1 users deleted)", "messagesDeleted=1",
       " o \xfe(10) o"},
  });
}

// "RAMSG" begins at offset 18, where other lines have their source, and fills the blank behind a
// four-letter source as well. "Packing message base" has to start at offset 24, one blank on,
// while "msgs relinked" has to end the line. The two outcomes print colours 4 and 10, so the marks
// show which was taken; with both texts present it is packing.
TEST(RaLogScannerExpanded, MessageBaseUtility) {
  expectLines({
      {"> 01-Jun 04:23:03 RAMSG Packing message base", "msgBasePacked=1", " o \xfe(4)"},
      {"> 01-Jun 04:31:22 RAMSG 30280 msgs relinked", "msgBaseLinked=1", " o \xfe(10)"},
      {"> 01-Jun 04:31:22 RAMSG Packing message base, 30280 msgs relinked", "msgBasePacked=1",
       " o \xfe(4)"},
      {"> 01-Jun 04:20:00 RAMSG Purging messages", "", " o"},
      // 23 characters: long enough for "RAMSG", too short for anything after it.
      {"> 01-Jun 04:20:00 RAMSG", "", " o"},
      {"> 01-Jun 04:20:00 RAMS", "", ""},
      {"> 01-Jun 04:20:00 RAMSG Packing messag", "", " o"},
      {"> 01-Jun 04:20:00 RAMSG  Packing message base", "", " o"},
      {"> 01-Jun 04:20:00 RAMSGPacking message base", "", " o"},
      {"> 01-Jun 04:31:22 RAMSG 30280 msgs relinked ", "", " o"},
      {"> 01-Jun 04:20:00 ramsg Packing message base", "", ""},
      {"> 01-Jun 04:20:00  RAMSG Packing message base", "", ""},
      {"> 01-Jun 04:20:00RAMSG Packing message base", "", ""},
      // The Compact columns mean nothing here.
      {"> 04:24:37  RAMSG Packing message base", "", ""},
  });
}

// The marks show the order of the steps: speed ending, event chain, RAMSG. In "RAMSG Packing
// message base at 0 BPS" the speed ending prints " o \xfe(12)" and RAMSG then " o \xfe(4)". In
// "RAMSG (3 users deleted)" the chain matches by the line's ending, so its mark in colour 14 comes
// before the plain one of RAMSG.
TEST(RaLogScannerExpanded, StepsAreIndependent) {
  expectLines({
      {"> 01-Jun 00:19:17 RA01 Download by Sysop at 0 BPS", "downLoads=1 localLogOn=1",
       " o \xfe(12) o"},
      {"> 01-Jun 00:19:17 RA01 Message #12 posted at 0 BPS", "messagesPosted=1 localLogOn=1",
       " o \xfe(12) o \xfe(10) o"},
      {"> 01-Jun 04:23:03 RAMSG Packing message base at 0 BPS", "msgBasePacked=1 localLogOn=1",
       " o \xfe(12) o \xfe(4)"},
      {"> 01-Jun 04:23:03 RAMSG (3 users deleted)", "userRemoved=1", " \xfe(14) o"},
      {"> 01-Jun 04:31:22 RAMSG 30280 msgs relinked", "msgBaseLinked=1", " o \xfe(10)"},
  });
}

// This style sets no colour before it reads, so the first plain mark comes out in the caller's
// yellow, shown as 14. The new-user mark has its own colour 5, and the plain mark after it shows
// no number.
TEST(RaLogScannerExpanded, LeavesTheColourAsItFoundIt) {
  Harness h;
  h.console.setColour(colour::Yellow);
  const Scanned s = scanLog(h,
                            "> 01-Jun 00:34:49 RA03 Lost carrier\r\n"
                            "> 01-Jun 00:51:00 RA02 Completed new-user procedure\r\n"
                            "> 01-Jun 00:34:49 RA03 Lost carrier\r\n");
  EXPECT_EQ(s.marks, " o(14) \xfe(5) o");
}

// The date is up to 6 characters from offset 2 and the source up to 4 from offset 18, with the
// clock's time in between. RAMSG therefore becomes RAMS, and a short line gives what it has: ">
// 01-J" yields "01-J" and no source. A blank last line still is the last line and leaves both
// fields empty. The ">" is fixed and not copied, as the line that starts with "!" shows.
TEST(RaLogScannerExpanded, StampCopiesTheLastLinesDateAndSource) {
  struct Case {
    std::string log;
    std::string stamp;
  } cases[] = {
      {"> 01-Jun 00:34:49 RA03 Lost carrier\r\n", "> 01-Jun 23:15:42 RA03" + kProcessed},
      {"> 01-Jun 04:31:22 RAMSG 30280 msgs relinked\r\n", "> 01-Jun 23:15:42 RAMS" + kProcessed},
      {"> 01-Jun 00:34:49 RA03 Lost carrier\r\n! 02-Jun 00:00:10 RA01 User off-line\r\n",
       "> 02-Jun 23:15:42 RA01" + kProcessed},
      {"> 01-Jun 00:34:49 RA03 Lost carrier\r\n\r\n", ">  23:15:42 " + kProcessed},
      {"> 01-Jun 00:34:49 RA03 Lost carrier\r\n> 01-J\r\n", "> 01-J 23:15:42 " + kProcessed},
      {"> 01-Jun 00:34:49 RA03 Lost carrier\r\n>\r\n", ">  23:15:42 " + kProcessed},
      {"> 01-Jun 00:34:49 RA\r\n", "> 01-Jun 23:15:42 RA" + kProcessed},
      {"> 01-Jun 00:34:49 R\r\n", "> 01-Jun 23:15:42 R" + kProcessed},
      {"> 01-Jun 00:34:49 \r\n", "> 01-Jun 23:15:42 " + kProcessed},
      {"", ">  23:15:42 " + kProcessed},
  };
  for (const Case& c : cases) {
    const Scanned s = scanLog(c.log);
    EXPECT_EQ(s.log, c.log + c.stamp) << c.log;
  }
  // Read in many batches and blocks, the last line is still the one copied,
  // wherever its batch ends.
  for (const int lines : {511, 512, 513, 5000}) {
    std::string log;
    for (int i = 0; i < lines; ++i) log += "> 01-Jun 00:34:49 RA03 Lost carrier\r\n";
    // Makes the last line number 512, 513, 514 or 5001. Its date and source differ from those of
    // the lines before it, so a stamp copied from a neighbour would be noticed.
    log += "! 02-Jun 00:00:10 RA01 User off-line\r\n";
    Harness h;
    // The repeated lines are 37 bytes long with their line ends, so the first block of 256 already
    // ends inside the seventh line.
    h.files.blockSize = 256;
    const Scanned s = scanLog(h, log);
    EXPECT_EQ(s.log, log + "> 02-Jun 23:15:42 RA01" + kProcessed) << lines;
  }
}

// A line end goes before the stamp when the file's last byte is not a line feed, which holds after
// bare text and after 0x1a. The counters are checked as well, because in the last case a second
// "Lost carrier" stands behind the mark and would make the count 2.
TEST(RaLogScannerExpanded, StampAfterLineEndsAndEndOfFileMark) {
  const std::string stamp = "> 01-Jun 23:15:42 RA03" + kProcessed;
  struct Case {
    std::string log;
    std::string after;
    std::string counters;
  } cases[] = {
      {"> 01-Jun 00:34:49 RA03 Lost carrier", "> 01-Jun 00:34:49 RA03 Lost carrier\r\n" + stamp,
       "lostCarrier=1"},
      {"> 01-Jun 00:34:49 RA03 Lost carrier\n", "> 01-Jun 00:34:49 RA03 Lost carrier\n" + stamp,
       "lostCarrier=1"},
      // Behind the end-of-file mark nothing is read; the stamp copies the
      // last line before it and goes at the file's physical end.
      {"> 01-Jun 00:34:49 RA03 Lost carrier\r\n\x1a",
       "> 01-Jun 00:34:49 RA03 Lost carrier\r\n\x1a\r\n" + stamp, "lostCarrier=1"},
      {"> 01-Jun 00:34:49 RA03 Lost carrier\r\n\x1a! 02-Jun 00:00:10 RA01 Lost carrier\r\n",
       "> 01-Jun 00:34:49 RA03 Lost carrier\r\n\x1a! 02-Jun 00:00:10 RA01 Lost carrier\r\n" + stamp,
       "lostCarrier=1"},
  };
  for (const Case& c : cases) {
    const Scanned s = scanLog(c.log);
    EXPECT_EQ(s.log, c.after) << c.log;
    EXPECT_EQ(s.counters, c.counters) << c.log;
  }
}

// The stamp needs the last line's fields, and they have to be kept during the one read: going back
// for them would add an entry to the journal. The open count of zero shows that both handles were
// closed.
TEST(RaLogScannerExpanded, OpensTheLogOnceForReadingThenOnceForAppending) {
  Harness h;
  scanLog(h, "> 01-Jun 00:34:49 RA03 Lost carrier\r\n");
  const std::vector<std::string> expected = {"cd /RA", "read /RA/RAEXP.LOG",
                                             "append /RA/RAEXP.LOG"};
  EXPECT_EQ(h.files.journal(), expected);
  EXPECT_EQ(h.files.openCount(), 0u);
}

// For the second scan the first stamp is the last line of the log. It is laid out like any other
// line, with "Tallyrix" at offset 23, where it matches no event, so the counters stay the same.
TEST(RaLogScannerExpanded, SecondRunCountsTheSameAgain) {
  Harness h;
  const std::string log =
      "> 01-Jun 00:19:17 RA02 Michael White on-line at 12000 BPS\r\n"
      "> 01-Jun 00:34:49 RA03 Lost carrier\r\n";
  const Scanned first = scanLog(h, log);
  StatisticsRecord record;
  RaLogScanner(h.files, h.console, h.clock).scan(kExpandedStyle, "RAEXP.LOG", record);
  EXPECT_EQ(first.counters, "lostCarrier=1");
  EXPECT_EQ(describeCounters(record), first.counters);
  const std::string firstStamp = "> 01-Jun 23:15:42 RA03" + kProcessed;
  // The second stamp copies its fields from the first, which kept them.
  EXPECT_EQ(h.files.contents("/RA/RAEXP.LOG"), log + firstStamp + firstStamp);
}

TEST(RaLogScannerExpanded, LinesAcrossBlockEdges) {
  Harness h;
  // Blocks of 5 bytes split the event into "Lo", "st ca" and "rrier", the word "posted" before its
  // "d", and "RAMSG" into "RAM" and "SG". The last line's date is cut too, into "02-J" and "un",
  // and the stamp must still have it whole.
  h.files.blockSize = 5;
  const Scanned s = scanLog(h,
                            "> 01-Jun 00:34:49 RA03 Lost carrier\r\n"
                            "> 01-Jun 00:57:17 RA02 Message #14090 posted in EchoMail area #23\r\n"
                            "> 02-Jun 04:23:03 RAMSG Packing message base\r\n");
  EXPECT_EQ(s.counters, "messagesPosted=1 msgBasePacked=1 lostCarrier=1");
  // Cuts out the stamp from the end of the log: the fixed text plus 22 characters, which are "> "
  // (2), date (6), blank, time (8), blank and source (4).
  EXPECT_EQ(s.log.substr(s.log.size() - kProcessed.size() - 22),
            "> 02-Jun 23:15:42 RAMS" + kProcessed);
}

// Runs in the root of a new Harness that holds no log, so the open for reading is the step that
// must raise the error.
TEST(RaLogScannerExpanded, MissingLogFails) {
  Harness h;
  StatisticsRecord record;
  try {
    RaLogScanner(h.files, h.console, h.clock).scan(kExpandedStyle, "RAEXP.LOG", record);
    // Reached when scan returns without an error; the catch block, which holds the check of the
    // error number, would then not run.
    FAIL() << "no error raised";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, errnum::FileNotFound);
  }
  // An open for append could create the file, so this shows that the scan gave up before it came
  // to the stamp.
  EXPECT_FALSE(h.files.exists("/RAEXP.LOG"));
}

}  // namespace
}  // namespace tallyrix
