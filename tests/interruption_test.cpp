// SIGINT and SIGTERM at chosen file operations of a run, and a log taken
// away or rotated while the run goes on. A run stopped before its success
// entry writes nothing more to TALLYRIX.LOG or TALLYRIX.ERR, leaves no
// half-written report and ends with 128 + the signal.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/files_wrapper.h"
#include "platform/interrupt.h"
#include "platform/posix_files.h"
#include "run/run_driver.h"
#include "support/disk_installation.h"
#include "support/fakes.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::DiskInstallation;
using testing::readFile;
using testing::RunExpectations;
using testing::writeFile;

// The real file layer with a hook run before or after chosen operations.
class RiggedFiles : public FilesWrapper {
 public:
  enum class When { Before, After };
  // `op` is "read", "replace", "append", "next", "write", "close"; `name` the
  // file's name as the run gives it.
  using Hook = std::function<void(const std::string& op, const std::string& name, When when)>;

  RiggedFiles(Files& real, Hook hook) : FilesWrapper(real), hook_(std::move(hook)) {}

  FileId openRead(std::string_view name) override {
    return opened(name, "read", [&] { return FilesWrapper::openRead(name); });
  }
  FileId openReplace(std::string_view name) override {
    return opened(name, "replace", [&] { return FilesWrapper::openReplace(name); });
  }
  FileId openAppend(std::string_view name) override {
    return opened(name, "append", [&] { return FilesWrapper::openAppend(name); });
  }
  // Every log is read in its turn and line by line, so that the hook sees
  // each line of each log.
  AsideRead openReadAside(std::string_view) override { return {}; }
  std::span<const std::string_view> nextBatch(FileId file,
                                              std::span<std::string_view> room) override {
    return room.first(nextLines(file, room));
  }
  std::size_t nextLines(FileId file, std::span<std::string_view> lines) override {
    return Files::nextLines(file, lines);
  }
  bool nextLine(FileId file, std::string_view& line) override {
    hook_("next", names_[file], When::Before);
    return FilesWrapper::nextLine(file, line);
  }
  void write(FileId file, std::string_view bytes) override {
    hook_("write", names_[file], When::Before);
    FilesWrapper::write(file, bytes);
    hook_("write", names_[file], When::After);
  }
  void close(FileId file) override {
    const std::string name = names_[file];
    FilesWrapper::close(file);
    hook_("close", name, When::After);
  }

 private:
  FileId opened(std::string_view name, const std::string& op, const std::function<FileId()>& open) {
    hook_(op, std::string(name), When::Before);
    const FileId id = open();
    names_[id] = std::string(name);
    hook_(op, std::string(name), When::After);
    return id;
  }

  Hook hook_;
  std::map<FileId, std::string> names_;
};

// Runs the program's driver in a child process started in BBS, with the
// program's own interrupt handling, over the real files with `hook`.
int runRigged(DiskInstallation& inst, const RiggedFiles::Hook& hook) {
  return inst.runInChild([&hook] {
    installInterruptHandling();
    PosixFiles real;
    RiggedFiles files(real, hook);
    SystemClock clock;
    testing::RecordingTerminal terminal;
    Console console(terminal);
    const int status = RunDriver(files, clock, console).run();
    // The screen is finished whichever way the run ended.
    return terminal.finishes == 1 ? status : 97;
  });
}

TEST(Interruptions, ALogThatVanishesBetweenTheStyleDetectionAndTheScan) {
  DiskInstallation inst;
  const fs::path log = inst.raLog();
  int closes = 0;
  runRigged(inst, [&](const std::string& op, const std::string& name, RiggedFiles::When) {
    if (op == "close" && name == "RA.LOG" && ++closes == 1) fs::remove(log);
  });
  EXPECT_EQ(inst.status, 1) << inst.errors;
  EXPECT_EQ(testing::errorFilesUnder(inst.root()),
            (std::vector<std::string>{(inst.ra() / "TALLYRIX.ERR").string(),
                                      (inst.ra() / "TALLYRIX.LOG").string()}));
  EXPECT_NE(readFile(inst.ra() / "TALLYRIX.LOG").find(testing::failureClassLine(53)),
            std::string::npos);
  EXPECT_FALSE(fs::exists(log));
  RunExpectations expected;
  expected.vanished = {log.string()};
  EXPECT_EQ(inst.brokenInvariants(expected), "");
}

TEST(Interruptions, ASignalStopsTheRunAtItsNextFileOperation) {
  enum class Report { None, Empty, Whole };
  struct Case {
    const char* name;
    std::string op;
    std::string file;
    RiggedFiles::When when;
    int signal;
    Report report;  // what the run had made of the report when the signal came
  } cases[] = {
      {"scan of the activity log", "next", "RA.LOG", RiggedFiles::When::Before, SIGINT,
       Report::None},
      {"before the activity log's stamp", "append", "RA.LOG", RiggedFiles::When::After, SIGTERM,
       Report::None},
      {"scan of the FrontDoor log", "next", "FD.LOG", RiggedFiles::When::Before, SIGTERM,
       Report::None},
      {"before the FrontDoor log's stamp", "append", "FD.LOG", RiggedFiles::When::After, SIGINT,
       Report::None},
      // The report is written beside its name and renamed over it when
      // whole, so a run stopped while writing it leaves no report at all.
      {"report", "replace", "STATS.RPT", RiggedFiles::When::After, SIGINT, Report::None},
      {"ANSI copy", "replace", "STATS.ANS", RiggedFiles::When::After, SIGTERM, Report::Whole},
      {"before the success entry", "append", "TALLYRIX.LOG", RiggedFiles::When::After, SIGINT,
       Report::Whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    bool sent = false;
    runRigged(inst, [&](const std::string& op, const std::string& name, RiggedFiles::When when) {
      if (!sent && op == c.op && name == c.file && when == c.when) {
        sent = true;
        ::raise(c.signal);
      }
    });
    EXPECT_EQ(inst.status, 128 + c.signal) << inst.errors;
    // TALLYRIX.LOG may have been opened, but nothing was written to it.
    for (const std::string& errorFile : testing::errorFilesUnder(inst.root())) {
      EXPECT_EQ(readFile(errorFile), "") << errorFile;
    }
    const fs::path report = inst.reports() / "STATS.RPT";
    EXPECT_EQ(fs::exists(report), c.report != Report::None);
    if (c.report != Report::None) {
      EXPECT_EQ(readFile(report).empty(), c.report == Report::Empty);
    }
    for (const auto& entry : fs::directory_iterator(inst.reports())) {
      const fs::path name = entry.path().filename();
      EXPECT_TRUE(name == "STATS.RPT" || name == "STATS.ANS") << "left behind: " << entry.path();
    }
    EXPECT_EQ(inst.brokenInvariants({}), "");
  }
}

TEST(Interruptions, ASignalDuringTheErrorHandlingWritesNothingMore) {
  struct Case {
    const char* name;
    std::string file;
    bool errorReportWritten;
  } cases[] = {
      {"before TALLYRIX.ERR", "TALLYRIX.ERR", false},
      {"before the failure entry", "TALLYRIX.LOG", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    inst.control[5] = inst.dosName(inst.bbs() / "NOSUCH");
    inst.writeControlFile();
    bool sent = false;
    runRigged(inst, [&](const std::string& op, const std::string& name, RiggedFiles::When when) {
      if (!sent && op == "append" && name == c.file && when == RiggedFiles::When::After) {
        sent = true;
        ::raise(SIGINT);
      }
    });
    EXPECT_EQ(inst.status, 130) << inst.errors;
    EXPECT_EQ(
        fs::exists(inst.fd() / "TALLYRIX.ERR") && readFile(inst.fd() / "TALLYRIX.ERR").size() > 0,
        c.errorReportWritten);
    EXPECT_EQ(readFile(inst.fd() / "TALLYRIX.LOG"), "");
    EXPECT_EQ(inst.brokenInvariants({}), "");
  }
}

TEST(Interruptions, ASignalAfterTheSuccessEntryLeavesASuccessfulRun) {
  DiskInstallation inst;
  bool sent = false;
  runRigged(inst, [&](const std::string& op, const std::string& name, RiggedFiles::When) {
    if (!sent && op == "close" && name == "TALLYRIX.LOG") {
      sent = true;
      ::raise(SIGTERM);
    }
  });
  EXPECT_EQ(inst.status, 0) << inst.errors;
  EXPECT_EQ(inst.brokenInvariants({}), "");
}

// Log rotation while the run goes on: the file that was read is renamed
// and a new one takes its name. The stamp belongs to the file that was
// read, and the new one was not: neither gets one, and standard error says so.
TEST(Interruptions, ALogRotatedDuringTheRunGetsNoStampInTheNewFile) {
  DiskInstallation inst;
  const std::string old = readFile(inst.raLog());
  const std::string fresh = "> 00:00:01  RemoteAccess v2.02 system log created.\r\n";
  int closes = 0;
  runRigged(inst, [&](const std::string& op, const std::string& name, RiggedFiles::When) {
    // The style detection closes the log once, the scan a second time.
    if (op == "close" && name == "RA.LOG" && ++closes == 2) {
      fs::rename(inst.raLog(), inst.ra() / "RA.LOG.1");
      writeFile(inst.raLog(), fresh);
    }
  });
  EXPECT_EQ(inst.status, 0) << inst.errors;
  EXPECT_EQ(readFile(inst.raLog()), fresh);
  EXPECT_EQ(readFile(inst.ra() / "RA.LOG.1"), old);
  EXPECT_NE(inst.errors.find("RA.LOG is no longer the file that was read"), std::string::npos)
      << inst.errors;
  RunExpectations expected;
  expected.vanished = {inst.raLog().string()};
  EXPECT_EQ(inst.brokenInvariants(expected), "");
  EXPECT_NE(readFile(inst.fdLog()).find("processed this log"), std::string::npos);
}

}  // namespace
}  // namespace tallyrix
