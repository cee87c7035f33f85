/*
 * Runs the same board through WriteFilter and through the plain files, then compares the file
 * trees, the screen marks and the exit status. runBoth does this on two Harnesses set up alike,
 * while the cases about files read aside work with PosixFiles in a temporary directory. The
 * remaining tests check textAsUtf8 on short texts and compare the exact lines that failureMessage
 * and the driver's message stream give.
 */
#include "run/write_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix_files.h"
#include "run/error_reporter.h"
#include "run/run_driver.h"
#include "support/harness.h"
#include "support/invariants.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

using testing::Harness;

constexpr const char* kControl =
    "Millbrook Board\r\n2:280/428\r\nC:\\RA\\\r\nRA.LOG\r\nC:\\TALLY\\\r\nC:\\REPORTS\\\r\n"
    "STATS.RPT\r\nSTATS.ANS\r\nC:\\FD\\\r\nFD.LOG\r\n";
constexpr const char* kRaLog =
    "----------  Thu 01 Jun 2026, RemoteAccess 2.02\r\n"
    "> 00:19:10  RemoteAccess v2.02 system log created.\r\n"
    "+ 00:20:11  Lost carrier\r\n";
constexpr const char* kFdLog = "+ 00:22:31  CONNECT 2400/ARQ\r\n";

// /REPORTS and /TALLY start empty, so a file found there after a run was written by it. The last
// step enters the directory of the control file, where the run starts.
void install(Harness& h) {
  h.files.addFile("/START/TALLYRIX.CTL", kControl);
  h.files.addFile("/RA/RA.LOG", kRaLog);
  h.files.addFile("/FD/FD.LOG", kFdLog);
  h.files.addDir("/REPORTS");
  h.files.addDir("/TALLY");
  h.files.changeDir("/START");
}

// What a run through the filter did, and what a plain run did beside it.
struct Runs {
  testing::FileTree before, plain, filtered;
  std::string plainMarks, filteredMarks;
  int plainStatus = -1, filteredStatus = -1;
  std::string report;
};

Runs runBoth(WriteFilter::Mode mode, void (*setUp)(Harness&) = install) {
  Runs r;
  Harness plain;
  setUp(plain);
  r.before = testing::snapshot(plain.files);
  r.plainStatus = RunDriver(plain.files, plain.clock, plain.console).run();
  r.plain = testing::snapshot(plain.files);
  r.plainMarks = plain.marks;

  Harness h;
  setUp(h);
  WriteFilter filter(h.files, mode);
  r.filteredStatus = RunDriver(filter, h.clock, h.console).run();
  r.filtered = testing::snapshot(h.files);
  r.filteredMarks = h.marks;
  // Asked for in lower case while the control file says STATS.RPT, which the DOS comparison in
  // replaced() matches. Under NoStamp the result is empty, since the report went to the files
  // underneath.
  r.report = filter.replaced("stats.rpt");
  // Holds for failed runs as well: no file may be left open underneath.
  EXPECT_EQ(h.files.openCount(), 0u);
  return r;
}

TEST(WriteFilter, ADryRunChangesNoFileAndKeepsTheReport) {
  const Runs r = runBoth(WriteFilter::Mode::DryRun);
  EXPECT_EQ(r.filteredStatus, 0);
  // Whole trees are compared, so a file added counts as much as one changed.
  EXPECT_EQ(r.filtered, r.before);
  EXPECT_EQ(r.report, r.plain.at("/REPORTS/STATS.RPT"));
  // The screen shows the same run.
  EXPECT_EQ(r.filteredMarks, r.plainMarks);
}

TEST(WriteFilter, NoStampLeavesTheLogsAsTheyWereAndWritesTheRest) {
  const Runs r = runBoth(WriteFilter::Mode::NoStamp);
  EXPECT_EQ(r.filteredStatus, 0);
  EXPECT_EQ(r.filtered.at("/RA/RA.LOG"), kRaLog);
  EXPECT_EQ(r.filtered.at("/FD/FD.LOG"), kFdLog);
  // Shows that a plain run does stamp this log; without it the check on RA.LOG above could pass on
  // a run that never stamps.
  EXPECT_NE(r.plain.at("/RA/RA.LOG"), kRaLog);
  for (const char* written : {"/REPORTS/STATS.RPT", "/REPORTS/STATS.ANS", "/TALLY/TALLYRIX.LOG"}) {
    EXPECT_EQ(r.filtered.at(written), r.plain.at(written)) << written;
  }
  EXPECT_EQ(r.filtered.size(), r.plain.size());
  EXPECT_EQ(r.filteredMarks, r.plainMarks);
}

TEST(WriteFilter, AFailedDryRunWritesNoErrorFiles) {
  const Runs r = runBoth(WriteFilter::Mode::DryRun, [](Harness& h) {
    install(h);
    h.files.addFile("/RA/RA.LOG", "no line of a RemoteAccess log\r\n");
  });
  EXPECT_EQ(r.plainStatus, 1);
  EXPECT_EQ(r.filteredStatus, 1);
  // The plain run proves that this failure does write an error file, which the dry run then has to
  // hold back.
  EXPECT_TRUE(r.plain.contains("/TALLY/TALLYRIX.ERR"));
  EXPECT_EQ(r.filtered, r.before);
}

TEST(WriteFilter, AnAnsiCopyNamedLikeTheReportIsStillTheSameFileOpenedTwice) {
  Harness h;
  WriteFilter filter(h.files, WriteFilter::Mode::DryRun);
  const FileId report = filter.openReplace("STATS.RPT");
  try {
    filter.openReplace("stats.rpt");
    ADD_FAILURE() << "opened twice";
  } catch (const RunError& failure) {
    EXPECT_EQ(failure.number, 55);
  }
  filter.close(report);
  // Closing erased the sink, so the same name can be opened again.
  filter.close(filter.openReplace("stats.rpt"));
}

// The mailer log on the real file system, read aside from the activity
// log's directory as a run does; the directory the tests started in is
// current again afterwards.
class ReadAside {
 public:
  ReadAside() : start_(std::filesystem::current_path()) {
    testing::writeFile(dir_ / "FD/FD.LOG", "a\r\n");
    std::filesystem::create_directories(dir_ / "RA");
  }
  // The body runs before dir_ is destroyed, so the process has left the temporary directory by
  // then.
  ~ReadAside() { std::filesystem::current_path(start_); }

  // With dir_ at /tmp/x, the sub-path RA gives C:\tmp\x\RA.
  std::string dosName(const std::string& sub) const {
    std::string name = "C:" + (dir_ / sub).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  }
  std::string fdLog() const { return testing::readFile(dir_ / "FD/FD.LOG"); }

  static void drain(LineFeed& feed) {
    std::vector<std::string_view> room(16);
    while (!feed.next(room).empty()) {
    }
  }

 private:
  std::filesystem::path start_;
  testing::TempDir dir_;
};

TEST(WriteFilter, AFileTakenAsReadIsStampedOnlyWhenTheRunStamps) {
  struct Case {
    const char* what;
    // Without a value the case uses the real files directly, which shows that the stamp does reach
    // the log when nothing filters it.
    std::optional<WriteFilter::Mode> mode;
    const char* after;
  } cases[] = {
      {"no filter", std::nullopt, "a\r\nstamp\r\n"},
      {"no stamp", WriteFilter::Mode::NoStamp, "a\r\n"},
      {"dry run", WriteFilter::Mode::DryRun, "a\r\n"},
  };
  for (const Case& c : cases) {
    ReadAside place;
    PosixFiles real;
    std::optional<WriteFilter> filter;
    if (c.mode) filter.emplace(real, *c.mode);
    Files& files = filter ? static_cast<Files&>(*filter) : real;
    files.changeDir(place.dosName("RA"));
    const AsideRead aside = files.openReadAside("..\\FD\\FD.LOG");
    ASSERT_NE(aside.feed, nullptr) << c.what;
    ReadAside::drain(*aside.feed);
    // Has to come before takeAsRead: changeDir empties readHere_, so a name noted earlier would be
    // forgotten and NoStamp would append to the real log.
    files.changeDir("..\\FD");
    EXPECT_TRUE(files.takeAsRead(aside.file, "FD.LOG")) << c.what;
    files.close(aside.file);
    const FileId stamp = files.openAppend("FD.LOG");
    files.writeLine(stamp, "stamp");
    files.close(stamp);
    EXPECT_EQ(place.fdLog(), c.after) << c.what;
  }
}

// What a dry run replaced reads back from what it wrote, which a file read
// aside cannot.
TEST(WriteFilter, ADryRunReadsWhatItReplacedOnlyTheUsualWay) {
  ReadAside place;
  PosixFiles real;
  WriteFilter filter(real, WriteFilter::Mode::DryRun);
  filter.changeDir(place.dosName("RA"));
  const FileId report = filter.openReplace("STATS.RPT");
  filter.writeLine(report, "report");
  filter.close(report);
  const AsideRead none = filter.openReadAside("stats.rpt");
  EXPECT_EQ(none.feed, nullptr);
  EXPECT_EQ(none.file, 0);

  // Opened while FD.LOG is not yet replaced, so this is a real file number and not a sink's.
  const AsideRead aside = filter.openReadAside("..\\FD\\FD.LOG");
  ASSERT_NE(aside.feed, nullptr);
  ReadAside::drain(*aside.feed);
  filter.changeDir("..\\FD");
  const FileId replaced = filter.openReplace("FD.LOG");
  filter.writeLine(replaced, "written");
  EXPECT_FALSE(filter.takeAsRead(replaced, "FD.LOG"));
  filter.close(replaced);
  // Here the number is a real one, but the name was replaced in this directory, compared without
  // regard to case.
  EXPECT_FALSE(filter.takeAsRead(aside.file, "fd.log"));
  filter.close(aside.file);
  const FileId read = filter.openRead("FD.LOG");
  EXPECT_EQ(filter.readLine(read), "written");
  filter.close(read);
  EXPECT_EQ(place.fdLog(), "a\r\n");
}

// The bytes D5 CD B8 become three box glyphs and the CR LF after them one LF. In the last text the
// CR stands before a c, so it stays, and the LF has no CR to lose.
TEST(WriteFilter, TextAsUtf8) {
  struct Case {
    const char* cp437;
    const char* utf8;
  } cases[] = {
      {"\x0c\r\n \r\n", "\x0c\n \n"},
      {"\xd5\xcd\xb8\r\n", "╒═╕\n"},
      {"v1.9c\xe1", "v1.9cß"},
      {"lone\rcr\n", "lone\rcr\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(textAsUtf8(c.cp437), c.utf8) << c.cp437;
}

TEST(FailureMessage, OneLinePerErrorClass) {
  // Fills the fields that the message is built from. In the cases below the line ends with the
  // system's text for err where reason is empty, and with the reason where err is 0; the bare
  // RunError(57) stops after the error class.
  auto failure = [](int number, int err, const char* reason, const char* action, const char* name,
                    const char* path) {
    RunError f(number, err);
    f.reason = reason;
    f.action = action;
    f.name = name;
    f.hostPath = path;
    return f;
  };
  struct Case {
    RunError failure;
    const char* line;
  } cases[] = {
      {failure(76, ENOENT, "", "entering", "C:\\RA", "/srv/bbs/c/RA"),
       "tallyrix: error 76 (path not found) entering C:\\RA (/srv/bbs/c/RA): No such file or "
       "directory\n"},
      {failure(75, EACCES, "", "entering", "C:\\RA", "/srv/bbs/c/RA"),
       "tallyrix: error 75 (access refused) entering C:\\RA (/srv/bbs/c/RA): Permission denied\n"},
      {failure(53, ENOENT, "", "opening", "RA.LOG", "/srv/bbs/c/RA/RA.LOG"),
       "tallyrix: error 53 (file missing) opening RA.LOG (/srv/bbs/c/RA/RA.LOG): No such file or "
       "directory\n"},
      {failure(52, 0, "an empty name", "opening", "", ""),
       "tallyrix: error 52 (file missing) opening \"\": an empty name\n"},
      {failure(55, 0, "already open in this run", "writing", "STATS.RPT", "/srv/REP/STATS.RPT"),
       "tallyrix: error 55 (file already open) writing STATS.RPT (/srv/REP/STATS.RPT): already "
       "open in this run\n"},
      {failure(64, 0, "a control character in the name", "opening", "RA\tLOG", "/srv/RA\tLOG"),
       "tallyrix: error 64 (bad file name) opening RA\tLOG (/srv/RA\tLOG): a control character in "
       "the name\n"},
      {failure(62, 0, "no more lines", "reading", "TALLYRIX.CTL", "/srv/TALLYRIX.CTL"),
       "tallyrix: error 62 (other error) reading TALLYRIX.CTL (/srv/TALLYRIX.CTL): no more "
       "lines\n"},
      {failure(70, EROFS, "", "appending to", "RA.LOG", "/mnt/ra/RA.LOG"),
       "tallyrix: error 70 (other error) appending to RA.LOG (/mnt/ra/RA.LOG): Read-only file "
       "system\n"},
      {RunError(57), "tallyrix: error 57 (other error)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureMessage(c.failure), c.line);
}

TEST(FailureMessage, TheDriverSaysWhyTheRunEnded) {
  Harness h;
  install(h);
  h.files.addFile("/RA/RA.LOG", "no line of a RemoteAccess log\r\n");
  std::ostringstream messages;
  RunDriver driver(h.files, h.clock, h.console);
  driver.setMessages(&messages);
  EXPECT_EQ(driver.run(), 1);
  // The warning names the log, while the error line stops after its class, as for a RunError with
  // no action or name.
  EXPECT_EQ(messages.str(),
            "tallyrix: warning: RA.LOG: no line looks like a RemoteAccess activity log\n"
            "tallyrix: error 62 (other error)\n");
}

TEST(FailureMessage, ASuccessfulRunSaysNothing) {
  Harness h;
  install(h);
  std::ostringstream messages;
  RunDriver driver(h.files, h.clock, h.console);
  driver.setMessages(&messages);
  EXPECT_EQ(driver.run(), 0);
  // Warnings go to the same stream, so this rules those out too.
  EXPECT_EQ(messages.str(), "");
}

}  // namespace
}  // namespace tallyrix
