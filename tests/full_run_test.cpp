/*
 * Runs the whole driver against an in-memory installation and checks what it leaves behind: files,
 * process log, current directory, screen and open handles. Each test builds an Installation from
 * ten control lines, possibly altered, and calls its run(), which compares the file tree before
 * and after. The first test pins the output of a successful run, the second goes through a table
 * of failures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_driver.h"
#include "support/harness.h"
#include "support/invariants.h"

namespace tallyrix {
namespace {

using testing::Harness;

// Ends every line with CR LF, the last one included, so an empty list gives an empty string.
std::string controlFile(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::vector<std::string> sampleControlLines() {
  return {"Millbrook Board",  "2:280/428", "RA\\",      "RA.LOG", "\\BBS",
          "\\BBS\\REPORTS\\", "STATS.RPT", "STATS.ANS", " ; ",    "FD.LOG"};
}

// Counts CR LF pairs, so text after the last pair or a bare LF adds nothing: "a\r\nb" gives 1.
std::size_t countLines(const std::string& bytes) {
  std::size_t n = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2))
    ++n;
  return n;
}

// An installation under \BBS, started in \BBS, with a RemoteAccess log whose
// only line shows the Compact style and no FrontDoor log.
// An empty list of control lines leaves the control file out.
struct Installation {
  explicit Installation(const std::vector<std::string>& control = sampleControlLines()) {
    if (!control.empty()) h.files.addFile("/BBS/TALLYRIX.CTL", controlFile(control));
    h.files.addFile("/BBS/RA/RA.LOG", "> 00:19:10  RemoteAccess v2.02 system log created.\r\n");
    h.files.addDir("/BBS/REPORTS");
    // The sample's third line, RA\, is relative, so it leads to /BBS/RA only from this directory.
    h.files.changeDir("\\BBS");
  }

  int run() {
    // Taken before the driver starts, as the invariants compare this tree with the one left
    // afterwards.
    const testing::FileTree before = testing::snapshot(h.files);
    const int status = RunDriver(h.files, h.clock, h.console).run();
    testing::RunExpectations expected;
    expected.logs = {"/BBS/RA/RA.LOG"};
    // The invariants are told the status the run really returned, so a wrong status has to be
    // caught by the caller's own check.
    expected.status = status;
    EXPECT_EQ(testing::checkRunInvariants(before, testing::snapshot(h.files), expected), "");
    return status;
  }

  Harness h;
};

TEST(FullRun, WritesReportAnsiCopyAndSuccessEntry) {
  Installation installation;
  Harness& h = installation.h;
  EXPECT_EQ(installation.run(), 0);

  const std::string& report = h.files.contents("/BBS/REPORTS/STATS.RPT");
  EXPECT_EQ(countLines(report), 111u);
  EXPECT_NE(report.find("\r\n           Millbrook Board activity as of: \r\n"), std::string::npos);
  EXPECT_NE(report.find("(Rcvd + Made) ...     0 \xb3"), std::string::npos);
  const std::string& ansi = h.files.contents("/BBS/REPORTS/STATS.ANS");
  EXPECT_EQ(countLines(ansi), 111u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(ansi.rfind("         \x1b[0;1;33;44m\x0c         \r\n", 0), 0u);

  EXPECT_EQ(h.files.contents("/BBS/TALLYRIX.LOG"),
            "<> 23:15:42  Tallyrix v1.9c\xe1 began processing the Log file(s) on 12-23-2026\r\n"
            "<> --------  Using the Compact type of RemoteAccess Log\r\n"
            "<> --------  Sucessful operation...!\r\n"
            "<>        0  seconds elapsed time\r\n" +
                std::string(76, '-') + "\r\n \r\n");
  EXPECT_FALSE(h.files.exists("/BBS/TALLYRIX.ERR"));
  EXPECT_EQ(h.files.currentDir(), "/BBS");
  EXPECT_NE(h.marks.find(" Creating report(14)"), std::string::npos) << h.marks;
  EXPECT_NE(h.terminal.finalScreen.text(10).find("Tallyrix took 0 seconds"), std::string::npos);
  EXPECT_EQ(h.files.openCount(), 0u);
}

TEST(FullRun, FailuresEndWithStatusOneAndTheirFilesWhereTheyBelong) {
  struct Case {
    std::string name;
    // 0 leaves the lines unchanged; 6 replaces element 5, the report directory.
    int line;  // the control-file line to change, 1-based, or 0
    std::string value;
    // 0 empties the list, so no control file is made; 7 stops after STATS.RPT.
    std::size_t keepLines;  // how many control lines the file holds
    std::string errorDir;
    std::string classLine;
    // True where the run fails only after the report exists.
    bool reportWritten;
  } cases[] = {
      {"no control file", 0, "", 0, "/BBS", "can't find one or more of the required files", false},
      {"report directory missing", 6, "\\BBS\\NOSUCH", 10, "/BBS/RA", "can't find a Path as setup",
       false},
      {"ANSI copy named like the report", 8, "STATS.RPT", 10, "/BBS",
       "tried to open a file that was already open", true},
      {"home directory missing", 5, "\\NOSUCH", 10, "/BBS/REPORTS", "can't find a Path as setup",
       true},
      {"control file of seven lines", 0, "", 7, "/BBS", "reported Error #62", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = sampleControlLines();
    if (c.line != 0) lines[c.line - 1] = c.value;
    // Cutting comes after the replacement, while all ten elements are still there to index.
    lines.resize(c.keepLines);
    // Also labels failures raised inside run(), which doesn't know the case.
    SCOPED_TRACE(c.name);
    Installation installation(lines);
    Harness& h = installation.h;

    EXPECT_EQ(installation.run(), 1) << c.name;
    EXPECT_TRUE(h.files.exists(c.errorDir + "/TALLYRIX.ERR")) << c.name;
    const std::string& log = h.files.contents(c.errorDir + "/TALLYRIX.LOG");
    EXPECT_NE(log.find(c.classLine), std::string::npos) << c.name << ": " << log;
    // The spelling has to match the success entry in the first test, or this check could never
    // fail.
    EXPECT_EQ(log.find("Sucessful"), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(h.files.exists("/BBS/REPORTS/STATS.RPT"), c.reportWritten) << c.name;
    EXPECT_NE(h.terminal.finalScreen.text(8).find("*** ERROR ***** ERROR ***"), std::string::npos)
        << c.name;
    EXPECT_EQ(h.files.openCount(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace tallyrix
