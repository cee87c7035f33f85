/*
 * Checks the texts of failureHints and reportedInMessage against whole expected strings, so an
 * extra, missing or misplaced line fails a case. Each hint case starts from the settings of
 * boardSettings, changes them where it needs to and passes them on with a prepared RunError.
 */
#include "run/failure_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyrix {
namespace {

// All ten lines hold different values, so a name matches one line at most until a case makes two
// alike. The mailer log's directory is on drive D and the other directories on C, which the cases
// about drives build on.
RunSettings boardSettings() {
  RunSettings s;
  s.systemName = "Millbrook Board";
  s.netmailMatchText = "2:280/428";
  s.raLogDir = "C:\\RA";
  s.raLogName = "RA.LOG";
  s.homeDir = "C:\\TALLYRIX";
  s.reportDir = "C:\\REPORTS";
  s.reportName = "STATS.RPT";
  s.ansiReportName = "STATS.ANS";
  s.fdLogDir = "D:\\FD";
  s.fdLogName = "FD.LOG";
  return s;
}

RunError failure(int number, const char* action, const char* name) {
  RunError f(number);
  f.action = action;
  f.name = name;
  return f;
}

TEST(FailureHints, SayWhatToFix) {
  struct Case {
    const char* what;
    RunError failure;
    // A plain function pointer, so the lambdas in the table cannot capture anything; `keep` serves
    // the cases that leave the settings as they are.
    void (*change)(RunSettings& s);
    const char* hints;
  };
  const auto keep = [](RunSettings&) {};
  RunError clash = failure(75, "opening", "RA.LOG");
  clash.caseDir = "/srv/RA";
  clash.caseWanted = "RA.LOG";
  // The hint needs more than one match, and three of them show both the comma and the "and" of the
  // list.
  clash.caseMatches = {"RA.log", "Ra.log", "ra.log"};
  RunError unmounted = failure(76, "entering", "D:\\FD");
  unmounted.unmountedDrive = 'D';
  // Keeps the unmounted drive but changes the number to 75, which is not one of the not-found
  // numbers, so the mount hint must stay away.
  RunError unmountedRefused = unmounted;
  unmountedRefused.number = 75;
  RunError onC = failure(53, "opening", "FD.LOG");
  onC.drive = 'C';
  RunError onD = onC;
  onD.drive = 'D';
  RunError fiveLines = failure(62, "reading", "TALLYRIX.CTL");
  fiveLines.linesRead = 5;
  // Ten is the first count with no missing line. The table has ten entries, so using 10 as an
  // index would reach past its end.
  RunError tenLines = fiveLines;
  tenLines.linesRead = 10;
  const Case cases[] = {
      {"a directory's line", failure(76, "entering", "C:\\REPORTS"), keep,
       "tallyrix:   from TALLYRIX.CTL line 6: C:\\REPORTS\n"},
      {"two lines of one name", failure(76, "entering", "C:\\RA"),
       [](RunSettings& s) { s.homeDir = "C:\\RA"; },
       "tallyrix:   from TALLYRIX.CTL line 3 or 5: C:\\RA\n"},
      // Only the lines the failed operation uses: a log is not a directory.
      {"a name on a line of another kind", failure(53, "opening", "C:\\RA"), keep, ""},
      {"the ANSI copy named like the report", failure(55, "writing", "STATS.RPT"),
       [](RunSettings& s) { s.ansiReportName = "STATS.RPT"; },
       "tallyrix:   from TALLYRIX.CTL line 7 or 8: STATS.RPT\n"
       "tallyrix:   the report and its ANSI copy need names of their own\n"},
      {"an empty line 4", failure(52, "opening", ""), [](RunSettings& s) { s.raLogName = ""; },
       "tallyrix:   TALLYRIX.CTL line 4 is empty; it must hold the activity log's file name\n"},
      {"empty lines 6 and 9", failure(76, "entering", ""),
       [](RunSettings& s) { s.reportDir = s.fdLogDir = ""; },
       "tallyrix:   TALLYRIX.CTL line 6 is empty; it must hold the report's directory\n"
       "tallyrix:   TALLYRIX.CTL line 9 is empty; it must hold the FrontDoor log's directory, or ; "
       "for none\n"},
      {"a short control file", fiveLines, keep,
       "tallyrix:   TALLYRIX.CTL has 5 of its 10 lines; line 6, the report's directory, is "
       "missing\n"},
      {"a control file past its tenth line", tenLines, keep, ""},
      // Before its lines are read no line is a name the run used.
      {"no control file", failure(53, "opening", "TALLYRIX.CTL"),
       [](RunSettings& s) { s = RunSettings{}; }, ""},
      {"three names alike but for case", clash, keep,
       "tallyrix:   from TALLYRIX.CTL line 4: RA.LOG\n"
       "tallyrix:   /srv/RA holds RA.log, Ra.log and ra.log, which match RA.LOG only by case, so "
       "none is used; rename or remove all but one\n"},
      {"a drive without a mount", unmounted, keep,
       "tallyrix:   from TALLYRIX.CTL line 9: D:\\FD\n"
       "tallyrix:   drive D: is not mounted (use --drive D=DIR)\n"},
      {"a drive without a mount, refused", unmountedRefused, keep,
       "tallyrix:   from TALLYRIX.CTL line 9: D:\\FD\n"},
      {"the mailer log on the current drive", onC, keep,
       "tallyrix:   from TALLYRIX.CTL line 10: FD.LOG\n"
       "tallyrix:   line 9 enters drive D:, but a name without a drive is looked for on the "
       "current drive, C:, as DOS does; write D:FD.LOG on line 10\n"},
      {"the mailer log on its directory's drive", onD, keep,
       "tallyrix:   from TALLYRIX.CTL line 10: FD.LOG\n"},
      {"the mailer log on a drive of its own", onC,
       [](RunSettings& s) {
         s.fdLogName = "FD.LOG";
         // The directory has no drive letter now, so there is nothing to compare with C and the
         // drive hint is left out.
         s.fdLogDir = "FD";
       },
       "tallyrix:   from TALLYRIX.CTL line 10: FD.LOG\n"},
      {"a read-only log", failure(75, "appending to", "FD.LOG"), keep,
       "tallyrix:   from TALLYRIX.CTL line 10: FD.LOG\n"
       "tallyrix:   a stamp line needs write access to the log; --no-stamp counts it without "
       "one\n"},
      {"a log on a read-only disk", failure(70, "appending to", "RA.LOG"), keep,
       "tallyrix:   from TALLYRIX.CTL line 4: RA.LOG\n"
       "tallyrix:   a stamp line needs write access to the log; --no-stamp counts it without "
       "one\n"},
      {"TALLYRIX.LOG refused", failure(75, "appending to", "TALLYRIX.LOG"), keep, ""},
      {"no operation told", RunError(57), keep, ""},
  };
  for (const Case& c : cases) {
    // Made anew for each case, since change() alters the settings in place and one case must not
    // affect the next.
    RunSettings settings = boardSettings();
    c.change(settings);
    EXPECT_EQ(failureHints(c.failure, settings), c.hints) << c.what;
  }
}

TEST(ReportedInMessage, NamesTheFilesThatWereWritten) {
  struct Case {
    const char* errorReport;
    const char* failureEntry;
    const char* line;
  } cases[] = {
      {"/srv/RA/TALLYRIX.ERR", "/srv/RA/tallyrix.log",
       "tallyrix:   reported in /srv/RA/TALLYRIX.ERR and /srv/RA/tallyrix.log\n"},
      {"/srv/RA/TALLYRIX.ERR", "", "tallyrix:   reported in /srv/RA/TALLYRIX.ERR\n"},
      {"", "/srv/RA/TALLYRIX.LOG", "tallyrix:   reported in /srv/RA/TALLYRIX.LOG\n"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reportedInMessage(c.errorReport, c.failureEntry), c.line) << c.errorReport;
  }
}

}  // namespace
}  // namespace tallyrix
