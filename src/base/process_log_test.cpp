/*
 * Checks the entries ProcessLog appends, using the harness's file layer and clock in place of real
 * ones. The two table tests compare the whole log text, so a change to any word, blank or line end
 * of an entry shows up here. The others look at where entries go, how they join existing text, and
 * what happens when a write fails. Time comes from two places: the start from the run state, the
 * present from the clock.
 */
#include "base/process_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/run_error.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// The rule that closes an entry; the line after it, holding a single blank, is spelled out in each
// comparison.
const std::string kRule = std::string(76, '-') + "\r\n";

// Puts the current directory at /BBS, which must exist in the harness's files first. The
// constructor body runs after log is built, yet its settings still count, because log keeps
// references and reads the clock and state only when it writes.
struct ProcessLogTest : ::testing::Test {
  ProcessLogTest() {
    h.files.addDir("/BBS");
    h.files.changeDir("\\BBS");
    h.clock.today = "06-02-1993";
    h.clock.time = "23:59:58";
    state.startTimeText = "23:58:01";
  }

  // Declared ahead of log, which binds references to both, so they are built before it and
  // destroyed after it.
  Harness h;
  RunState state;
  ProcessLog log{h.files, h.clock, state};
};

// Each row gives a start and a present time in seconds and the rounded difference. From 86390 to
// 5.0 is -86385, and adding a day of 86400 gives 15. From 101 to 100.7 is -0.3, which rounds to
// zero before the sign is tested, so no day is added.
TEST_F(ProcessLogTest, SuccessEntryCarriesStyleAnsiAndElapsedTime) {
  struct Case {
    std::string style;
    bool ansi;
    std::int32_t startSeconds;
    double now;
    std::int32_t elapsed;
    std::string entry;
  } cases[] = {
      {"Compact", true, 86281, 86293.2, 12,
       "<> --------  Using the Compact type of RemoteAccess Log\r\n"
       "<> --------  Sucessful operation...!\r\n"
       "<>       12  seconds elapsed time\r\n"},
      {"Expanded", false, 1000, 2234.0, 1234,
       "<> --------  Using the Expanded type of RemoteAccess Log\r\n"
       "<> --------  Sucessful operation...!\r\n"
       "<> --------  No ANSI Report created\r\n"
       "<>    1,234  seconds elapsed time\r\n"},
      {"Compact", true, 500, 500.0, 0,
       "<> --------  Using the Compact type of RemoteAccess Log\r\n"
       "<> --------  Sucessful operation...!\r\n"
       "<>        0  seconds elapsed time\r\n"},
      // Halves go to the even neighbour.
      {"Compact", true, 100, 112.5, 12,
       "<> --------  Using the Compact type of RemoteAccess Log\r\n"
       "<> --------  Sucessful operation...!\r\n"
       "<>       12  seconds elapsed time\r\n"},
      {"Compact", true, 100, 113.5, 14,
       "<> --------  Using the Compact type of RemoteAccess Log\r\n"
       "<> --------  Sucessful operation...!\r\n"
       "<>       14  seconds elapsed time\r\n"},
      // A run that passes midnight counts on into the new day.
      {"Compact", true, 86390, 5.0, 15,
       "<> --------  Using the Compact type of RemoteAccess Log\r\n"
       "<> --------  Sucessful operation...!\r\n"
       "<>       15  seconds elapsed time\r\n"},
      // A start rounded up past a clock still short of it is no run of a day.
      {"Compact", true, 101, 100.7, 0,
       "<> --------  Using the Compact type of RemoteAccess Log\r\n"
       "<> --------  Sucessful operation...!\r\n"
       "<>        0  seconds elapsed time\r\n"},
  };
  for (const Case& c : cases) {
    // A new harness for each row leaves one entry in the log, so the whole file can be compared.
    // The fixture's own directory change does not apply to it, hence the path in the root.
    Harness fresh;
    fresh.clock.today = "06-02-1993";
    fresh.clock.seconds = c.now;
    RunState runState;
    runState.startTimeText = "23:58:01";
    runState.startSeconds = c.startSeconds;
    ProcessLog(fresh.files, fresh.clock, runState).appendSuccess(c.style, c.ansi);
    // The elapsed time is also left in the run state, where later steps can read it, and not just
    // in the text.
    EXPECT_EQ(runState.elapsedSeconds, c.elapsed) << "start " << c.startSeconds << " now " << c.now;
    EXPECT_EQ(fresh.files.contents("/TALLYRIX.LOG"),
              "<> 23:58:01  Tallyrix v1.9c\xe1 began processing the Log file(s) on 06-02-1993\r\n" +
                  c.entry + kRule + " \r\n")
        << "start " << c.startSeconds << " now " << c.now;
  }
}

// The number is passed in every row but reaches the log only for OtherError, as in "Error #62";
// the 53 of a missing file does not appear. The start time is from before midnight and the failure
// time from after it, which shows that the two come from different sources.
TEST_F(ProcessLogTest, FailureEntryPerClass) {
  struct Case {
    ErrorClass errorClass;
    std::string number, style, classLine;
  } cases[] = {
      {ErrorClass::FileMissing, "53", "",
       "  Tallyrix can't find one or more of the required files "},
      {ErrorClass::FileAlreadyOpen, "55", "Compact",
       "  Tallyrix tried to open a file that was already open "},
      {ErrorClass::BadFileName, "64", "Expanded",
       "  Tallyrix trying to open a file with illegal filename "},
      {ErrorClass::PathNotFound, "76", "",
       "  Tallyrix can't find a Path as setup in TALLYRIX.CTL "},
      {ErrorClass::OtherError, "62", "Compact", "  Tallyrix reported Error #62"},
      {ErrorClass::OtherError, "61", "", "  Tallyrix reported Error #61"},
  };
  for (const Case& c : cases) {
    Harness fresh;
    fresh.clock.today = "06-02-1993";
    fresh.clock.time = "00:00:03";
    RunState runState;
    runState.startTimeText = "23:58:01";
    // A failure entry takes the style from the run state, not from an argument. While it is still
    // empty the line keeps both surrounding blanks, giving "Using the  type".
    runState.raLogStyle = c.style;
    ProcessLog(fresh.files, fresh.clock, runState).appendFailure(c.errorClass, c.number);
    EXPECT_EQ(fresh.files.contents("/TALLYRIX.LOG"),
              "<> 23:58:01  Tallyrix v1.9c\xe1 began processing the Log file(s) on 06-02-1993\r\n"
              "<> --------  Using the " +
                  c.style +
                  " type of RemoteAccess Log\r\n"
                  "<> 00:00:03" +
                  c.classLine +
                  "\r\n"
                  "<> 00:00:03  Tallyrix stopped all operations..!\r\n" +
                  kRule + " \r\n")
        << "error " << c.number;
  }
}

// The log is opened by bare name at each append, so changing directory between the two calls sends
// the second entry to the other directory's file.
TEST_F(ProcessLogTest, EntriesAreAppendedInTheCurrentDirectory) {
  h.files.addFile("/BBS/TALLYRIX.LOG", "earlier entry\r\n");
  h.files.addFile("/RA/TALLYRIX.LOG", "cut short");
  log.appendSuccess("Compact", true);
  h.files.changeDir("\\RA");
  log.appendFailure(ErrorClass::FileMissing, "53");

  const std::string& home = h.files.contents("/BBS/TALLYRIX.LOG");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the entry, with its elapsed time, is left to the table tests.
  EXPECT_EQ(home.rfind("earlier entry\r\n<> 23:58:01  Tallyrix", 0), 0u) << home;
  const std::string& ra = h.files.contents("/RA/TALLYRIX.LOG");
  // A last line without its line end keeps to itself.
  EXPECT_EQ(ra.rfind("cut short\r\n<> 23:58:01  Tallyrix", 0), 0u) << ra;
  // Both appends must have closed their file.
  EXPECT_EQ(h.files.openCount(), 0u);
}

TEST_F(ProcessLogTest, WriteFailureIsRaised) {
  h.files.failWrite("/BBS/TALLYRIX.LOG", errnum::DiskFull);
  try {
    log.appendSuccess("Compact", true);
    // Without this line the test would pass when nothing is thrown, since the check on the number
    // sits in the handler.
    ADD_FAILURE() << "no failure raised";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, errnum::DiskFull);
  }
}

}  // namespace
}  // namespace tallyrix
