/*
 * Tests the report and its ANSI copy through the bytes left in the test's file system. Many cases
 * go through ReportTest::write, which fills in the derived totals and passes the record to
 * ReportWriter by way of writeReport; the files are then cut into lines or compared whole with a
 * fixture. A completed run ends in the home directory and puts its log entry there, so a test that
 * writes again must first return to the report directory. Other cases call writeAnsiReport or
 * frameAnsiLine directly.
 */
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "report/report_layout.h"
#include "base/process_log.h"
#include "base/run_state.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// The fixture shows the report as it looks on a code-page-437 screen, in
// UTF-8, with "\xNN" for the control bytes and LF for each line end. This
// turns it back into the bytes of the file.
std::string cp437FromFixture(const std::string& text) {
  struct Glyph {
    std::string_view utf8;
    char cp437;
  };
  // Glyphs are compared as whole UTF-8 sequences, three bytes for one byte of output: U+2551 is E2
  // 95 91 in the fixture and BA in the report.
  static const Glyph kGlyphs[] = {
      {"\u2551", '\xba'}, {"\u2550", '\xcd'}, {"\u2500", '\xc4'}, {"\u2502", '\xb3'},
      {"\u2553", '\xd6'}, {"\u2556", '\xb7'}, {"\u2559", '\xd3'}, {"\u255c", '\xbd'},
      {"\u2552", '\xd5'}, {"\u2555", '\xb8'}, {"\u2558", '\xd4'}, {"\u255b", '\xbe'},
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "\\x") == 0) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 4;
      continue;
    }
    if (text[i] == '\n') {
      out += "\r\n";
      ++i;
      continue;
    }
    bool matched = false;
    for (const Glyph& g : kGlyphs) {
      if (text.compare(i, g.utf8.size(), g.utf8) == 0) {
        out += g.cp437;
        i += g.utf8.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      // A byte that no glyph covers must be ASCII. It is copied even when the check fails, so i
      // moves on and the loop still ends.
      EXPECT_LT(static_cast<unsigned char>(text[i]), 0x80) << "unmapped character at " << i;
      out += text[i++];
    }
  }
  return out;
}

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(TALLYRIX_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Lines of a file, CR LF taken off; fails the test on a line without one.
std::vector<std::string> splitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // An empty file gives no lines, and an empty line counts: "a\r\n\r\n" gives "a" and "". A lone
  // CR or LF stays inside its line.
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << bytes.substr(start);
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The record behind tests/fixtures/report_sample.txt: every counter is 100
// plus its place in the report, except for the calls (whose totals are
// derived), a few zero or single-digit counts and two counts with a comma.
StatisticsRecord sampleRecord() {
  StatisticsRecord r;
  std::int64_t value = 100;
  // Consecutive values make a swapped or wrongly bound row show up as a difference. The loop must
  // come before the assignments below, or it would overwrite them.
  for (const CounterField& f : counterFields()) r.*f.member = value++;
  // With 10 calls in all, 4 made and 5 received by the board, the derived totals are 6 received
  // (10 - 4) and 1 mail call (6 - 5).
  r.totalSystemCalls = 10;
  r.totalCallsMade = 4;
  r.bbsCallsRcvd = 5;
  r.iemsi = 2;
  r.hst = 0;
  r.baud2400 = 1234;
  r.downLoads = 9999;
  r.upLoads = 7;
  r.activityAsOf = "06-01-1993";
  return r;
}

// The summary points to the caller's record and nothing is derived here, so a test that looks at
// the totals must fill them in first.
void writeReport(Files& files, Console& console, ProcessLog& log, const StatisticsRecord& record,
                 std::string_view reportName, std::string_view systemName, std::string_view homeDir,
                 std::string_view ansiName) {
  RunSettings settings;
  settings.reportName = reportName;
  settings.systemName = systemName;
  settings.homeDir = homeDir;
  settings.ansiReportName = ansiName;
  RunSummary run;
  run.systemName = systemName;
  run.record = &record;
  ReportWriter(files, console, log).write(run, settings, "Compact");
}

// The fixture starts in the report directory because the writer opens the report and the copy by
// bare name. The start time is one moment in two forms: 23 * 3600 + 15 * 60 + 30 = 83730 seconds.
struct ReportTest : ::testing::Test {
  ReportTest() {
    h.files.addDir("/BBS/REPORTS");
    h.files.changeDir("\\BBS\\REPORTS");
    state.startTimeText = "23:15:30";
    state.startSeconds = 83730;
  }

  // As the run does: the derived totals first.
  void write(StatisticsRecord& record, std::string_view ansiName = "STATS.ANS",
             std::string_view reportName = "STATS.RPT",
             std::string_view systemName = "Millbrook Board") {
    computeDerivedTotals(record);
    writeReport(h.files, h.console, processLog, record, reportName, systemName, "\\BBS", ansiName);
  }

  Harness h;
  RunState state;
  ProcessLog processLog{h.files, h.clock, state};
};

// The record's counters, their name table and the report's rows are three
// lists of the same counters; the name table is held to the record at
// compile time, and the report's rows to the name table here.
TEST(ReportCounters, TheReportShowsEveryCounterOnceInTheNameTablesOrder) {
  // A counter missing from the name table gets a placeholder that equals no real name. Comparing
  // the vectors whole then catches a row left out, shown twice or out of order.
  std::vector<std::string_view> shown;
  for (const auto counter : reportCounters()) {
    std::string_view name = "(a counter without a name)";
    for (const CounterField& field : counterFields()) {
      if (field.member == counter) name = field.name;
    }
    shown.push_back(name);
  }
  std::vector<std::string_view> named;
  for (const CounterField& field : counterFields()) named.push_back(field.name);
  EXPECT_EQ(shown, named);
}

TEST_F(ReportTest, MatchesTheLayoutByteForByte) {
  StatisticsRecord record = sampleRecord();
  write(record);
  EXPECT_EQ(h.files.contents("/BBS/REPORTS/STATS.RPT"),
            cp437FromFixture(readFixture("report_sample.txt")));
  EXPECT_EQ(h.marks, " Creating report(14)");
}

TEST_F(ReportTest, BoxLinesAreSeventyBytes) {
  StatisticsRecord record = sampleRecord();
  write(record);
  const std::vector<std::string> lines = splitLines(h.files.contents("/BBS/REPORTS/STATS.RPT"));
  ASSERT_EQ(lines.size(), 111u);
  for (std::size_t n = 4; n <= 110; ++n) {
    EXPECT_EQ(lines[n - 1].size(), 70u) << "line " << n << ": " << lines[n - 1];
  }
  EXPECT_EQ(lines[0], "\x0c");
  EXPECT_EQ(lines[110], "Press <Enter>  \x01\x0c\x1b[0m");
}

TEST_F(ReportTest, WideCountShiftsTheRestOfItsLine) {
  StatisticsRecord record;
  record.totalSystemCalls = 12349;
  record.totalCallsMade = 4;
  record.bbsCallsRcvd = 9999;
  write(record);
  const std::vector<std::string> lines = splitLines(h.files.contents("/BBS/REPORTS/STATS.RPT"));
  ASSERT_EQ(lines.size(), 111u);
  EXPECT_EQ(lines[13],
            "         \xba  Total Calls Rcvd .... %12,345  Total Calls Made....     4  \xba");
  EXPECT_EQ(lines[14],
            "         \xba  Mail Calls Rcvd ..... 2,346  BBS Calls Rcvd ..... 9,999  \xba");
  EXPECT_EQ(lines[8],
            "         \xba       \xb3 Total System Calls (Rcvd + Made) ... %12,349 \xb3      \xba");
  for (std::size_t n = 4; n <= 110; ++n) {
    if (n == 9 || n == 14) continue;
    EXPECT_EQ(lines[n - 1].size(), 70u) << "line " << n << ": " << lines[n - 1];
  }
}

// The title is 11 blanks, the name, " activity as of: " and the date, neither centred nor cut: the
// last case is 76 bytes long, wider than the box. An empty name leaves its separating blank, hence
// the 12 blanks in the second case.
TEST_F(ReportTest, TitleFollowsNameAndDate) {
  struct Case {
    std::string systemName, activityAsOf, title;
  } cases[] = {
      {"Millbrook Board", "", "           Millbrook Board activity as of: "},
      {"", "06-01-1993", "            activity as of: 06-01-1993"},
      {"The Very Long Name of a Board, Inc.", "Tue 01 Jun 93",
       "           The Very Long Name of a Board, Inc. activity as of: Tue 01 Jun 93"},
  };
  for (const Case& c : cases) {
    // From the second pass on, the current directory is the home directory. Without this the new
    // report would land in /BBS and the check would read the old one.
    h.files.changeDir("\\BBS\\REPORTS");
    StatisticsRecord record;
    record.activityAsOf = c.activityAsOf;
    write(record, ";", "STATS.RPT", c.systemName);
    const std::vector<std::string> lines = splitLines(h.files.contents("/BBS/REPORTS/STATS.RPT"));
    ASSERT_EQ(lines.size(), 111u);
    EXPECT_EQ(lines[2], c.title) << "name \"" << c.systemName << "\" date \"" << c.activityAsOf
                                 << "\"";
  }
}

TEST_F(ReportTest, ReplacesAnEarlierReportAndEndsInHomeDir) {
  // The old file is longer than the new report and holds no CR LF, so a leftover tail would make
  // splitLines fail the test.
  h.files.addFile("/BBS/REPORTS/STATS.RPT", std::string(20000, 'x'));
  StatisticsRecord record;
  write(record);
  EXPECT_EQ(splitLines(h.files.contents("/BBS/REPORTS/STATS.RPT")).size(), 111u);
  EXPECT_EQ(h.files.currentDir(), "/BBS");
  EXPECT_TRUE(h.files.exists("/BBS/TALLYRIX.LOG"));
  EXPECT_FALSE(h.files.exists("/BBS/REPORTS/TALLYRIX.LOG"));
}

// The cases follow the writer's steps: open the report, make the copy, change to the home
// directory, add the log entry. What the earlier steps wrote stays when a later one fails, so a
// bad home directory leaves both files but no entry.
TEST_F(ReportTest, FailuresStopBeforeTheSuccessEntry) {
  struct Case {
    std::string reportName, ansiName, homeDir;
    int number;
    bool reportWritten, ansiWritten;
  } cases[] = {
      {"", "STATS.ANS", "\\BBS", errnum::BadFileNumber, false, false},
      {"NOSUCH\\STATS.RPT", "STATS.ANS", "\\BBS", errnum::PathNotFound, false, false},
      {"STATS.RPT", "", "\\BBS", errnum::BadFileNumber, true, false},
      {"STATS.RPT", "STATS.RPT", "\\BBS", errnum::FileAlreadyOpen, true, false},
      {"STATS.RPT", "STATS.ANS", "\\NOSUCH", errnum::PathNotFound, true, true},
  };
  for (const Case& c : cases) {
    Harness fresh;
    fresh.files.addDir("/BBS/REPORTS");
    fresh.files.changeDir("\\BBS\\REPORTS");
    ProcessLog log(fresh.files, fresh.clock, state);
    StatisticsRecord record;
    int raised = 0;
    try {
      writeReport(fresh.files, fresh.console, log, record, c.reportName, "Board", c.homeDir,
                  c.ansiName);
    } catch (const RunError& e) {
      raised = e.number;
    }
    const std::string what =
        "report \"" + c.reportName + "\" ansi \"" + c.ansiName + "\" home \"" + c.homeDir + "\"";
    EXPECT_EQ(raised, c.number) << what;
    EXPECT_EQ(fresh.marks, " Creating report(14)") << what;
    EXPECT_EQ(fresh.files.exists("/BBS/REPORTS/STATS.RPT"), c.reportWritten) << what;
    if (c.reportWritten) {
      EXPECT_EQ(splitLines(fresh.files.contents("/BBS/REPORTS/STATS.RPT")).size(), 111u) << what;
    }
    EXPECT_EQ(fresh.files.exists("/BBS/REPORTS/STATS.ANS"), c.ansiWritten) << what;
    EXPECT_FALSE(fresh.files.exists("/BBS/TALLYRIX.LOG")) << what;
    EXPECT_FALSE(fresh.files.exists("/BBS/REPORTS/TALLYRIX.LOG")) << what;
  }
}

// Resets the attributes, then selects bold yellow on blue. The sequence adds 12 bytes to a line in
// the file.
constexpr std::string_view kColours = "\x1b[0;1;33;44m";
constexpr std::string_view kIndent = "         ";

// Tabs are dropped at the start but kept at the end, where a tab also shields the blanks before
// it: "abc \t " loses just its last blank. An empty line still gets both indents and the colours.
TEST(FrameAnsiLine, TrimsBlanksAndTabsFromTheStartAndBlanksFromTheEnd) {
  struct Case {
    std::string line, text;
  } cases[] = {
      {"", ""},
      {" ", ""},
      {"\t \t", ""},
      {"   abc   ", "abc"},
      {"\t\tabc\t", "abc\t"},
      {"abc \t ", "abc \t"},
      {"a, b", "a, b"},
      {"\x0c", "\x0c"},
      {"\"quoted\"", "\"quoted\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frameAnsiLine(c.line),
              std::string(kIndent) + std::string(kColours) + c.text + std::string(kIndent) + "\r\n")
        << "line \"" << c.line << "\"";
  }
}

TEST_F(ReportTest, AnsiCopyHasOneLineForEachReportLine) {
  StatisticsRecord record = sampleRecord();
  write(record);
  const std::vector<std::string> report = splitLines(h.files.contents("/BBS/REPORTS/STATS.RPT"));
  const std::vector<std::string> ansi = splitLines(h.files.contents("/BBS/REPORTS/STATS.ANS"));
  ASSERT_EQ(ansi.size(), 111u);
  const std::string lead = std::string(kIndent) + std::string(kColours);
  EXPECT_EQ(ansi[0], lead + "\x0c" + std::string(kIndent));
  EXPECT_EQ(ansi[1], lead + std::string(kIndent));
  EXPECT_EQ(ansi[2], lead + "Millbrook Board activity as of: 06-01-1993" + std::string(kIndent));
  // The report's nine-blank margin gives way to the copy's own: 9 blanks + 12 bytes of colour +
  // the remaining 61 of 70 bytes + 9 blanks = 91.
  for (std::size_t n = 4; n <= 110; ++n) {
    EXPECT_EQ(ansi[n - 1].size(), 91u) << "line " << n << ": " << ansi[n - 1];
    EXPECT_EQ(ansi[n - 1], lead + report[n - 1].substr(9) + std::string(kIndent)) << "line " << n;
  }
  // The counts with a comma keep their lines.
  EXPECT_EQ(ansi[19], lead + "\xba  2400 Baud ........... 1,234  4800 Baud ..........   108  \xba" +
                          std::string(kIndent));
  EXPECT_EQ(ansi[110], lead + "Press <Enter>  \x01\x0c\x1b[0m" + std::string(kIndent));
  EXPECT_EQ(h.marks, " Creating report(14)");
  EXPECT_EQ(h.files.contents("/BBS/TALLYRIX.LOG").find("No ANSI"), std::string::npos);
}

// Byte 1A ends the text: "thr" before it still becomes a full line, while "ee" and "four" are
// dropped. The literal is split after \x1a because "e" is a hex digit and would otherwise be taken
// into the escape.
TEST_F(ReportTest, AnsiCopyStopsAtEndOfFileByte) {
  ProcessLog log(h.files, h.clock, state);
  EXPECT_TRUE(ReportWriter(h.files, h.console, log)
                  .writeAnsiReport("  one\r\n\ttwo  \r\nthr\x1a"
                                   "ee\r\nfour\r\n",
                                   "STATS.ANS"));
  const std::string lead = std::string(kIndent) + std::string(kColours);
  EXPECT_EQ(h.files.contents("/BBS/REPORTS/STATS.ANS"),
            lead + "one" + std::string(kIndent) + "\r\n" + lead + "two" + std::string(kIndent) +
                "\r\n" + lead + "thr" + std::string(kIndent) + "\r\n");
  EXPECT_EQ(h.files.openCount(), 0u);
}

// A name that is exactly ";" or has nine characters before the dot gets no copy: the call returns
// false and writes a mark instead of raising an error. The blank in "; " makes it an ordinary file
// name, since the name is not trimmed.
TEST_F(ReportTest, AnsiCopyIsMadeOnlyForAnEightDotThreeName) {
  struct Case {
    std::string name;
    bool made;
  } cases[] = {
      {";", false}, {"ABCDEFGH.ANS", true}, {"ABCDEFGHI.ANS", false}, {"A", true}, {"; ", true},
  };
  for (const Case& c : cases) {
    Harness fresh;
    fresh.files.addDir("/R");
    fresh.files.addFile("/R/OLD.ANS", "earlier copy");
    fresh.files.changeDir("\\R");
    ProcessLog log(fresh.files, fresh.clock, state);
    const bool made =
        ReportWriter(fresh.files, fresh.console, log).writeAnsiReport("line\r\n", c.name);
    EXPECT_EQ(made, c.made) << "name \"" << c.name << "\"";
    EXPECT_EQ(fresh.marks, c.made ? "" : " \xfe") << "name \"" << c.name << "\"";
    EXPECT_EQ(fresh.files.exists("/R/" + c.name), c.made) << "name \"" << c.name << "\"";
    EXPECT_EQ(fresh.files.contents("/R/OLD.ANS"), "earlier copy");
    if (!c.made) {
      // A refused name must be turned down before a file is opened for replacing. With position 0,
      // rfind tests the prefix alone.
      for (const std::string& entry : fresh.files.journal()) {
        EXPECT_EQ(entry.rfind("replace ", 0), std::string::npos) << entry;
      }
    }
  }
}

TEST_F(ReportTest, WithoutAnsiCopyTheSuccessEntrySaysSo) {
  StatisticsRecord record;
  write(record, "TOOLONGNAME.ANS");
  EXPECT_EQ(h.marks, " Creating report(14) \xfe(14)");
  EXPECT_NE(h.files.contents("/BBS/TALLYRIX.LOG").find("<> --------  No ANSI Report created\r\n"),
            std::string::npos);
}

// Another user of a shared report directory puts a link to a file only root
// may read at the report's name as soon as the report is in place; the copy
// is made from the bytes the report was written with, never from the name.
class SwappingFiles : public testing::MemoryFiles {
 public:
  FileId openReplace(std::string_view name) override {
    const FileId file = MemoryFiles::openReplace(name);
    if (name == "STATS.RPT") report_ = file;
    return file;
  }
  // The base class closes first, so the report's own bytes are finished before others take its
  // name. The id is compared because close is not given the name.
  void close(FileId file) override {
    MemoryFiles::close(file);
    if (file == report_) addFile("/BBS/REPORTS/STATS.RPT", "root-only secret\r\n");
  }

 private:
  FileId report_ = 0;
};

TEST(AnsiCopy, IsMadeFromTheBytesTheReportWasWrittenWith) {
  SwappingFiles files;
  files.addDir("/BBS/REPORTS");
  files.changeDir("\\BBS\\REPORTS");
  testing::FakeClock clock;
  testing::RecordingTerminal terminal;
  Console console(terminal);
  RunState state;
  ProcessLog log(files, clock, state);
  StatisticsRecord record = sampleRecord();
  writeReport(files, console, log, record, "STATS.RPT", "Millbrook Board", "\\BBS", "STATS.ANS");
  const std::string ansi = files.contents("/BBS/REPORTS/STATS.ANS");
  EXPECT_EQ(ansi.find("secret"), std::string::npos);
  EXPECT_EQ(splitLines(ansi).size(), 111u);
  // The search for the planted text would miss a read made before the swap; the journal rules out
  // a read at any moment of the run.
  for (const std::string& entry : files.journal()) {
    EXPECT_NE(entry, "read /BBS/REPORTS/STATS.RPT");
  }
}

TEST_F(ReportTest, AnsiCopyNamedLikeTheReportLeavesTheReportWhole) {
  StatisticsRecord record = sampleRecord();
  try {
    write(record, "STATS.RPT");
    ADD_FAILURE() << "no failure raised";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, errnum::FileAlreadyOpen);
  }
  // The error arises while the report is still open, so the files are closed before the bytes are
  // compared, as ErrorReporter::handle does after a failure.
  h.files.closeAll();
  EXPECT_EQ(h.files.contents("/BBS/REPORTS/STATS.RPT"),
            cp437FromFixture(readFixture("report_sample.txt")));
}

}  // namespace
}  // namespace tallyrix
