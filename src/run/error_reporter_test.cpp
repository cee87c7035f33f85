/*
 * Checks what a failed run leaves behind: the error report, the log entry, the error screen, the
 * exit status and the diagnostics text. Each reporter test builds a Scene, which holds the
 * harness, the run state and the process log, changes what it needs, calls handle() and then looks
 * at the same objects. One test compares the full texts for every error class; the others vary a
 * condition, such as files left open, a home directory that cannot be entered or files that cannot
 * be written.
 */
#include "run/error_reporter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "platform/run_error.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// One blank and 62 hyphens, 63 characters in all. The expected texts add the line end themselves,
// because the report for error 62 has a blank between the rule and its line end and the others do
// not.
const std::string kRule = " " + std::string(62, '-');

// A run that failed with homeDir \BBS and \BBS\RA current.
struct Scene {
  // Starts in \BBS\RA, one level below homeDir, so that a handler that moves and one that stays
  // end in different directories. The start time is 12 seconds before the clock's time, so a
  // mix-up of the two shows in the log lines.
  Scene() {
    h.files.addDir("/BBS/RA");
    h.files.changeDir("\\BBS\\RA");
    h.clock.time = "23:15:42";
    h.clock.today = "12-23-2026";
    state.startTimeText = "23:15:30";
    state.settings.homeDir = "\\BBS";
    state.raLogStyle = "Compact";
  }

  // Each call makes a new ErrorReporter on the same files, state and log, so only what those hold
  // passes from one call to the next.
  int handle(int number) {
    return ErrorReporter(h.files, h.clock, h.console, state, log, diagnostics).handle(number);
  }

  // Every row is blank but the listed ones, which hold their text centred,
  // yellow on black.
  void expectScreen(const std::map<int, std::string>& rows, const std::string& what) {
    const Screen& screen = h.console.screen();
    for (int row = 1; row <= kScreenRows; ++row) {
      const std::string text = screen.text(row);
      auto it = rows.find(row);
      if (it == rows.end()) {
        EXPECT_EQ(text, std::string(80, ' ')) << what << ", row " << row;
        continue;
      }
      const std::string& want = it->second;
      const std::size_t at = text.find(want);
      // An ASSERT macro returns from this function only, which must be void for that; the calling
      // test goes on. Without the return, npos would be used below as a count of blanks.
      ASSERT_NE(at, std::string::npos) << what << ", row " << row << ": " << text;
      EXPECT_EQ(text, std::string(at, ' ') + want + std::string(80 - at - want.size(), ' '))
          << what << ", row " << row;
      // Compares twice the left margin with the sum of both margins, so a text may sit up to one
      // column off the middle. "ErrorNumber 53" has 14 characters and 66 blanks around it: offsets
      // 32, 33 and 34 pass, since 64, 66 and 68 are within 2 of 66. The casts let the difference
      // go below zero.
      EXPECT_LE(std::abs(static_cast<int>(2 * at) - static_cast<int>(80 - want.size())), 2)
          << what << ", row " << row << " is not centred: " << text;
      EXPECT_EQ(screen.foregrounds(row).substr(at, want.size()), std::string(want.size(), 'e'))
          << what << ", row " << row;
      EXPECT_EQ(screen.backgrounds(row).substr(at, want.size()), std::string(want.size(), '0'))
          << what << ", row " << row;
    }
  }

  Harness h;
  RunState state;
  // Built from h and state, and members are initialised in the order of their declaration, so both
  // must stay above it.
  ProcessLog log{h.files, h.clock, state};
  std::ostringstream diagnostics;
};

// Besides the numbers with a class of their own, the cases take in neighbours such as 54 and 77,
// zero and a negative number, which must all fall to OtherError.
TEST(ClassifyError, SortsNumbersIntoFiveClasses) {
  struct Case {
    int number;
    ErrorClass errorClass;
  } cases[] = {
      {52, ErrorClass::FileMissing},     {53, ErrorClass::FileMissing},
      {55, ErrorClass::FileAlreadyOpen}, {64, ErrorClass::BadFileName},
      {75, ErrorClass::PathNotFound},    {76, ErrorClass::PathNotFound},
      {62, ErrorClass::OtherError},      {54, ErrorClass::OtherError},
      {61, ErrorClass::OtherError},      {77, ErrorClass::OtherError},
      {0, ErrorClass::OtherError},       {-52, ErrorClass::OtherError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyError(c.number), c.errorClass) << "error " << c.number;
  }
}

// Runs the handler on a fresh Scene for each class. 53 and 76 must leave their files in \BBS\RA,
// while 55, 64 and 62 must move to \BBS first.
TEST(ErrorReporter, EachClassReportsLogsAndShowsItsOwnTexts) {
  // The blank after \xe1 also ends the escape: a hex escape takes in every hex digit that follows,
  // so a digit or a letter from a to f put there would change the character.
  const std::string header = " 23:15:42  **  Tallyrix v1.9c\xe1  (c) 2026\r\n";
  // Nothing was logged before the failure in these scenes, so the entry has to bring the run's
  // opening lines along. Their time is the start time, 23:15:30, while the closing line has the
  // clock's 23:15:42.
  const std::string logStart =
      "<> 23:15:30  Tallyrix v1.9c\xe1 began processing the Log file(s) on 12-23-2026\r\n"
      "<> --------  Using the Compact type of RemoteAccess Log\r\n";
  const std::string logEnd =
      "<> 23:15:42  Tallyrix stopped all operations..!\r\n" + std::string(76, '-') + "\r\n \r\n";
  struct Case {
    int number;
    std::string dir;
    std::string report;
    std::string classLine;
    // Screen row to its text. Blanks at the end of a text count for its width and are centred with
    // it, so lines padded to one width start in the same column.
    std::map<int, std::string> screen;
  } cases[] = {
      {53,
       "/BBS/RA",
       " ---------- ERROR REPORT on 12-23-2026\r\n"
       " Tallyrix can't find one or more of the required files needed. \r\n"
       " File Missing - Check for TALLYRIX.CTL in this directory and \r\n"
       " for the RemoteAccess Log (be sure path is correct in the \r\n"
       " TALLYRIX.CTL file along with the path to FrontDoor Log). \r\n" +
           kRule + "\r\n \r\n",
       "<> 23:15:42  Tallyrix can't find one or more of the required files \r\n",
       {{8, "*** ERROR ***** ERROR ***"},
        {12, "ErrorNumber 53"},
        {14, "One or more files are missing.  Please check your setup.!"},
        {15, "Do your RA Log and FD Log actually exist in the named directory.?"},
        {16, "Check TALLYRIX.CTL for correct log names and paths."},
        {18, "Make sure TALLYRIX.EXE and TALLYRIX.CTL reside in the same directory."}}},
      {55,
       "/BBS",
       " ----------  ERROR REPORT on 12-23-2026\r\n"
       " Tallyrix is trying to open a file that is already open.  Try\r\n"
       " rebooting and then running Tallyrix again.  Make sure that\r\n"
       " TALLYRIX.EXE and TALLYRIX.CTL are in the same directory\r\n" +
           kRule + "\r\n \r\n",
       "<> 23:15:42  Tallyrix tried to open a file that was already open \r\n",
       {{8, "*** ERROR ***** ERROR ***"},
        {12, "ErrorNumber 55"},
        {15, "Tallyrix is trying to open a file that is already open."},
        {16, "Try rebooting and then running Tallyrix again."},
        {17, "Tallyrix v1.9c\xe1 is not DESQView aware."},
        {19, "Make sure TALLYRIX.EXE and TALLYRIX.CTL are in the same directory "}}},
      {64,
       "/BBS",
       " ----------  ERROR REPORT on 12-23-2026\r\n"
       " Tallyrix is trying to open a file that has an illegal filename \r\n"
       " Look at TALLYRIX.CTL and verify that filenames contain no more than \r\n"
       " 8 characters plus the 3 character extension. \r\n" +
           kRule + "\r\n \r\n",
       "<> 23:15:42  Tallyrix trying to open a file with illegal filename \r\n",
       {{8, "*** ERROR ***** ERROR ***"},
        {12, "ErrorNumber 64"},
        {15, "Tallyrix is trying to open a file that has an illegal filename.   "},
        {17, "Take a look at TALLYRIX.CTL and verify that all names are spelled "},
        {18, "correctly and contain no more than the 8 characters plus the ext. "},
        {20, "Make sure TALLYRIX.EXE and TALLYRIX.CTL are in the same directory "}}},
      {76,
       "/BBS/RA",
       " ----------  ERROR REPORT on 12-23-2026\r\n"
       " Tallyrix can't find one or more of the required files needed. \r\n"
       " This is because it can't locate one of the PathNames you have \r\n"
       " specified in TALLYRIX.CTL.  Please re-edit this file and make \r\n"
       " sure you have all the PathNames and Log Files correct.        \r\n" +
           kRule + "\r\n \r\n",
       "<> 23:15:42  Tallyrix can't find a Path as setup in TALLYRIX.CTL \r\n",
       {{8, "*** ERROR ***** ERROR ***"},
        {12, "ErrorNumber 76"},
        {15, "One or more PathNames are incorrect in TALLYRIX.CTL    "},
        {16, "Check TALLYRIX.CTL for correct log names and paths.    "},
        {17, "After verifying the control file, reboot your computer."}}},
      {62,
       "/BBS",
       " ---------  ERROR REPORT on 12-23-2026\r\n"
       " Tallyrix has encounterd the following Error Number: 62\r\n" +
           kRule + " \r\n \r\n",
       "<> 23:15:42  Tallyrix reported Error #62\r\n",
       {{8, "*** ERROR ***** ERROR ***"},
        {12, "Tallyrix has encountered Error #62"},
        {14, "Verify that TALLYRIX.CTL is correct on each line"},
        {15, "After verifying that the control file is correct"},
        {16, "try rebooting your computer and trying Tallyrix "},
        {17, "again.                                          "}}},
  };
  for (const Case& c : cases) {
    Scene scene;
    Harness& h = scene.h;
    // Puts colours, a window over rows 6 to 20 and some text on the console before the failure.
    // The checks below then pass only if the handler removes the window, clears the old text and
    // resets the colours.
    h.console.setColour(colour::LightCyan, colour::Blue);
    h.console.clearScreen();
    h.console.setWindow(6, 20);
    h.console.locate(7, 1);
    h.console.write("Reading TALLYRIX.CTL \xe8 \xe8");

    const std::string what = "error " + std::to_string(c.number);
    EXPECT_EQ(scene.handle(c.number), 1) << what;
    EXPECT_EQ(h.files.currentDir(), c.dir) << what;
    EXPECT_EQ(h.files.contents(c.dir + "/TALLYRIX.ERR"), header + c.report) << what;
    EXPECT_EQ(h.files.contents(c.dir + "/TALLYRIX.LOG"), logStart + c.classLine + logEnd) << what;
    const std::string other = c.dir == "/BBS" ? "/BBS/RA" : "/BBS";
    EXPECT_FALSE(h.files.exists(other + "/TALLYRIX.ERR")) << what;
    EXPECT_FALSE(h.files.exists(other + "/TALLYRIX.LOG")) << what;
    scene.expectScreen(c.screen, what);
    EXPECT_EQ(h.terminal.beeps, 2) << what;
    EXPECT_EQ(h.terminal.pauses, std::vector<double>{5.0}) << what;
    EXPECT_EQ(h.console.foreground(), colour::LightGrey) << what;
    EXPECT_EQ(h.console.background(), colour::Black) << what;
    EXPECT_EQ(h.console.windowTop(), 1) << what;
    EXPECT_EQ(h.console.windowBottom(), kScreenRows) << what;
    EXPECT_EQ(h.files.openCount(), 0u) << what;
    EXPECT_EQ(scene.diagnostics.str(), "") << what;
  }
}

// The first call moves from \BBS\RA to \BBS and the second starts there; both must append below
// the text that was already in the file.
TEST(ErrorReporter, ReportsAccumulateAcrossRuns) {
  Scene scene;
  scene.h.files.addFile("/BBS/TALLYRIX.ERR", "an earlier report\r\n");
  scene.handle(62);
  scene.handle(62);
  const std::string report =
      " 23:15:42  **  Tallyrix v1.9c\xe1  (c) 2026\r\n"
      " ---------  ERROR REPORT on 12-23-2026\r\n"
      " Tallyrix has encounterd the following Error Number: 62\r\n" +
      kRule + " \r\n \r\n";
  EXPECT_EQ(scene.h.files.contents("/BBS/TALLYRIX.ERR"), "an earlier report\r\n" + report + report);
}

TEST(ErrorReporter, FilesLeftOpenByTheFailureAreClosedFirst) {
  Scene scene;
  Harness& h = scene.h;
  h.files.changeDir("\\BBS");
  h.files.addFile("/BBS/RA/RA.LOG", "a line\r\n");
  // Both files are left open on purpose. Error 61 is an OtherError, so the handler's entry goes to
  // \BBS, into the very TALLYRIX.LOG opened here, which it has to close first.
  h.files.openAppend("TALLYRIX.LOG");
  h.files.openRead("RA\\RA.LOG");
  EXPECT_EQ(scene.handle(61), 1);
  EXPECT_NE(h.files.contents("/BBS/TALLYRIX.LOG").find("Tallyrix reported Error #61"),
            std::string::npos);
  EXPECT_EQ(scene.diagnostics.str(), "");
}

TEST(ErrorReporter, HomeDirThatCannotBeEnteredLeavesTheFilesInTheCurrentDirectory) {
  // The three numbers belong to classes that go to homeDir, so staying in \START shows the
  // fallback and not the class's own rule.
  struct Case {
    std::string homeDir;
    int number;
  } cases[] = {{"", 62}, {"\\NOSUCH", 55}, {"", 64}};
  for (const Case& c : cases) {
    Scene scene;
    Harness& h = scene.h;
    h.files.addDir("/START");
    h.files.changeDir("\\START");
    scene.state.settings.homeDir = c.homeDir;
    scene.state.raLogStyle.clear();
    const std::string what = "home \"" + c.homeDir + "\" error " + std::to_string(c.number);
    EXPECT_EQ(scene.handle(c.number), 1) << what;
    EXPECT_EQ(h.files.currentDir(), "/START") << what;
    EXPECT_TRUE(h.files.exists("/START/TALLYRIX.ERR")) << what;
    EXPECT_NE(h.files.contents("/START/TALLYRIX.LOG")
                  .find("<> --------  Using the  type of RemoteAccess Log\r\n"),
              std::string::npos)
        << what;
    EXPECT_EQ(scene.diagnostics.str(), "") << what;
    EXPECT_NE(h.console.screen().text(12).find(std::to_string(c.number)), std::string::npos)
        << what;
  }
}

TEST(ErrorReporter, ErrorFilesThatCannotBeWrittenAreReportedAndTheRestStillRuns) {
  struct Case {
    bool errFails, logFails;
    std::string diagnostics;
  } cases[] = {
      {true, false,
       "tallyrix: TALLYRIX.ERR could not be written (error 70) while reporting error 55\n"},
      {false, true,
       "tallyrix: TALLYRIX.LOG could not be written (error 61) while reporting error 55\n"},
      {true, true,
       "tallyrix: TALLYRIX.ERR could not be written (error 70) while reporting error 55\n"
       "tallyrix: TALLYRIX.LOG could not be written (error 61) while reporting error 55\n"},
  };
  for (const Case& c : cases) {
    Scene scene;
    Harness& h = scene.h;
    // The report is refused at opening, so it must not exist afterwards. The log fails only when
    // written and might exist, so the test looks at its text alone, and only where no failure was
    // set. Both paths are in /BBS because error 55 goes to the home directory.
    if (c.errFails) h.files.failOpen("/BBS/TALLYRIX.ERR", errnum::PermissionDenied);
    if (c.logFails) h.files.failWrite("/BBS/TALLYRIX.LOG", errnum::DiskFull);
    const std::string what = std::string("err ") + (c.errFails ? "fails" : "works") + ", log " +
                             (c.logFails ? "fails" : "works");

    EXPECT_EQ(scene.handle(errnum::FileAlreadyOpen), 1) << what;
    EXPECT_EQ(scene.diagnostics.str(), c.diagnostics) << what;
    EXPECT_EQ(h.files.exists("/BBS/TALLYRIX.ERR"), !c.errFails) << what;
    if (!c.logFails) {
      EXPECT_NE(h.files.contents("/BBS/TALLYRIX.LOG").find("already open"), std::string::npos)
          << what;
    }
    EXPECT_NE(h.console.screen().text(12).find("ErrorNumber 55"), std::string::npos) << what;
    EXPECT_NE(h.console.screen().text(17).find("DESQView"), std::string::npos) << what;
    EXPECT_EQ(h.terminal.beeps, 2) << what;
    EXPECT_EQ(h.terminal.pauses, std::vector<double>{5.0}) << what;
    EXPECT_EQ(h.files.openCount(), 0u) << what;
  }
}

}  // namespace
}  // namespace tallyrix
