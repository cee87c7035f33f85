// Runs of the built program whose writing goes wrong: a disk that fills up,
// a write-protected disk, a file-size limit, no room for a second copy of
// the report. What a failed write leaves is checked as for any failure; a
// partial append is taken back only while it is the file's end, and the
// report's readers never see it half written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/append_file.h"
#include "support/disk_installation.h"
#include "support/fault_runs.h"
#include "support/host_powers.h"
#include "support/invariants.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::DiskInstallation;
using testing::expectFailure;
using testing::expectSuccess;
using testing::readFile;
using testing::RunExpectations;
using testing::TmpfsMount;
using testing::writeFile;

TEST(Faults, TheDiskFillsUpWhileWriting) {
  struct Case {
    const char* name;
    fs::path (*full)(const DiskInstallation&);
    bool processLogUnwritable;
  } cases[] = {
      {"report", [](const DiskInstallation& i) { return i.reports() / "STATS.RPT"; }, false},
      {"ANSI copy", [](const DiskInstallation& i) { return i.reports() / "STATS.ANS"; }, false},
      {"TALLYRIX.LOG", [](const DiskInstallation& i) { return i.bbs() / "TALLYRIX.LOG"; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    fs::create_symlink("/dev/full", c.full(inst));
    inst.runProgram();
    RunExpectations expected;
    expected.processLogUnwritable = c.processLogUnwritable;
    expectFailure(inst, 61, inst.bbs(), expected);
    if (c.processLogUnwritable) {
      EXPECT_NE(inst.errors.find("TALLYRIX.LOG could not be written (error 61)"), std::string::npos)
          << inst.errors;
    }
  }
}

TEST(Faults, TheDiskFillsUpWhileAStampLineIsWritten) {
  DiskInstallation inst;
  const std::string log = readFile(inst.raLog());
  fs::remove(inst.raLog());
  TmpfsMount disk(inst.ra(), "size=64k");
  if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here, so no disk can be filled";
  // The log's last block has room for 10 more bytes: the stamp line starts
  // to fit and then does not.
  writeFile(inst.raLog(), log + std::string(4096 - 10 - log.size(), ' ') + "\r\n");
  {
    std::string filler(4096, 'f');
    std::FILE* f = std::fopen((inst.ra() / "FILLER").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    while (std::fwrite(filler.data(), 1, filler.size(), f) == filler.size() &&
           std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  const std::string before = readFile(inst.raLog());
  inst.runProgram();
  expectFailure(inst, 61, inst.bbs());
  EXPECT_EQ(readFile(inst.raLog()), before);
  // The message names the log as the control file gives it and where it is.
  EXPECT_NE(inst.errors.find("RA.LOG"), std::string::npos) << inst.errors;
  EXPECT_NE(inst.errors.find(inst.raLog().string()), std::string::npos) << inst.errors;
}

TEST(Faults, AWriteProtectedReportDirectoryOrLog) {
  {
    SCOPED_TRACE("report directory");
    DiskInstallation inst;
    TmpfsMount disk(inst.reports(), "ro,size=64k");
    if (!disk.ok()) GTEST_SKIP() << "no read-only tmpfs can be mounted here";
    inst.runProgram();
    expectFailure(inst, 70, inst.bbs());
  }
  {
    SCOPED_TRACE("activity log");
    DiskInstallation inst;
    const std::string log = readFile(inst.raLog());
    fs::remove(inst.raLog());
    TmpfsMount disk(inst.ra(), "size=64k");
    ASSERT_TRUE(disk.ok());
    writeFile(inst.raLog(), log);
    ASSERT_TRUE(disk.remountReadOnly());
    inst.runProgram();
    expectFailure(inst, 70, inst.bbs());
    EXPECT_EQ(readFile(inst.raLog()), log);
  }
}

// The file-size limit a cron job may run under: a write past it is a full
// disk (61), with its error files and its take-back, not death by SIGXFSZ.
TEST(Faults, AFileSizeLimitIsAFullDisk) {
  struct Case {
    const char* name;
    bool bigLog;  // the limit lies just above the activity log's size
  } cases[] = {{"the stamp line does not fit", true}, {"the report does not fit", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    std::string log = readFile(inst.raLog());
    if (c.bigLog) {
      while (log.size() < 20000) log += "> 00:34:49  Lost carrier\r\n";
      writeFile(inst.raLog(), log);
    }
    const rlim_t limit = c.bigLog ? log.size() + 10 : 4096;
    inst.runInChild([limit] {
      std::signal(SIGXFSZ, SIG_DFL);
      const struct rlimit fsize { limit, limit };
      ::setrlimit(RLIMIT_FSIZE, &fsize);
      ::execl(TALLYRIX_BINARY, TALLYRIX_BINARY, static_cast<char*>(nullptr));
      return 98;
    });
    expectFailure(inst, 61, inst.bbs());
    if (c.bigLog) {
      EXPECT_EQ(readFile(inst.raLog()), log);
      EXPECT_NE(inst.errors.find(inst.raLog().string()), std::string::npos) << inst.errors;
    }
    EXPECT_FALSE(fs::exists(inst.reports() / "STATS.RPT"));
  }
}

// A partial append is taken back only while the file still ends with it:
// what another writer (the BBS) appended after it stays.
TEST(Faults, APartialAppendIsTakenBackOnlyWhileNobodyWroteAfterIt) {
  testing::TempDir tmp;
  const fs::path log = tmp / "RA.LOG";
  struct Case {
    const char* name;
    std::string otherWriter;  // appended after the partial write
    std::string after;
    bool takenBack;
  } cases[] = {
      {"alone", "", "line one\r\n", true},
      {"the BBS wrote after it", "> 10:17:49  Lost carrier\r\n",
       "line one\r\n> 10:17:48  Tal> 10:17:49  Lost carrier\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(log, "line one\r\n");
    const int ours = ::open(log.c_str(), O_WRONLY | O_APPEND);
    const int bbs = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(ours, 0);
    ASSERT_GE(bbs, 0);
    const std::string half = "> 10:17:48  Tal";
    ASSERT_EQ(::write(ours, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    if (!c.otherWriter.empty()) {
      ASSERT_EQ(::write(bbs, c.otherWriter.data(), c.otherWriter.size()),
                static_cast<ssize_t>(c.otherWriter.size()));
    }
    EXPECT_EQ(takeBackPartialAppend(ours, half.size()), c.takenBack);
    ::close(ours);
    ::close(bbs);
    EXPECT_EQ(readFile(log), c.after);
  }
}

// On a disk with no room for two copies of the report, the run fails with
// a full disk and the old report stays whole: writing over it in place
// would lose it to the same full disk.
TEST(Faults, TheOldReportStaysWholeWhenThereIsNoRoomForTwo) {
  DiskInstallation inst;
  TmpfsMount disk(inst.reports(), "size=12k");
  if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here, so no disk can be filled";
  inst.control[7] = ";";
  inst.writeControlFile();
  const std::string old(7000, 'o');
  writeFile(inst.reports() / "STATS.RPT", old);
  inst.runProgram();
  expectFailure(inst, 61, inst.bbs());
  EXPECT_EQ(readFile(inst.reports() / "STATS.RPT"), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(inst.reports()), fs::directory_iterator()), 1);
}

// The report and its copy are written beside their names and renamed over
// them: a reader that has the old report open goes on reading the old one,
// never an empty or half one, and the new one keeps the old one's mode.
TEST(Faults, TheReportIsReplacedWholeForItsReaders) {
  DiskInstallation inst;
  for (const char* name : {"STATS.RPT", "STATS.ANS"}) {
    writeFile(inst.reports() / name, std::string("the old ") + name + "\r\n");
    ASSERT_EQ(::chmod((inst.reports() / name).c_str(), 0640), 0);
  }
  const int reader = ::open((inst.reports() / "STATS.RPT").c_str(), O_RDONLY);
  const int ansiReader = ::open((inst.reports() / "STATS.ANS").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_GE(ansiReader, 0);
  inst.runProgram();
  expectSuccess(inst);
  char old[64] = {};
  EXPECT_EQ(std::string(old, static_cast<std::size_t>(
                                 std::max<ssize_t>(0, ::pread(reader, old, sizeof old, 0)))),
            "the old STATS.RPT\r\n");
  EXPECT_EQ(std::string(old, static_cast<std::size_t>(
                                 std::max<ssize_t>(0, ::pread(ansiReader, old, sizeof old, 0)))),
            "the old STATS.ANS\r\n");
  ::close(reader);
  ::close(ansiReader);
  EXPECT_NE(readFile(inst.reports() / "STATS.RPT").find("Millbrook Board activity as of: "),
            std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat((inst.reports() / "STATS.RPT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace tallyrix
