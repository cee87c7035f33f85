/*
 * Drives whole runs of RunDriver over files, a clock and a terminal held in memory, and checks
 * what each run leaves: its exit status, the directories it entered, its marks, its screens and
 * the files' contents. A test writes a control file and the logs it names into a Harness, runs the
 * driver once, and then reads the harness or the driver's state. The control file must lie in the
 * directory that is current when the run starts, because the driver opens it by its bare name.
 * Relative directories inside it are resolved as the run moves along, so their meaning depends on
 * the order of its steps.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/notices.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// The tests fill this by position, so the order of the members matters: activity log, home,
// report, mailer log. A ";" as the last means there is no mailer log.
struct Dirs {
  std::string ra = "C:\\RA\\";
  std::string home = "C:\\TALLY\\";
  std::string report = "C:\\REPORTS\\";
  std::string fd = "C:\\FD\\";
};

// The order in the file is not that of Dirs: the log and report names stand between the
// directories. It comes to ten lines, which the progress test counts on.
std::string controlFile(const Dirs& d, const std::string& ansi = "STATS.ANS") {
  return "Millbrook Board\r\n2:280/428\r\n" + d.ra + "\r\nRA.LOG\r\n" + d.home + "\r\n" + d.report +
         "\r\nSTATS.RPT\r\n" + ansi + "\r\n" + d.fd + "\r\nFD.LOG\r\n";
}

constexpr const char* kCompactLog = "> 00:19:10  RemoteAccess v2.02 system log created.\r\n";
// Differs from the Compact line by the date before the time and the "RA01" after it. Neither log
// has a day header.
constexpr const char* kExpandedLog =
    "> 01-Jun 00:19:10 RA01 RemoteAccess v2.02 system log created.\r\n";

// Keeps the order and the repeats: "cd /RA" in the journal becomes "/RA". A test's own changeDir
// before the run is journalled too and comes first in the list.
std::vector<std::string> directoryChanges(const testing::MemoryFiles& files) {
  std::vector<std::string> cds;
  for (const std::string& entry : files.journal()) {
    if (entry.starts_with("cd ")) cds.push_back(entry.substr(3));
  }
  return cds;
}

// A row of spaces only gives npos, and npos + 1 wraps to 0, so the whole row is erased.
std::string trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

TEST(RunDriver, EntersAbsoluteDirectoriesInOrder) {
  Harness h;
  h.files.addDir("/HOME");
  h.files.addDir("/REP");
  h.files.addFile("/START/TALLYRIX.CTL", controlFile(Dirs{}));
  h.files.addFile("/RA/RA.LOG", kCompactLog);
  h.files.addFile("/FD/FD.LOG", "");
  h.files.addDir("/REPORTS");
  h.files.addDir("/TALLY");
  h.files.changeDir("/START");
  EXPECT_EQ(RunDriver(h.files, h.clock, h.console).run(), 0);
  // The test itself entered /START. scanLogs enters the two log directories and writeReport the
  // report's; the first /TALLY comes while the report is written, the second from closingScreen.
  EXPECT_EQ(directoryChanges(h.files),
            (std::vector<std::string>{"/START", "/RA", "/FD", "/REPORTS", "/TALLY", "/TALLY"}));
  EXPECT_EQ(h.files.currentDir(), "/TALLY");
}

TEST(RunDriver, RelativeDirectoriesFollowTheDirectoryCurrentAtEachStep) {
  Harness h;
  h.files.addDir("/HOME");
  h.files.addDir("/REP");
  Dirs d{"RA", "..", "REP\\", "..\\FD"};
  h.files.addFile("/BBS/TALLYRIX.CTL", controlFile(d));
  h.files.addFile("/BBS/RA/RA.LOG", kCompactLog);
  h.files.addFile("/BBS/FD/FD.LOG", "");
  h.files.addDir("/BBS/FD/REP");
  h.files.changeDir("/BBS");
  EXPECT_EQ(RunDriver(h.files, h.clock, h.console).run(), 0);
  // homeDir is entered twice: first from the report directory, then from itself.
  EXPECT_EQ(
      directoryChanges(h.files),
      (std::vector<std::string>{"/BBS", "/BBS/RA", "/BBS/FD", "/BBS/FD/REP", "/BBS/FD", "/BBS"}));
}

TEST(RunDriver, WithoutAFrontDoorLogTheReportDirectoryIsEnteredFromTheRaDirectory) {
  Harness h;
  h.files.addDir("/HOME");
  h.files.addDir("/REP");
  Dirs d{"RA", "C:\\", "REP", " ; "};
  h.files.addFile("/TALLYRIX.CTL", controlFile(d));
  h.files.addFile("/RA/RA.LOG", kCompactLog);
  h.files.addDir("/RA/REP");
  EXPECT_EQ(RunDriver(h.files, h.clock, h.console).run(), 0);
  EXPECT_EQ(directoryChanges(h.files),
            (std::vector<std::string>{"/RA", "/RA/REP", "/RA/REP", "/RA/REP"}));
  EXPECT_NE(h.marks.find(" => No FrontDoor Log <= (15)"), std::string::npos) << h.marks;
  // The control file still names FD.LOG, but with ";" as its directory neither the style detection
  // nor the count aside may try to open it.
  for (const std::string& entry : h.files.journal())
    EXPECT_EQ(entry.find("FD.LOG"), std::string::npos);
}

TEST(RunDriver, ShowsProgressUpToTheStyleMark) {
  Harness h;
  h.files.addDir("/HOME");
  h.files.addDir("/REP");
  h.files.addFile("/TALLYRIX.CTL", controlFile(Dirs{}));
  // The first line passes no style test and so draws no mark; the expected text has a single \xfe,
  // for the second line.
  h.files.addFile("/RA/RA.LOG", std::string("unrecognised\r\n") + kCompactLog);
  h.files.addFile("/FD/FD.LOG", "");
  h.files.addDir("/REPORTS");
  h.files.addDir("/TALLY");
  RunDriver(h.files, h.clock, h.console).run();
  // The harness notes each piece of text with its colour in brackets, foreground alone or
  // foreground/background. The text is matched as one unbroken stretch, so an extra mark in
  // between would fail the test.
  std::string expected = "Tallyrix  v1.9c\xe1(15/1)Millbrook DataWare(15/1)" +
                         std::string(kStartUpNotice) + "(15/1)Reading TALLYRIX.CTL(15)";
  // As many marks as the control file has lines.
  for (int i = 0; i < 10; ++i) expected += " \xe8(10)";
  expected += " RA.LOG =>(15) \xfe(13)";
  EXPECT_TRUE(h.marks.find(expected) != std::string::npos) << h.marks;
  // The screen is shown as the scan begins, whatever the refresh rate.
  std::string row7 = "Reading TALLYRIX.CTL";
  for (int i = 0; i < 10; ++i) row7 += " \xe8";
  row7 += " RA.LOG => \xfe";
  // Searched among the screens shown along the way, because closingScreen clears the window and
  // the last screen no longer has this row.
  EXPECT_TRUE(std::any_of(h.terminal.flushed.begin(), h.terminal.flushed.end(),
                          [&](const Screen& shown) { return shown.text(7).starts_with(row7); }));
}

// detectRaLogStyle takes one line at a time and tries the styles on it in turn, so an earlier line
// beats a later one whatever its style. In the fifth case the Expanded line comes before the
// Compact one and wins.
TEST(RunDriver, TheFirstLinePassingAStyleTestDecides) {
  struct Case {
    std::string log;
    const char* style;
  } cases[] = {
      {kCompactLog, "Compact"},
      {kExpandedLog, "Expanded"},
      {"----------  Tue 01 Jun 93, RA 2.02 line #2\r\n", "Compact"},
      {"----------  Tue 01 Jun 93, FD 2.02\r\n", "Compact"},
      {"nothing here\r\n\r\n" + std::string(kExpandedLog) + kCompactLog, "Expanded"},
      {"> 01-Jun 00:19:10 RA01 RemoteAccess ...... RA\r\n", "Expanded"},
      // Passes both tests: the Compact test is tried first.
      {"> 01-Jun 00:19:10 RA01 abcdRA\r\n", "Compact"},
      {"> 01-Jun 04:23:03 RAMSG Packing message base\r\n", "Expanded"},
      {"> 01-Jun 04:23:03 RA01 RAUSER; sorting\r\n", "Expanded"},
      {"                       RAUSER;\r\n", "Expanded"},
      {"> 01-Jun 00:19:10 ra01 lower case\r\n> 00:19:10  RemoteAccess\r\n", "Compact"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.files.addDir("/HOME");
    h.files.addDir("/REP");
    h.files.addDir("/HOME");
    h.files.addDir("/REP");
    h.files.addFile("/TALLYRIX.CTL", controlFile(Dirs{"RA", "\\HOME", "\\REP", ";"}));
    h.files.addFile("/RA/RA.LOG", c.log);
    RunDriver driver(h.files, h.clock, h.console);
    EXPECT_EQ(driver.run(), 0) << c.log;
    EXPECT_EQ(driver.state().raLogStyleName(), c.style) << c.log;
  }
}

TEST(RunDriver, ALogWithoutARecognisableLineEndsTheRunWith62) {
  // An empty file, a lone empty line, and lines that fail because the style tests mind upper and
  // lower case. In each case the reading goes past the end, and the run stops before writeReport,
  // so there is no report and the log gets no stamp.
  for (const char* log : {"", "\r\n", "> 00:19:10  remoteaccess\r\nshort\r\n"}) {
    Harness h;
    h.files.addDir("/HOME");
    h.files.addDir("/REP");
    h.files.addDir("/HOME");
    h.files.addDir("/REP");
    h.files.addFile("/TALLYRIX.CTL", controlFile(Dirs{"RA", "\\HOME", "\\REP", ";"}));
    h.files.addFile("/RA/RA.LOG", log);
    RunDriver driver(h.files, h.clock, h.console);
    EXPECT_EQ(driver.run(), 1) << log;
    EXPECT_EQ(driver.state().raLogStyleName(), "") << log;
    EXPECT_FALSE(h.files.exists("/REP/STATS.RPT")) << log;
    EXPECT_EQ(h.files.contents("/RA/RA.LOG"), log);
  }
}

// scanLogs sets the date from the clock before the scan, but only for a style that does not take
// it from the log. The clock gives month, day and year in that order.
TEST(RunDriver, TheTitleDateComesFromTheRunOrTheLogsDayHeaders) {
  struct Case {
    const char* log;
    const char* activityAsOf;
  } cases[] = {
      // An Expanded log has no day headers: the title carries the run's date.
      {kExpandedLog, "12-23-2026"},
      // A Compact log without day headers leaves the title date empty.
      {kCompactLog, ""},
  };
  for (const Case& c : cases) {
    Harness h;
    h.files.addDir("/HOME");
    h.files.addDir("/REP");
    h.files.addFile("/TALLYRIX.CTL", controlFile(Dirs{"RA", "\\HOME", "\\REP", ";"}));
    h.files.addFile("/RA/RA.LOG", c.log);
    RunDriver driver(h.files, h.clock, h.console);
    driver.run();
    EXPECT_EQ(driver.record().activityAsOf, c.activityAsOf) << c.log;
  }
}

TEST(RunDriver, MissingPiecesEndTheRunWithStatusOne) {
  // An empty ctl leaves the control file out. Without raLog the directory /RA still exists, so the
  // failure falls on opening the log and not on entering its directory.
  struct Case {
    const char* what;
    std::string ctl;
    bool raLog;
  } cases[] = {
      {"no control file", "", false},
      {"RA directory missing", controlFile(Dirs{"NORA", "\\HOME", "\\REP", ";"}), true},
      {"RA log missing", controlFile(Dirs{"RA", "\\HOME", "\\REP", ";"}), false},
      {"report directory missing", controlFile(Dirs{"RA", "\\HOME", "NOREP", ";"}), true},
      {"FD directory missing", controlFile(Dirs{"RA", "\\HOME", "\\REP", "NOFD"}), true},
  };
  for (const Case& c : cases) {
    Harness h;
    h.files.addDir("/HOME");
    h.files.addDir("/REP");
    h.files.addDir("/HOME");
    h.files.addDir("/REP");
    if (!c.ctl.empty()) h.files.addFile("/TALLYRIX.CTL", c.ctl);
    h.files.addDir("/RA");
    if (c.raLog) h.files.addFile("/RA/RA.LOG", kCompactLog);
    EXPECT_EQ(RunDriver(h.files, h.clock, h.console).run(), 1) << c.what;
    EXPECT_EQ(h.files.openCount(), 0u) << c.what;
    // Even a missing control file gets this far: run() keeps that failure, draws the start-up
    // screen and only then raises it again, so the screen is finished once in every case.
    EXPECT_EQ(h.terminal.finishes, 1) << c.what;
  }
}

// A second run on an installation in use leaves it all to the first one:
// no screen, no file touched, a line on standard error and status 75.
TEST(RunDriver, AnInstallationInUseByAnotherRunIsLeftAlone) {
  Harness h;
  h.files.addDir("/HOME");
  h.files.addDir("/REP");
  h.files.addFile("/TALLYRIX.CTL", controlFile(Dirs{"RA", "\\HOME", "\\REP", ";"}));
  h.files.addFile("/RA/RA.LOG", kCompactLog);
  // Makes lockRun fail, which is the first thing run() asks of the files; the control file is not
  // even opened.
  h.files.lockHeldElsewhere = true;
  const auto before = h.files.allFiles();
  std::ostringstream diagnostics;
  EXPECT_EQ(RunDriver(h.files, h.clock, h.console, diagnostics).run(), RunDriver::kBusyStatus);
  EXPECT_EQ(RunDriver::kBusyStatus, 75);
  EXPECT_EQ(diagnostics.str(),
            "tallyrix: another run is using this installation (TALLYRIX.CTL is locked); nothing "
            "was done\n");
  EXPECT_TRUE(h.files.journal().empty());
  EXPECT_TRUE(h.files.allFiles() == before);
  EXPECT_EQ(h.marks, "");
  // run() returns before startUpScreen, so there is no screen to finish.
  EXPECT_EQ(h.terminal.finishes, 0);
}

// A control file that somebody else could have put there is not obeyed:
// no screen, no file touched, not even the error files, and status 75.
TEST(RunDriver, AControlFileThatIsNotTrustedIsNotObeyed) {
  Harness h;
  h.files.addDir("/HOME");
  h.files.addDir("/REP");
  h.files.addFile("/TALLYRIX.CTL", controlFile(Dirs{"RA", "\\HOME", "\\REP", ";"}));
  h.files.addFile("/RA/RA.LOG", kCompactLog);
  // openControl then raises ControlFileRefused with this text as its reason. The lock has been
  // taken by that time, but nothing has been drawn or written.
  h.files.controlRefusal = "another user's file in a directory others may write to";
  const auto before = h.files.allFiles();
  std::ostringstream diagnostics;
  EXPECT_EQ(RunDriver(h.files, h.clock, h.console, diagnostics).run(), RunDriver::kRefusedStatus);
  EXPECT_EQ(RunDriver::kRefusedStatus, 75);
  // The busy and the refused status are the same number, so only the message tells the two apart.
  EXPECT_EQ(diagnostics.str(),
            "tallyrix: TALLYRIX.CTL (/TALLYRIX.CTL) is not obeyed: another user's file in a "
            "directory others may write to; nothing was done\n");
  EXPECT_TRUE(h.files.journal().empty());
  EXPECT_TRUE(h.files.allFiles() == before);
  EXPECT_EQ(h.marks, "");
  EXPECT_EQ(h.terminal.finishes, 0);
}

TEST(RunDriver, ClosingScreenKeepsTheTitleAndShowsBothPanels) {
  Harness h;
  h.files.addDir("/HOME");
  h.files.addDir("/REP");
  h.files.addFile("/TALLYRIX.CTL", controlFile(Dirs{"RA", "\\HOME", "\\REP", ";"}));
  h.files.addFile("/RA/RA.LOG", kCompactLog);
  ASSERT_EQ(RunDriver(h.files, h.clock, h.console).run(), 0);
  const Screen& s = h.terminal.finalScreen;
  // The title frame spans columns 27 to 54, and text() returns a string counted from 0: offset 26,
  // length 54 - 27 + 1 = 28. The lower panels span columns 20 to 60, hence 19 and 41.
  EXPECT_EQ(s.text(1).substr(26, 28), "\xd5" + std::string(26, '\xcd') + "\xb8");
  EXPECT_EQ(s.text(2).substr(26, 28), "\xb3     Tallyrix  v1.9c\xe1     \xb3");
  EXPECT_EQ(s.text(3).substr(26, 28), "\xb3    Millbrook DataWare    \xb3");
  EXPECT_EQ(s.text(4).substr(26, 28), "\xb3    " + std::string(kStartUpNotice) + "    \xb3");
  // One hexadecimal digit per cell: 6 cells of frame colour on each side of the 16 characters of
  // the title make 28.
  EXPECT_EQ(s.foregrounds(2).substr(26, 28),
            std::string(6, 'e') + std::string(16, 'f') + std::string(6, 'e'));
  EXPECT_EQ(s.backgrounds(2).substr(26, 28), std::string(28, '1'));
  // The control file's progress stood on this row; clearing the window wipes it, while the title
  // above the window stays.
  EXPECT_EQ(trimmed(s.text(7)), "");
  EXPECT_EQ(s.text(8).substr(19, 41), "\xd5" + std::string(39, '\xcd') + "\xb8");
  EXPECT_EQ(s.text(10).substr(19, 41), "\xb3         Tallyrix took 0 seconds       \xb3");
  EXPECT_EQ(s.foregrounds(10).substr(29, 23), std::string(23, '0'));
  EXPECT_EQ(s.backgrounds(10).substr(19, 41), std::string(41, '2'));
  EXPECT_EQ(s.text(12).substr(19, 41), "\xd4" + std::string(39, '\xcd') + "\xbe");
  EXPECT_EQ(s.text(16).substr(19, 41), "\xb3   Thanks for using Tallyrix v1.9c\xe1    \xb3");
  EXPECT_EQ(s.foregrounds(15).substr(19, 41), std::string(41, '4'));
  EXPECT_EQ(s.backgrounds(16).substr(19, 41), std::string(41, '7'));
  EXPECT_EQ(trimmed(s.text(13)), "");
  // The last text went to row 16, and the two writeLine calls move the cursor down to 18, below
  // the last panel.
  EXPECT_EQ(s.cursorRow, 18);
  EXPECT_EQ(s.cursorColumn, 1);
  EXPECT_EQ(h.terminal.pauses, std::vector<double>{1});
}

TEST(RunDriver, AControlFileNamedAsTheActivityLogOnlyGainsAStampLine) {
  // Its first line passes the Compact style test, so the run goes through.
  const std::string ctl =
      "> 00:19:10  RemoteAccess Board\r\n2:280/428\r\nC:\r\nTALLYRIX.CTL\r\n\\HOME\r\n\\REP\r\n"
      "STATS.RPT\r\n;\r\n;\r\nFD.LOG\r\n";
  testing::Harness h;
  h.files.addDir("/HOME");
  h.files.addDir("/REP");
  h.files.addFile("/TALLYRIX.CTL", ctl);
  EXPECT_EQ(RunDriver(h.files, h.clock, h.console).run(), 0);
  // The stamp goes after the last byte, in the Compact form of time and two blanks, and what was
  // there before stays unchanged.
  EXPECT_EQ(h.files.contents("/TALLYRIX.CTL"),
            ctl + "> 23:15:42  Tallyrix v1.9c\xe1 processed this log\r\n");
}

}  // namespace
}  // namespace tallyrix
