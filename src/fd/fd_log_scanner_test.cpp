/*
 * Checks FdLogScanner by writing a log into a harness's files, scanning it and comparing two
 * things: the counters left in the StatisticsRecord and the marks shown on the console. Most tests
 * are tables of lines with their expected results, where each line is scanned as a log of its own,
 * so no state passes between cases. The tests of pending calls, of the appended stamp line and of
 * failures build whole logs or harnesses instead, because they depend on the order of lines or on
 * the file afterwards. The last two compare a sample log with counts made by hand, and the search
 * for connection types with a plain text search.
 */
#include "fd/fd_log_scanner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/line_reader.h"
#include "platform/run_error.h"
#include "base/log_line.h"
#include "base/statistics_record.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// Columns 1 to 12 of a mailer line: type character, time, two blanks.
const std::string kAt = "+ 12:00:00  ";

// The marks of every received-file line: the file's own " o", then one
// mark per table entry, ".MO0;" to ".SU9;" (the digit-1 bundle of each day
// in the day's colour), the two nodelist texts and the thirteen archive
// kinds.
// clang-format off
const std::string kReceivedFileMarks = std::string(" o") +
                                       " o \xfe(5) o o o o o o o o" +   // MO
                                       " o \xfe(14) o o o o o o o o" +  // TU
                                       " o \xfe(12) o o o o o o o o" +  // WE
                                       " o \xfe(10) o o o o o o o o" +  // TH
                                       " o \xfe(15) o o o o o o o o" +  // FR
                                       " o \xfe(13) o o o o o o o o" +  // SA
                                       " o \xfe(14) o o o o o o o o" +  // SU
                                       " o" +                           // \NODELIST.
                                       " \xfe(14)" +                    // \NODEDIFF.
                                       " o" +                           // .TIC;
                                       " \xfe(13)" +                    // .ZIP;
                                       " \xfe" +                        // .ARJ;
                                       " \xfe(12)" +                    // .LZH;
                                       " o" +                           // .ARC;
                                       " \xfe(10)" +                    // .SDN;
                                       " \xfe(4)" +                     // .SDA;
                                       " o o o o o o";  // .SDS; .PAK; .FLE; .BAD; .ZOO; .^00;
// clang-format on

struct ScanResult {
  // The counters that are not zero, as "name=value" joined by blanks. An empty text means that no
  // counter ended away from zero, which is also what a count and its take-back on one line leave.
  // Negative values are shown.
  std::string counters;
  // What the console showed, in order: " o" for a dot, " \xfe" for a block, and the colour's
  // number in brackets where the mark has one, so " \xfe(14)" is a yellow block.
  std::string marks;
};

// Makes a new harness, scanner and record for the call, so counts start at zero and no outgoing
// call is pending from an earlier log.
ScanResult scanLog(const std::string& bytes, std::string_view netmailMatchText = "2:280/428") {
  Harness h;
  h.files.addFile("/FD/FD.LOG", bytes);
  // The scan is given the bare name "FD.LOG", which finds the file added under /FD only once that
  // is the current directory.
  h.files.changeDir("FD");
  StatisticsRecord record;
  FdLogScanner(h.files, h.console, h.clock).scan("FD.LOG", record, netmailMatchText);
  return {describeCounters(record), h.marks};
}

// Ends the last line too, so the log never closes on a partial line; the test of the stamp line
// covers logs that do.
std::string crlfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

struct LineCase {
  std::string line;  // the whole line, columns 1 to 12 included
  // Names stand in the order in which describeCounters writes them, not in that of the line or the
  // marks: "CONNECT 2400/MNP/ARQ/ARQ" gives "arq=1 mnp=1". An expected text in another order fails
  // although its counts are right.
  std::string counters;
  std::string marks;
};

// Scans every case as a one-line log. A case therefore can't show what one line does to the next;
// PendingOutgoingCall does that with logs of several lines.
void expectEachLine(const std::vector<LineCase>& cases,
                    std::string_view netmailMatchText = "2:280/428") {
  for (const LineCase& c : cases) {
    const ScanResult result = scanLog(c.line + "\r\n", netmailMatchText);
    // The line is added to the message since the failure's own position is the same for all rows
    // of a table.
    EXPECT_EQ(result.counters, c.counters) << c.line;
    EXPECT_EQ(result.marks, c.marks) << c.line;
  }
}

TEST(FdLogScannerTest, CallsSpeedsAndSessionTypes) {
  // A CONNECT line shows the speed's mark, then one for the line itself, then one for each
  // connection type found. "16800/ARQ/HST/HST/V42B" gives " o", " o", " \xfe(12)" for the doubled
  // "/HST" and " o" for "/ARQ"; "/V42B" falls short of "/V42BIS" and adds nothing. A single "/HST"
  // isn't counted, a repeated "/ARQ" counts once, and "/V32" needs a "/" after it, so "9600/V32"
  // has no v32. Texts that open a message are matched in their case from column 13, which is why
  // "CONNECT 2400Ready" at column 1 does nothing.
  expectEachLine({
      {kAt + "Incoming call at 2400 bps", "bbsCallsRcvd=1", " #(15)"},
      {kAt + "incoming call at 2400 bps", "", ""},
      {kAt + "CONNECT 300", "totalSystemCalls=1 baud300=1", " o o"},
      {kAt + "CONNECT 1200", "totalSystemCalls=1 baud1200=1", " \xfe o"},
      {kAt + "CONNECT 1200 REL", "totalSystemCalls=1 baud1200=1", " \xfe o"},
      {kAt + "CONNECT 1200/ARQ", "totalSystemCalls=1 baud1200=1 arq=1", " \xfe o o"},
      {kAt + "CONNECT 12000/ARQ", "totalSystemCalls=1 baud12000=1 arq=1", " o o o"},
      {kAt + "CONNECT 2400/ARQ/V42BIS", "totalSystemCalls=1 baud2400=1 arq=1 v42bis=1", " o o o o"},
      {kAt + "CONNECT 4800", "totalSystemCalls=1 baud4800=1", " o o"},
      {kAt + "CONNECT 9600/ARQ", "totalSystemCalls=1 baud9600=1 arq=1", " \xfe(15) o o"},
      {kAt + "CONNECT 9600/V32", "totalSystemCalls=1 baud9600=1", " \xfe(15) o"},
      {kAt + "CONNECT 14400/ARQ/LAPM/V32/V42BIS",
       "totalSystemCalls=1 baud14400=1 arq=1 v42bis=1 v32=1 lapm=1", " o o o o o o"},
      {kAt + "CONNECT 16800/ARQ/HST/HST/V42B", "totalSystemCalls=1 baud16800=1 hst=1 arq=1",
       " o o \xfe(12) o"},
      {kAt + "CONNECT 16800/HST", "totalSystemCalls=1 baud16800=1", " o o"},
      {kAt + "CONNECT 2400/MNP/ARQ/ARQ", "totalSystemCalls=1 baud2400=1 arq=1 mnp=1", " o o o o"},
      {kAt + "CONNECT 19200/ARQ/V32BIS", "totalSystemCalls=1 arq=1 v32bis=1", " o o o o"},
      {kAt + "CONNECT", "", " o"},
      {kAt + "connect 2400/ARQ", "", ""},
      {"CONNECT 2400Ready", "", ""},
      {kAt + "sType: EMSI", "emsi=1", " o"},
      {kAt + "sType: FTS-0001", "", ""},
      {kAt + "Rejecting call from 2:280/999", "rejectedCalls=1", " o"},
      {kAt + "Calling 2:280/428, The Bit Bucket (41-38-1174176)", "totalCallsMade=1", " o"},
      {kAt + "Calling2:280/428", "", ""},
      {kAt + "Calling 2:280/428 NO CARRIER", "", " o \xfe(9)"},
      {kAt + "NO CARRIER", "", ""},
  });
}

// A speed row matches its digits exactly: the byte after them is not a
// digit, or the line ends there.
TEST(FdLogScannerTest, SpeedRowsMatchTheSpeedExactly) {
  struct Row {
    std::string speed;
    std::string counter;
    std::string mark;
  };
  // The speeds that have a counter of their own, with that counter and the mark shown first on the
  // line. A speed listed here must not stand in the list of CallsAtSpeedsWithoutARowAreCalls,
  // which expects totalSystemCalls alone.
  const std::vector<Row> rows = {
      {"300", "baud300=1", " o"},          {"1200", "baud1200=1", " \xfe"},
      {"2400", "baud2400=1", " o"},        {"4800", "baud4800=1", " o"},
      {"9600", "baud9600=1", " \xfe(15)"}, {"12000", "baud12000=1", " o"},
      {"14400", "baud14400=1", " o"},      {"16800", "baud16800=1", " o"},
  };
  for (const Row& r : rows) {
    // The row's mark comes before the line's " o" in each case. Adding "00" makes 30000 from 300
    // and 120000 from 1200; none of the results is a row, so the mark turns plain and the baud
    // counter stays at zero while the call still counts.
    expectEachLine({
        {kAt + "CONNECT " + r.speed, "totalSystemCalls=1 " + r.counter, r.mark + " o"},
        {kAt + "CONNECT " + r.speed + " REL", "totalSystemCalls=1 " + r.counter, r.mark + " o"},
        {kAt + "CONNECT " + r.speed + "/ARQ/V42BIS",
         "totalSystemCalls=1 " + r.counter + " arq=1 v42bis=1", r.mark + " o o o"},
        {kAt + "CONNECT " + r.speed + "Ready", "totalSystemCalls=1 " + r.counter, r.mark + " o"},
        // A faster speed that begins with the row's digits is not the row's.
        {kAt + "CONNECT " + r.speed + "00", "totalSystemCalls=1", " o o"},
        {kAt + "CONNECT " + r.speed + "00/ARQ", "totalSystemCalls=1 arq=1", " o o o"},
    });
  }
}

// A call at a speed that has no row is still a call: a plain mark and 1 to
// totalSystemCalls, with its connection types counted as on any CONNECT line.
TEST(FdLogScannerTest, CallsAtSpeedsWithoutARowAreCalls) {
  for (const std::string_view speed : {"7200", "19200", "21600", "24000", "26400", "28800", "31200",
                                       "33600", "38400", "57600", "64000", "115200"}) {
    // "/HST/HST" closes its line here, so a type must be found up to the last byte. In " TCP/IP"
    // the slash starts none of the types, and the line counts as a bare call.
    expectEachLine({
        {kAt + "CONNECT " + std::string(speed), "totalSystemCalls=1", " o o"},
        {kAt + "CONNECT " + std::string(speed) + "/ARQ/V42BIS", "totalSystemCalls=1 arq=1 v42bis=1",
         " o o o o"},
        {kAt + "CONNECT " + std::string(speed) + "/ARQ/V32BIS/LAPM/HST/HST",
         "totalSystemCalls=1 hst=1 arq=1 v32bis=1 lapm=1", " o o \xfe(12) o o o"},
        {kAt + "CONNECT " + std::string(speed) + " TCP/IP", "totalSystemCalls=1", " o o"},
    });
  }
  // The call and the connection types are judged apart. "CONNECT FAST/ARQ" has no digit after the
  // blank and so is no call, yet its "/ARQ" counts. With two blanks the speed's place holds a
  // blank, so "CONNECT  2400" isn't a call either. All the lines from column 13 still show the
  // mark of CONNECT.
  expectEachLine({
      {kAt + "CONNECT 48000", "totalSystemCalls=1", " o o"},
      {kAt + "CONNECT 0", "totalSystemCalls=1", " o o"},
      // Without a digit after the blank there is no speed and no call.
      {kAt + "CONNECT", "", " o"},
      {kAt + "CONNECT/ARQ", "arq=1", " o o"},
      // A "/" at the line's end, or one byte short of a type's text.
      {kAt + "CONNECT 9600/", "totalSystemCalls=1 baud9600=1", " \xfe(15) o"},
      {kAt + "CONNECT/A", "", " o"},
      {kAt + "CONNECT ", "", " o"},
      {kAt + "CONNECT FAST/ARQ", "arq=1", " o o"},
      {kAt + "CONNECT  2400", "", " o"},
      {kAt + "CONNECTED 2400", "", " o"},
      {"CONNECT 2400", "", ""},
  });
}

// The speed's digits are taken as a run of any length, at the line's end
// or before any other byte, those above 0x7f too: only a run that is a
// row's speed exactly is the row's.
TEST(FdLogScannerTest, ASpeedIsItsWholeRunOfDigits) {
  // Where char is signed, \xb3 and \x80 are negative values, and the run of digits must end at
  // them all the same. Runs such as 1200000 begin with the digits of two rows, 1200 and 12000, and
  // belong to neither. "0000300" has the value 300, so comparing numbers instead of text would
  // count it wrongly.
  expectEachLine({
      {kAt + "CONNECT 2400\xb3", "totalSystemCalls=1 baud2400=1", " o o"},
      {kAt + "CONNECT 9600\x80/ARQ", "totalSystemCalls=1 baud9600=1 arq=1", " \xfe(15) o o"},
      {kAt + "CONNECT 1200000", "totalSystemCalls=1", " o o"},
      {kAt + "CONNECT 12000000", "totalSystemCalls=1", " o o"},
      {kAt + "CONNECT 120000000/ARQ", "totalSystemCalls=1 arq=1", " o o o"},
      {kAt + "CONNECT 0000300", "totalSystemCalls=1", " o o"},
      // As many digits as a row's, and the same value, but not its text.
      {kAt + "CONNECT 0300", "totalSystemCalls=1", " o o"},
      {kAt + "CONNECT 02400/ARQ", "totalSystemCalls=1 arq=1", " o o o"},
      {kAt + "CONNECT 3", "totalSystemCalls=1", " o o"},
      {kAt + "CONNECT 30", "totalSystemCalls=1", " o o"},
      {kAt + "CONNECT 300:", "totalSystemCalls=1 baud300=1", " o o"},
      {kAt + "CONNECT 16800" + std::string(40, ' '), "totalSystemCalls=1 baud16800=1", " o o"},
  });
}

TEST(FdLogScannerTest, OutcomeChain) {
  // The first row that matches takes the line: "EMSI-Recv: Failed, Null message killed" counts as
  // emsiFailure and not as nullMsgKilled, and "Mail received, errorlevel=110; exiting" as
  // mailRcvdExit and not as errorLevelExits. Some texts must close the line, so one more "." or
  // blank after "exiting" loses the match. BUSY and the other dial failures take back an outgoing
  // call, but from zero they leave zero, hence a mark without a counter. "2:280/428" and three
  // blanks fill columns 1 to 12, which shows that the netmail text is searched for there too.
  expectEachLine({
      {kAt + "BUSY", "", " o"},
      {kAt + "VOICE", "", " o"},
      {kAt + "NO DIAL TONE", "", " o"},
      {kAt + "ERROR", "", " o"},
      {kAt + "NO ANSWER", "", " o"},
      {kAt + "Session handshake failure", "handShakeFailure=1", " \xfe(14)"},
      {kAt + "EMSI-Recv: Failed, Null message killed", "emsiFailure=1", " o"},
      {kAt + "Timeout waiting for hello", "timeOutRcvd=1", " \xfe"},
      {kAt + "Password protected mail session", "protectedSession=1", " o"},
      {kAt + "Msg #47 from Joe Bloggs (2:280/428), 1.2k", "netMailMsgRcvd=1", " \xfe(13) o"},
      {kAt + "Msg #48 from Ann Smith (2:500/1)", "", " \xfe(13)"},
      {"2:280/428   Msg #49 from Ann Smith", "netMailMsgRcvd=1", " \xfe(13) o"},
      {kAt + "Ignored file request; exiting", "ignoredFreq=1", " o"},
      {kAt + "Mail received, errorlevel=110; exiting", "mailRcvdExit=1", " o"},
      {kAt + "Sent C:\\FD\\OUTBOUND\\E15CA666.TU9; 27229b, 30s, 880 cps", "filesSent=1",
       " \xfe(12)"},
      {kAt + "Sent:ARCHIVE.ZIP;", "filesSent=1", " \xfe(12)"},
      {kAt + "FREQ: FILES", "freqRcvd=1", " o"},
      {kAt + "Human caller, errorlevel=168; exiting", "errorLevelExits=1", " o"},
      {kAt + "Human caller, errorlevel=168; exiting.", "", ""},
      {kAt + "Human caller, errorlevel=168; exiting ", "", ""},
      {kAt + "Password error, 2:280/17", "passWordErrors=1", " o"},
      {kAt + "Password errors from 2:280/17", "passWordErrors=1", " o"},
      {kAt + "Unexpected password, 2:280/17", "unexpectedPw=1", " o"},
      {kAt + "Unexpected password from 2:280/17", "", ""},
      {kAt + "Unable to send C:\\FILES\\UTIL\\PKZ204G.EXE", "unableToSend=1", " o"},
      {kAt + "Truncating sent file C:\\FILES\\NEW.ZIP", "truncatedSentFile=1", " o"},
      {kAt + "2:280/1, Null message killed", "nullMsgKilled=1", " o"},
      {kAt + "Null message killed.", "", ""},
  });
}

TEST(FdLogScannerTest, NetmailMatchTextIsSearchedCaseSensitivelyAndEmptyMatchesAll) {
  expectEachLine({{kAt + "Msg #3 from Joe (FidoNet)", "netMailMsgRcvd=1", " \xfe(13) o"},
                  {kAt + "Msg #4 from Joe (FIDONET)", "", " \xfe(13)"}},
                 "FidoNet");
  // The empty text is found in every line, so every message counts, but the line must first be a
  // message: "Msg#6" lacks the blank before "#" and shows no mark at all.
  expectEachLine({{kAt + "Msg #5 from Ann Smith (2:500/1)", "netMailMsgRcvd=1", " \xfe(13) o"},
                  {kAt + "Msg#6 from Ann Smith", "", ""}},
                 "");
}

// Lines of 132,000 bytes, longer than a line keeps: what is searched for
// anywhere in a line counts wherever it stands, and what only the joining
// of the kept head and tail would make up does not.
TEST(FdLogScannerTest, TextsCountAnywhereInALongLine) {
  constexpr std::size_t kLength = 132000;
  // The offset of the first byte after the kept head; a text placed at head - 1 begins in the head
  // and runs out of it.
  const std::size_t head = LineReader::kKeptHead;
  // The offset at which the kept tail begins, counted in the line without its CR and LF.
  const std::size_t tail = kLength - LineReader::kKeptTail;
  const auto line = [](const std::string& start,
                       std::vector<std::pair<std::size_t, std::string>> texts) {
    std::string bytes = kAt + start + std::string(kLength - kAt.size() - start.size(), 'x');
    // Each text replaces as many filler bytes as it is long, so the line keeps its length and the
    // offsets of later texts stay true.
    for (const auto& [at, text] : texts) bytes.replace(at, text.size(), text);
    return bytes;
  };
  // Two cases put half a text at the end of the head and half at the start of the tail: "/M" and
  // "NP", or the seven bytes "2:280/4" and "28". Joining head and tail would make "/MNP" and
  // "2:280/428", which the line does not hold, so neither may count. The ".ZIP;" at tail - 2 and
  // ".MO1;" at head - 1 are real texts lying across an edge, and must count.
  expectEachLine({
      {line("CONNECT 2400 ", {{100000, "/ARQ"}}), "totalSystemCalls=1 baud2400=1 arq=1", " o o o"},
      {line("CONNECT 9600 ", {{head - 2, "/M"}, {tail, "NP"}}), "totalSystemCalls=1 baud9600=1",
       " \xfe(15) o"},
      {line("Rcvd C:\\IN\\", {{100000, "\\NODELIST.A45;"}}), "filesPktsRcvd=1 nodeListRcvd=1",
       kReceivedFileMarks},
      {line("Rcvd C:\\IN\\", {{tail - 2, ".ZIP;"}}), "filesPktsRcvd=1 zipFilesRcvd=1",
       kReceivedFileMarks},
      {line("Rcvd C:\\IN\\", {{head - 1, ".MO1;"}}), "filesPktsRcvd=1 mailFilesRcvd=1",
       kReceivedFileMarks},
      {line("Rcvd C:\\IN\\", {{70000, ".^00;"}}), "", kReceivedFileMarks},
      {line("Msg #47 from Joe Bloggs ", {{131000, "(2:280/428)"}}), "netMailMsgRcvd=1",
       " \xfe(13) o"},
      {line("Msg #48 from Ann Smith ", {{head - 7, "2:280/4"}, {tail, "28"}}), "", " \xfe(13)"},
  });
}

TEST(FdLogScannerTest, ReceivedFilesShowEightySixMarks) {
  // The strip is the same whatever is found: the file's own mark and one for each of the 85 texts.
  // A text counts once however often it stands in the line, so two ".MO1;" and a ".SU9;" make
  // mailFilesRcvd 2, while ".SDN;" and ".SDA;" share a counter and make sdnFilesRcvd 2. ".^00;"
  // takes back the 1 that the line gave filesPktsRcvd, leaving it out of the text. "(incomplete)"
  // is looked for apart from "Rcvd ", shows its mark before the strip, and counts even at column
  // 1.
  const std::vector<LineCase> cases = {
      {kAt + "Rcvd C:\\FD\\INBOUND\\6CEDD15D.MO1; 7245b, 9s, 784 cps",
       "filesPktsRcvd=1 mailFilesRcvd=1", kReceivedFileMarks},
      {kAt + "Rcvd C:\\FD\\INBOUND\\50C7C006.PKT; 2573b, 2s, 880 cps", "filesPktsRcvd=1",
       kReceivedFileMarks},
      {kAt + "Rcvd C:\\FD\\INBOUND\\FILES.ZIP; 9s", "filesPktsRcvd=1 zipFilesRcvd=1",
       kReceivedFileMarks},
      {kAt + "Rcvd C:\\FD\\INBOUND\\files.zip; 9s", "filesPktsRcvd=1", kReceivedFileMarks},
      {kAt + "Rcvd C:\\FD\\INBOUND\\FILES.ZIP", "filesPktsRcvd=1", kReceivedFileMarks},
      {kAt + "Rcvd C:\\FD\\INBOUND\\FILES.ZIPX; 9s", "filesPktsRcvd=1", kReceivedFileMarks},
      {kAt + "Rcvd C:\\IN\\A.SDN; C:\\IN\\B.SDA;", "filesPktsRcvd=1 sdnFilesRcvd=2",
       kReceivedFileMarks},
      {kAt + "Rcvd C:\\FD\\INBOUND\\1F00AB12.^00; 312b", "", kReceivedFileMarks},
      {kAt + "Rcvd C:\\IN\\X.^00; C:\\IN\\Y.LZH;", "lzhFilesRcvd=1", kReceivedFileMarks},
      {kAt + "Rcvd C:\\FD\\INBOUND\\NODELIST.A45; 412877b", "filesPktsRcvd=1 nodeListRcvd=1",
       kReceivedFileMarks},
      {kAt + "Rcvd C:\\FD\\INBOUND\\NODEDIFF.A52; 20941b", "filesPktsRcvd=1 nodeDiffRcvd=1",
       kReceivedFileMarks},
      {kAt + "Rcvd C:\\IN\\A.MO1; C:\\IN\\B.MO1; C:\\IN\\C.SU9;", "filesPktsRcvd=1 mailFilesRcvd=2",
       kReceivedFileMarks},
      {kAt + "Rcvd C:\\IN\\A.TIC;B.ARJ;C.ARC;D.SDS;E.PAK;F.FLE;G.BAD;H.ZOO;",
       "filesPktsRcvd=1 arjFilesRcvd=1 arcFilesRcvd=1 sdsFilesRcvd=1 pakFilesRcvd=1 "
       "fleFilesRcvd=1 ticFilesRcvd=1 badFilesRcvd=1 zooFilesRcvd=1",
       kReceivedFileMarks},
      {kAt + "Rcvd C:\\FD\\INBOUND\\6CEDD15D.TU1; 1024b (incomplete)",
       "filesPktsRcvd=1 mailFilesRcvd=1 incompletePkts=1", " o" + kReceivedFileMarks},
      {kAt + "Rcvd: C:\\FD\\INBOUND\\6CEDD15D.MO1;", "", ""},
      {kAt + "Rcvd", "", ""},
      {"(incomplete)", "incompletePkts=1", " o"},
  };
  expectEachLine(cases);
}

TEST(FdLogScannerTest, MailerChain) {
  // These rows are tried apart from those of the outcome chain, so "Unable to send X.ZIP; Invoking
  // DOS shell" counts in both. "Unable to init; Invoking DOS shell" meets two rows of the same
  // chain, and only the first, fdModemFailure, counts. FrontDoor versions are matched by how they
  // begin: 2.10 also takes 2.10a, whereas 2.01 and 2.11 fit no row. Terminate shares the counter
  // of TIMS.
  expectEachLine({
      {kAt + "Using: FrontDoor 2.10", "froDoCommercial=1", " \xfe(1)"},
      {kAt + "Using: FrontDoor 2.10a", "froDoCommercial=1", " \xfe(1)"},
      {kAt + "Using: FrontDoor 1.99b", "froDoNc=1", " o"},
      {kAt + "Using: FrontDoor 2.02", "froDoNc=1", " \xfe(13)"},
      {kAt + "Using: FrontDoor 2.01", "", ""},
      {kAt + "Using: FrontDoor 2.11", "", ""},
      {kAt + "Using: BinkleyTerm 2.56", "binkleyTerm=1", " o"},
      {kAt + "Using: InterMail 2.29k", "interMail=1", " o"},
      {kAt + "Using: TIMS 1.0", "tims=1", " o"},
      {kAt + "Using: Terminate 1.50", "tims=1", " o"},
      {kAt + "Using: D'Bridge 1.53", "dBridge=1", " o"},
      {kAt + "Using: DBridge 1.53", "", ""},
      {kAt + "Using: Dutchie 2.90c", "dutchie=1", " o"},
      {kAt + "using: FrontDoor 2.10", "", ""},
      {kAt + "Unable to initialise modem", "fdModemFailure=1", " o"},
      {kAt + "Invoking DOS shell", "shellFromKyBd=1", " o"},
      {kAt + "Unable to send X.ZIP; Invoking DOS shell", "shellFromKyBd=1 unableToSend=1", " o o"},
      {kAt + "Unable to init; Invoking DOS shell", "fdModemFailure=1", " o"},
  });
}

TEST(FdLogScannerTest, AnEarlierStampLineMatchesNothing) {
  // A scan leaves such a line at the end of the log, so a log scanned again holds it and must gain
  // no count or mark from it.
  expectEachLine({{"+ 23:15:42  Tallyrix v1.9c\xe1 processed this log", "", ""}});
}

TEST(FdLogScannerTest, PendingOutgoingCall) {
  const std::string calling = kAt + "Calling 2:280/428, The Bit Bucket (41-38-1174176)";
  struct Case {
    std::vector<std::string> lines;
    std::string counters;
    std::string marks;
  };
  // NO CARRIER acts only while an outgoing call is pending; CONNECT and an incoming call end that
  // state, and a "Begin" line doesn't. Pending is a single state, not a number: after two calls
  // the first NO CARRIER takes back one and the second does nothing, leaving 1. BUSY, VOICE and NO
  // ANSWER take back without looking at it, as after CONNECT 2400. In the last case totalCallsMade
  // goes 1, 0 at BUSY, -1 at NO CARRIER, and VOICE brings it up to 0, because its take-back has a
  // floor.
  const std::vector<Case> cases = {
      {{calling, kAt + "NO CARRIER"}, "", " o \xfe(9)"},
      {{calling, kAt + "Begin, FrontDoor 2.02 (Mailer)", kAt + "NO CARRIER"}, "", " o \xfe(9)"},
      {{calling, kAt + "CONNECT 2400/ARQ", kAt + "NO CARRIER"},
       "totalSystemCalls=1 totalCallsMade=1 baud2400=1 arq=1",
       " o o o o"},
      {{calling, kAt + "Incoming call at 2400 bps", kAt + "NO CARRIER"},
       "totalCallsMade=1 bbsCallsRcvd=1",
       " o #(15)"},
      {{calling, calling, kAt + "NO CARRIER", kAt + "NO CARRIER"},
       "totalCallsMade=1",
       " o o \xfe(9)"},
      {{kAt + "BUSY"}, "", " o"},
      {{calling, kAt + "CONNECT 2400", kAt + "NO ANSWER"},
       "totalSystemCalls=1 baud2400=1",
       " o o o o"},
      // A dial failure leaves the call pending, and the take-back has no floor.
      {{calling, kAt + "BUSY", kAt + "NO CARRIER"}, "totalCallsMade=-1", " o o \xfe(9)"},
      {{calling, kAt + "BUSY", kAt + "NO CARRIER", kAt + "VOICE"}, "", " o o \xfe(9) o"},
  };
  for (const Case& c : cases) {
    // The lines joined into one text, so that a failure names the whole sequence and not a single
    // line.
    std::string transcript;
    for (const std::string& line : c.lines) transcript += line + " | ";
    const ScanResult result = scanLog(crlfLines(c.lines));
    EXPECT_EQ(result.counters, c.counters) << transcript;
    EXPECT_EQ(result.marks, c.marks) << transcript;
  }
}

TEST(FdLogScannerTest, StampLineIsAppendedOnALineOfItsOwn) {
  const std::string stamp = "+ 23:15:42  Tallyrix v1.9c\xe1 processed this log\r\n";
  struct Case {
    std::string log;
    std::string afterScan;
  };
  // The stamp must start a line. A log whose last line isn't ended gets a CR and LF first; one
  // ended by LF alone is left as it is, and an empty log gets no blank line before the stamp.
  const std::vector<Case> cases = {
      {"", stamp},
      {kAt + "BUSY\r\n", kAt + "BUSY\r\n" + stamp},
      {kAt + "BUSY", kAt + "BUSY\r\n" + stamp},
      {kAt + "BUSY\n", kAt + "BUSY\n" + stamp},
  };
  for (const Case& c : cases) {
    Harness h;
    h.files.addFile("/FD/FD.LOG", c.log);
    h.files.changeDir("FD");
    StatisticsRecord record;
    FdLogScanner(h.files, h.console, h.clock).scan("FD.LOG", record, "2:280/428");
    EXPECT_EQ(h.files.contents("/FD/FD.LOG"), c.afterScan) << c.log;
    // The BUSY line shows the one mark, so appending the stamp adds none.
    EXPECT_EQ(h.marks, c.log.empty() ? "" : " o") << c.log;
    // The scan closes the log on its way out, after reading and after appending alike.
    EXPECT_EQ(h.files.openCount(), 0u) << c.log;
    EXPECT_EQ(h.files.currentDir(), "/FD") << c.log;
  }
}

TEST(FdLogScannerTest, MissingLogFailsWithoutAppending) {
  Harness h;
  h.files.addDir("/FD");
  h.files.changeDir("FD");
  StatisticsRecord record;
  try {
    FdLogScanner(h.files, h.console, h.clock).scan("FD.LOG", record, "2:280/428");
    // Without this a scan that returned normally would skip the handler, and its check of the
    // error number, without failing the test.
    ADD_FAILURE() << "the scan of a missing log returned";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, errnum::FileNotFound);
  }
  // Opening for append could create the file, so the error must come before the stamp is tried.
  EXPECT_FALSE(h.files.exists("/FD/FD.LOG"));
}

TEST(FdLogScannerTest, AppendFailureEndsTheScan) {
  Harness h;
  h.files.addFile("/FD/FD.LOG", kAt + "BUSY\r\n");
  // Makes writes to the log fail while it can still be read, so the scan gets through the lines
  // and fails at its stamp.
  h.files.failWrite("/FD/FD.LOG", errnum::DiskFull);
  h.files.changeDir("FD");
  StatisticsRecord record;
  try {
    FdLogScanner(h.files, h.console, h.clock).scan("FD.LOG", record, "2:280/428");
    ADD_FAILURE() << "the scan returned although its stamp line could not be written";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, errnum::DiskFull);
  }
  // The failed append leaves the log's earlier bytes as they were, with no part of a stamp after
  // them.
  EXPECT_EQ(h.files.contents("/FD/FD.LOG"), kAt + "BUSY\r\n");
}

TEST(FdLogScannerTest, CountsAddToWhatTheRecordHolds) {
  Harness h;
  h.files.addFile("/FD/FD.LOG", crlfLines({kAt + "BUSY", kAt + "Sent X.PKT;"}));
  h.files.changeDir("FD");
  StatisticsRecord record;
  record.totalCallsMade = 3;
  record.filesSent = 7;
  FdLogScanner(h.files, h.console, h.clock).scan("FD.LOG", record, "2:280/428");
  // BUSY takes 1 from the 3 calls already held and the sent file adds 1 to the 7: the scan neither
  // clears the record nor counts apart from it.
  EXPECT_EQ(describeCounters(record), "totalCallsMade=2 filesSent=8");
}

// The sample installation's log, counted line by line by hand.
TEST(FdLogScannerTest, SampleInstallationLog) {
  // Binary mode keeps the line ends as they stand in the file. TALLYRIX_SOURCE_DIR has to be a
  // string that the build defines.
  std::ifstream in(std::string(TALLYRIX_SOURCE_DIR) + "/examples/FD/FD.LOG", std::ios::binary);
  ASSERT_TRUE(in) << "examples/FD/FD.LOG";
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The bytes are scanned as a copy in the harness, so the sample file itself gets no stamp line.
  // The baud counters add up to 18 against 19 calls, the difference being a call at a speed
  // without a row. A change to the sample log means counting these values again.
  EXPECT_EQ(scanLog(log).counters,
            "totalSystemCalls=19 totalCallsMade=4 bbsCallsRcvd=15 baud300=1 baud1200=1 "
            "baud2400=5 baud4800=1 baud9600=4 baud12000=1 baud14400=2 baud16800=3 hst=3 arq=17 "
            "v42bis=2 v32bis=1 v32=4 mnp=6 lapm=2 emsi=13 filesSent=7 filesPktsRcvd=26 "
            "freqRcvd=2 mailFilesRcvd=8 incompletePkts=1 nodeDiffRcvd=2 nodeListRcvd=2 "
            "zipFilesRcvd=2 arjFilesRcvd=1 lzhFilesRcvd=1 arcFilesRcvd=1 sdnFilesRcvd=2 "
            "sdsFilesRcvd=1 pakFilesRcvd=1 fleFilesRcvd=1 ticFilesRcvd=2 badFilesRcvd=1 "
            "zooFilesRcvd=1 netMailMsgRcvd=4 nullMsgKilled=1 fdModemFailure=1 shellFromKyBd=1 "
            "protectedSession=5 rejectedCalls=1 passWordErrors=1 unexpectedPw=1 "
            "handShakeFailure=1 emsiFailure=1 timeOutRcvd=1 unableToSend=1 errorLevelExits=5 "
            "mailRcvdExit=8 truncatedSentFile=1 ignoredFreq=1 froDoCommercial=3 froDoNc=3 "
            "binkleyTerm=1 interMail=1 tims=1 dBridge=1 dutchie=1");
}

// A CONNECT line is searched for its connection types 16 bytes at a time,
// the last step overlapping the one before: each type counts wherever it
// stands, across a step's edge and at the end of tails of every length,
// among filler bytes that the texts start or go on with, and not when the
// end cuts it short.
TEST(FdLogScannerTest, ConnectionTypesAreFoundAtEveryPositionAndAmongSlashes) {
  using R = StatisticsRecord;
  // Pairs each text with the record's member it counts into, so one loop can check all seven
  // counters after each scan.
  const struct {
    std::string text;
    std::int64_t R::*counter;
  } types[] = {{"/HST/HST", &R::hst},   {"/ARQ", &R::arq},  {"/V42BIS", &R::v42bis},
               {"/V32BIS", &R::v32bis}, {"/V32/", &R::v32}, {"/LAPM", &R::lapm},
               {"/MNP", &R::mnp}};
  for (const char filler : {'x', '/', 'A', 'V'}) {
    for (const auto& type : types) {
      // Lengths 1 to 40 cover tails shorter than one step of 16, exactly one or two steps, and
      // those with a remainder. With every start position that is 820 tails for each type and
      // filler, or 22960 scans in all.
      for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
          std::string tail(length, filler);
          // Puts in only as much of the text as fits, so the tail keeps its length: with length 5
          // and at 3, "/ARQ" becomes "/A" and the tail "xxx/A". Without the limit the text would
          // lengthen the tail and would not be cut by the line's end.
          tail.replace(at, std::min(type.text.size(), length - at), type.text, 0, length - at);
          // None of the fillers is a digit, so the speed stays 2400 whatever follows it.
          const std::string line = kAt + "CONNECT 2400" + tail;
          Harness h;
          h.files.addFile("/FD/FD.LOG", line + "\r\n");
          h.files.changeDir("FD");
          StatisticsRecord record;
          FdLogScanner(h.files, h.console, h.clock).scan("FD.LOG", record, "");
          for (const auto& each : types) {
            // A plain search of the same line gives the expected value, which is right for cut
            // texts as well. All types are checked, not just the one put in, so a wrong find of
            // another type fails too.
            EXPECT_EQ(record.*each.counter, contains(line, each.text) ? 1 : 0)
                << line << " / " << each.text;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tallyrix
