/*
 * Runs the log scanner and the whole run driver over the example logs and control file of the
 * source tree, then checks the counters, the activity date and the bytes the logs end up with. The
 * samples are read from the real disk and added to the harness's files, so each run works on
 * copies. Two tests call the scanner directly, one for each style; the third goes through the
 * driver, where the control file decides which log is read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ra/ra_log_scanner.h"
#include "run/run_driver.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// Binary mode keeps CR LF and bytes above 0x7F as stored, which the exact comparisons below need.
// A missing sample fails the test but does not stop it: the caller goes on with an empty string.
std::string sampleFile(const std::string& path) {
  std::ifstream in(std::string(TALLYRIX_SOURCE_DIR) + "/examples/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both sample logs record the same three days of the same board, one in
// each style, so they count alike. Tallied line by line from the logs.
const std::string kSampleCounts =
    "iemsi=4 downLoads=5 upLoads=3 readingMessages=6 messagesPosted=4 messagesDeleted=3 "
    "msgBasePacked=2 msgBaseLinked=2 fileAttachMessage=2 localLogOn=3 newUserCalls=2 "
    "noFullName=1 notInUserFile=2 normalLogOffs=5 timeLimitExceeded=2 inactivityTimeOut=1 "
    "lostCarrier=3 questionnaire=1 dosShells=2 sysOpPaged=2 userFileSorted=2 userFilePacked=1 "
    "userRemoved=4 secLevelAltered=1 incorrectPw=2 exceededMaxPw=1 raModemFailure=1";

TEST(RaSampleLogs, CompactLog) {
  Harness h;
  const std::string log = sampleFile("RA/RA.LOG");
  h.files.addFile("/RA/RA.LOG", log);
  // The scanner is given a bare name, so the current directory has to be the log's own.
  h.files.changeDir("\\RA");
  StatisticsRecord record;
  RaLogScanner(h.files, h.console, h.clock).scan(kCompactStyle, "RA.LOG", record);
  EXPECT_EQ(describeCounters(record), kSampleCounts);
  EXPECT_EQ(record.activityAsOf, "Thu 03 Jun 93");
  // The old bytes must stay as they were with one line added behind them. The space after \xe1
  // ends the hex escape.
  EXPECT_EQ(h.files.contents("/RA/RA.LOG"),
            log + "> 23:15:42  Tallyrix v1.9c\xe1 processed this log\r\n");
}

TEST(RaSampleLogs, ExpandedLog) {
  Harness h;
  const std::string log = sampleFile("RA/RAEXP.LOG");
  h.files.addFile("/RA/RAEXP.LOG", log);
  h.files.changeDir("\\RA");
  StatisticsRecord record;
  RaLogScanner(h.files, h.console, h.clock).scan(kExpandedStyle, "RAEXP.LOG", record);
  EXPECT_EQ(describeCounters(record), kSampleCounts);
  EXPECT_EQ(record.activityAsOf, "");
  // In this style the added line also carries the date and a RA04 field.
  EXPECT_EQ(h.files.contents("/RA/RAEXP.LOG"),
            log + "> 03-Jun 23:15:42 RA04 Tallyrix v1.9c\xe1 processed this log\r\n");
}

// The sample control file with its fourth line naming `raLogName` and its
// ninth line saying there is no FrontDoor log.
std::string sampleControlFile(const std::string& raLogName) {
  std::string ctl = sampleFile("TALLYRIX.CTL");
  std::string out;
  std::size_t start = 0;
  for (int number = 1; start < ctl.size(); ++number) {
    // With no CR LF left, `end` is npos: substr then takes the rest, and `start` is set to the
    // size to end the loop. The last line gains a CR LF either way.
    const std::size_t end = ctl.find("\r\n", start);
    const std::string line = ctl.substr(start, end - start);
    out += number == 4 ? raLogName : number == 9 ? ";" : line;
    out += "\r\n";
    start = end == std::string::npos ? ctl.size() : end + 2;
  }
  return out;
}

TEST(RaSampleLogs, ControlFileChoosesEitherStyle) {
  struct Case {
    std::string logName;
    std::string style;
    std::string activityAsOf;  // the Expanded one is the run's date
  } cases[] = {
      {"RA.LOG", "Compact", "Thu 03 Jun 93"},
      {"RAEXP.LOG", "Expanded", "12-23-2026"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.files.addFile("/TALLYRIX.CTL", sampleControlFile(c.logName));
    h.files.addFile("/RA/RA.LOG", sampleFile("RA/RA.LOG"));
    h.files.addFile("/RA/RAEXP.LOG", sampleFile("RA/RAEXP.LOG"));
    h.files.addDir("/REPORTS");
    RunDriver driver(h.files, h.clock, h.console);
    EXPECT_EQ(driver.run(), 0) << c.logName;
    EXPECT_EQ(driver.state().raLogStyleName(), c.style) << c.logName;
    EXPECT_EQ(driver.record().activityAsOf, c.activityAsOf) << c.logName;
    for (const std::string name : {"RA.LOG", "RAEXP.LOG"}) {
      const std::string after = h.files.contents("/RA/" + name);
      const std::string before = sampleFile("RA/" + name);
      // An equivalence, not just a check for growth: the chosen log must be longer and the other
      // must not be. With the prefix check below, the other log is proved unchanged byte for byte.
      EXPECT_EQ(after.size() > before.size(), name == c.logName) << c.logName << " " << name;
      EXPECT_EQ(after.substr(0, before.size()), before) << c.logName << " " << name;
    }
  }
}

}  // namespace
}  // namespace tallyrix
