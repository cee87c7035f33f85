/*
 * Hands checkRunInvariants made-up file trees from before and after a run and checks the complaint
 * it returns. A FileTree maps a path to the file's bytes; RunExpectations says which paths are
 * logs and, where a case sets it, the exit status. An empty answer means that the rules hold, and
 * for a broken rule the tests mostly look for a piece of the message. Trees are joined or cut from
 * the text constants at the top, so a change to one reaches many cases.
 */
#include "support/invariants.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyrix {
namespace {

using testing::FileTree;
using testing::RunExpectations;

const std::string kLog = "/RA/RA.LOG";
const std::string kOld = "> 00:19:10  RemoteAccess v2.02 system log created.\r\n";
// The escape \xe1 ends at the space after it. A hex digit in that place would be taken into the
// escape.
const std::string kStamp = "> 23:15:42  Tallyrix v1.9c\xe1 processed this log\r\n";
const std::string kSuccess =
    "<> 23:15:42  Tallyrix v1.9c\xe1 began processing the Log file(s) on 12-23-2026\r\n"
    "<> --------  Using the Compact type of RemoteAccess Log\r\n"
    "<> --------  Sucessful operation...!\r\n"
    "<>        0  seconds elapsed time\r\n" +
    std::string(76, '-') + "\r\n \r\n";
const std::string kFailure =
    "<> 23:15:42  Tallyrix v1.9c\xe1 began processing the Log file(s) on 12-23-2026\r\n"
    "<> --------  Using the Compact type of RemoteAccess Log\r\n"
    "<> 23:15:42  Tallyrix can't find a Path as setup in TALLYRIX.CTL \r\n"
    "<> 23:15:42  Tallyrix stopped all operations..!\r\n" +
    std::string(76, '-') + "\r\n \r\n";
const std::string kErrorReport = " 23:15:42  **  Tallyrix v1.9c\xe1 notice....\r\n body\r\n " +
                                 std::string(62, '-') + "\r\n \r\n";

TEST(RunInvariants, HoldForWhatRunsMayDoAndNameWhatBreaksThem) {
  struct Case {
    const char* name;
    // Some texts are cut on purpose: 20 characters of kStamp leave "> 23:15:42  Tallyrix" without
    // a line end, and 40 of kFailure stop within its first line, at "began proce". Neither piece
    // may pass for a whole one.
    std::string logAfter;
    std::string processLogAfter;
    std::string errorsAfter;
    // 130 is 128 plus SIGINT, the status of a stopped run, which may not have written an entry.
    // With 0 or 1 the status has to agree with how the entries in TALLYRIX.LOG end.
    int status;
    std::string broken;  // a piece of the expected complaint, empty when all hold
  } cases[] = {
      {"success", kOld + kStamp, kSuccess, "", 0, ""},
      {"failure before the stamp", kOld, kFailure, kErrorReport, 1, ""},
      {"second entry into home fails", kOld + kStamp, kSuccess + kFailure, kErrorReport, 1, ""},
      {"stopped before any entry", kOld, "", "", 130, ""},
      {"changed byte", "X" + kOld.substr(1) + kStamp, kSuccess, "", 0, "lost or changed"},
      {"two stamps", kOld + kStamp + kStamp, kSuccess, "", 0, "more than one stamp"},
      {"half a stamp", kOld + kStamp.substr(0, 20), kSuccess, "", 0, "more than one stamp"},
      {"no entry", kOld + kStamp, "", "", 0, "0 log entries"},
      {"status 1 after success", kOld + kStamp, kSuccess, "", 1, "status 1 after a success"},
      {"status 0 after failure", kOld, kFailure, kErrorReport, 0, "status 0 after a failure"},
      {"half an entry", kOld, kFailure.substr(0, 40), kErrorReport, 1, "piece of an entry"},
      {"failure without report", kOld, kFailure, "", 1, "0 error reports for 1"},
      {"stopped run wrote an entry", kOld, kFailure, kErrorReport, 130, "stopped run wrote 1"},
  };
  for (const Case& c : cases) {
    const FileTree before{{kLog, kOld}};
    FileTree after{{kLog, c.logAfter}};
    // An empty text leaves the file out of the tree, so these cases stand for a run that made no
    // such file.
    if (!c.processLogAfter.empty()) after["/HOME/TALLYRIX.LOG"] = c.processLogAfter;
    if (!c.errorsAfter.empty()) after["/HOME/TALLYRIX.ERR"] = c.errorsAfter;
    RunExpectations expected;
    expected.logs = {kLog};
    expected.status = c.status;
    const std::string broken = testing::checkRunInvariants(before, after, expected);
    if (c.broken.empty()) {
      EXPECT_EQ(broken, "") << c.name;
    } else {
      EXPECT_NE(broken.find(c.broken), std::string::npos) << c.name << ": " << broken;
    }
  }
}

// A write that went through a planted link, or a file of the run's own left
// behind, shows as a change to a file that is none of the run's.
TEST(RunInvariants, OtherFilesKeepTheirBytesAndNothingIsLeftBehind) {
  const std::string victim = "/ETC/SHADOW";
  // The report may change from "old" to "new" although expected.logs does not list it, while a
  // change to victim has to bring a complaint.
  const FileTree before{{kLog, kOld}, {victim, "root:x:0\n"}, {"/REPORTS/STATS.RPT", "old"}};
  RunExpectations expected;
  expected.logs = {kLog};
  struct Case {
    const char* name;
    FileTree after;
    std::string broken;
  } cases[] = {
      {"report replaced",
       {{kLog, kOld + kStamp},
        {victim, "root:x:0\n"},
        {"/REPORTS/STATS.RPT", "new"},
        {"/HOME/TALLYRIX.LOG", kSuccess}},
       ""},
      {"victim written",
       {{kLog, kOld + kStamp},
        {victim, "report"},
        {"/REPORTS/STATS.RPT", "new"},
        {"/HOME/TALLYRIX.LOG", kSuccess}},
       "/ETC/SHADOW is no file of the run's"},
      {"victim gone",
       {{kLog, kOld + kStamp}, {"/REPORTS/STATS.RPT", "new"}, {"/HOME/TALLYRIX.LOG", kSuccess}},
       "/ETC/SHADOW went away"},
      {"temporary file left",
       {{kLog, kOld + kStamp},
        {victim, "root:x:0\n"},
        {"/REPORTS/STATS.RPT", "new"},
        {"/REPORTS/.STATS.RPT.x", "half"},
        {"/HOME/TALLYRIX.LOG", kSuccess}},
       "/REPORTS/.STATS.RPT.x was left behind"},
  };
  for (const Case& c : cases) {
    const std::string broken = testing::checkRunInvariants(before, c.after, expected);
    if (c.broken.empty()) {
      EXPECT_EQ(broken, "") << c.name;
    } else {
      EXPECT_NE(broken.find(c.broken), std::string::npos) << c.name << ": " << broken;
    }
  }
}

TEST(RunInvariants, ALogWithoutAFinalLineEndTakesCrLfBeforeItsStamp) {
  const std::string old = "> 00:19:10  Lost carrier";
  const FileTree before{{kLog, old}, {"/HOME/TALLYRIX.LOG", "<> cut"}};
  RunExpectations expected;
  expected.logs = {kLog};
  // Both files were cut in mid-line, so each takes CR LF first; the checker must not count it as a
  // change to the old text.
  EXPECT_EQ(
      testing::checkRunInvariants(
          before, {{kLog, old + "\r\n" + kStamp}, {"/HOME/TALLYRIX.LOG", "<> cut\r\n" + kSuccess}},
          expected),
      "");
  // Here the stamp follows "Lost carrier" directly while TALLYRIX.LOG is as before, so the
  // complaint is due to the log. Its wording is left open.
  EXPECT_NE(testing::checkRunInvariants(
                before, {{kLog, old + kStamp}, {"/HOME/TALLYRIX.LOG", "<> cut\r\n" + kSuccess}},
                expected),
            "");
}

}  // namespace
}  // namespace tallyrix
