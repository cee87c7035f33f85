// Runs of the built program against installations that something is wrong
// with: logs that are no files, directories that are files, a disk that
// fills up, a write-protected disk, control files and logs of odd bytes.
// Every case checks the error number, where the error files landed, the log
// entry, the exit status and the promises every run keeps.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/append_file.h"
#include "platform/line_reader.h"
#include "platform/posix_files.h"
#include "support/disk_installation.h"
#include "support/host_powers.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::asNobody;
using testing::DiskInstallation;
using testing::readFile;
using testing::RunExpectations;
using testing::TmpfsMount;
using testing::writeFile;

void expectFailure(DiskInstallation& inst, int number, const fs::path& errorDir,
                   RunExpectations expected = {}) {
  EXPECT_EQ(inst.status, 1) << inst.errors;
  EXPECT_NE(inst.output.find(testing::errorScreenNumberLine(number)), std::string::npos)
      << inst.output;
  std::vector<std::string> errorFiles{(errorDir / "TALLYRIX.ERR").string()};
  if (!expected.processLogUnwritable) {
    errorFiles.push_back((errorDir / "TALLYRIX.LOG").string());
    const std::string log = readFile(errorDir / "TALLYRIX.LOG");
    EXPECT_NE(log.find(testing::failureClassLine(number)), std::string::npos) << log;
  }
  EXPECT_EQ(testing::errorFilesUnder(inst.root()), errorFiles);
  EXPECT_EQ(inst.brokenInvariants(expected), "");
}

void expectSuccess(DiskInstallation& inst, RunExpectations expected = {}) {
  EXPECT_EQ(inst.status, 0) << inst.output << inst.errors;
  EXPECT_EQ(testing::errorFilesUnder(inst.root()),
            std::vector<std::string>{(inst.bbs() / "TALLYRIX.LOG").string()});
  EXPECT_TRUE(fs::exists(inst.reports() / "STATS.RPT"));
  EXPECT_EQ(inst.brokenInvariants(expected), "");
}

struct FailureCase {
  const char* name;
  std::function<void(DiskInstallation&)> arrange;
  int number;
  std::function<fs::path(const DiskInstallation&)> errorDir;
};

void runFailureCases(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    c.arrange(inst);
    inst.runProgram();
    expectFailure(inst, c.number, c.errorDir(inst));
  }
}

TEST(Faults, ALogThatIsNoFileOrADirectoryThatIsAFile) {
  runFailureCases({
      {"activity log is a directory",
       [](DiskInstallation& i) {
         fs::remove(i.raLog());
         fs::create_directory(i.raLog());
       },
       75, [](const DiskInstallation& i) { return i.ra(); }},
      {"activity log is a FIFO",
       [](DiskInstallation& i) {
         fs::remove(i.raLog());
         ASSERT_EQ(::mkfifo(i.raLog().c_str(), 0644), 0);
       },
       75, [](const DiskInstallation& i) { return i.ra(); }},
      {"FrontDoor log is a FIFO",
       [](DiskInstallation& i) {
         fs::remove(i.fdLog());
         ASSERT_EQ(::mkfifo(i.fdLog().c_str(), 0644), 0);
       },
       75, [](const DiskInstallation& i) { return i.fd(); }},
      {"activity log directory is a file",
       [](DiskInstallation& i) {
         writeFile(i.bbs() / "RAFILE", "x");
         i.control[2] = i.dosName(i.bbs() / "RAFILE");
         i.writeControlFile();
       },
       76, [](const DiskInstallation& i) { return i.bbs(); }},
      {"report directory is a file",
       [](DiskInstallation& i) {
         writeFile(i.bbs() / "REPFILE", "x");
         i.control[5] = i.dosName(i.bbs() / "REPFILE");
         i.writeControlFile();
       },
       76, [](const DiskInstallation& i) { return i.fd(); }},
      {"home directory is a file",
       [](DiskInstallation& i) {
         writeFile(i.bbs() / "HOMEFILE", "x");
         i.control[4] = i.dosName(i.bbs() / "HOMEFILE");
         i.writeControlFile();
       },
       76, [](const DiskInstallation& i) { return i.reports(); }},
  });
}

TEST(Faults, AnUnreadableLog) {
  DiskInstallation inst;
  ASSERT_EQ(::chmod(inst.raLog().c_str(), 0), 0);
  if (::geteuid() == 0) {
    // Permission bits refuse root nothing: the program runs as nobody, in an
    // installation that nobody may change.
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "running as root without setpriv: an unreadable file cannot be made";
    }
    for (const auto& entry : fs::recursive_directory_iterator(inst.root())) {
      if (entry.path() != inst.raLog()) ::chmod(entry.path().c_str(), 0777);
    }
    ::chmod(inst.root().c_str(), 0777);
    inst.runInChild([] {
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
              TALLYRIX_BINARY, static_cast<char*>(nullptr));
      return 98;
    });
    if (inst.status == 98 || inst.errors.find("setpriv") != std::string::npos) {
      GTEST_SKIP() << "setpriv cannot drop to nobody here: " << inst.errors;
    }
  } else {
    inst.runProgram();
  }
  expectFailure(inst, 75, inst.ra());
}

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

std::string controlBytes(const DiskInstallation& inst) {
  return readFile(inst.bbs() / "TALLYRIX.CTL");
}

TEST(Faults, ControlFilesOfOddBytes) {
  const std::string longText(100000, 'L');
  runFailureCases({
      {"NUL in the activity log's name",
       [](DiskInstallation& i) {
         i.control[3] = std::string("RA\0.LOG", 7);
         i.writeControlFile();
       },
       64, [](const DiskInstallation& i) { return i.bbs(); }},
      {"0x1A before line 10",
       [](DiskInstallation& i) {
         std::string bytes = controlBytes(i);
         std::size_t at = 0;
         for (int line = 0; line < 6; ++line) at = bytes.find('\n', at) + 1;
         writeFile(i.bbs() / "TALLYRIX.CTL", bytes.substr(0, at) + "\x1a" + bytes.substr(at));
       },
       62, [](const DiskInstallation& i) { return i.bbs(); }},
      {"a directory line of 100,000 characters",
       [&longText](DiskInstallation& i) {
         i.control[2] = "C:\\" + longText;
         i.writeControlFile();
       },
       64, [](const DiskInstallation& i) { return i.bbs(); }},
      {"CR-only line ends make one line",
       [](DiskInstallation& i) {
         std::string bytes;
         for (const std::string& line : i.control) bytes += line + "\r";
         writeFile(i.bbs() / "TALLYRIX.CTL", bytes);
       },
       62, [](const DiskInstallation& i) { return i.bbs(); }},
  });

  struct SuccessCase {
    const char* name;
    std::string systemName;
  } successes[] = {
      {"NUL bytes in the system name", std::string("Mill\0brook\0", 11)},
      {"a system name of 100,000 characters", longText},
  };
  for (const SuccessCase& c : successes) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    inst.control[0] = c.systemName;
    inst.writeControlFile();
    inst.runProgram();
    expectSuccess(inst);
    // A line past the kept length is its head and its last bytes.
    std::string shown = c.systemName;
    if (shown.size() > LineReader::kKeptLength) {
      shown = shown.substr(0, LineReader::kKeptHead) +
              shown.substr(shown.size() - LineReader::kKeptTail);
    }
    EXPECT_NE(readFile(inst.reports() / "STATS.RPT").find(shown + " activity as of: "),
              std::string::npos);
  }
}

std::string garbage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  return bytes;
}

std::string everyByteAt(std::size_t column, const std::string& before, const std::string& after) {
  std::string lines;
  for (int b = 0; b < 256; ++b) {
    std::string line = before.substr(0, column - 1);
    line.resize(column - 1, ' ');
    line += static_cast<char>(b);
    lines += line + after + "\r\n";
  }
  return lines;
}

TEST(Faults, LogsOfOddBytes) {
  const std::string compactStart = "> 00:19:10  RemoteAccess v2.02 system log created.\r\n";
  const std::string expandedStart =
      "> 01-Jun 00:19:10 RA01 RemoteAccess v2.02 system log created.\r\n";
  struct Case {
    const char* name;
    std::string raLog;
    std::string fdLog;
  } cases[] = {
      {"a single activity-log line of 100 MB",
       "> 00:19:10  RemoteAccess " + std::string(100 << 20, 'x') + "\r\n", "x"},
      {"a single FrontDoor line of 100 MB", compactStart, std::string(100 << 20, '+')},
      {"binary garbage", compactStart + garbage(1 << 20, 1), garbage(1 << 20, 2)},
      {"NUL bytes",
       compactStart + std::string(1000, '\0') + "\r\n> 00:34:49  Lost\0carrier\r\n\0\0\0",
       std::string("= 01:51:35  CONNECT\0 9600/ARQ\r\n\0", 33)},
      {"every byte at the Compact and FrontDoor event column",
       compactStart + everyByteAt(13, "> 00:34:49  ", "ost carrier"),
       everyByteAt(13, "+ 01:38:37  ", "ONNECT 2400/ARQ")},
      {"every byte at the Expanded event column",
       expandedStart + everyByteAt(24, "> 01-Jun 00:34:49 RA03 ", "ost carrier"),
       everyByteAt(12, "", " at end")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    writeFile(inst.raLog(), c.raLog);
    writeFile(inst.fdLog(), c.fdLog);
    inst.runProgram();
    expectSuccess(inst);
  }
}

// An installation that nobody may walk through, with `dir` writable by all.
void shareDirectory(DiskInstallation& inst, const fs::path& dir, mode_t mode) {
  ASSERT_EQ(::chmod(inst.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
}

// Another user's link in a directory that everyone may write to is not
// followed, whatever file the run meant to write there; nor is the run
// written into a file of someone else's there, or one with another name.
// The file the link points at keeps its bytes.
TEST(Faults, LinksAndFilesPlantedInSharedDirectoriesAreRefused) {
  struct Case {
    const char* name;
    fs::path (*dir)(const DiskInstallation&);
    const char* file;
    mode_t mode;
    enum { NobodysLink, NobodysFile, HardLink } plant;
    fs::path (*errorDir)(const DiskInstallation&);
    bool processLogUnwritable;
  } cases[] = {
      {"report in a sticky world-writable directory",
       [](const DiskInstallation& i) { return i.reports(); }, "STATS.RPT", 01777, Case::NobodysLink,
       [](const DiskInstallation& i) { return i.reports(); }, false},
      {"ANSI copy in a world-writable directory",
       [](const DiskInstallation& i) { return i.reports(); }, "STATS.ANS", 0777, Case::NobodysLink,
       [](const DiskInstallation& i) { return i.reports(); }, false},
      {"TALLYRIX.LOG in a world-writable home", [](const DiskInstallation& i) { return i.bbs(); },
       "TALLYRIX.LOG", 0777, Case::NobodysLink, [](const DiskInstallation& i) { return i.bbs(); },
       true},
      {"FD.LOG in a world-writable mailer directory",
       [](const DiskInstallation& i) { return i.fd(); }, "FD.LOG", 0777, Case::NobodysLink,
       [](const DiskInstallation& i) { return i.fd(); }, false},
      {"a report of nobody's", [](const DiskInstallation& i) { return i.reports(); }, "STATS.RPT",
       01777, Case::NobodysFile, [](const DiskInstallation& i) { return i.reports(); }, false},
      {"a report with a second name", [](const DiskInstallation& i) { return i.reports(); },
       "STATS.RPT", 01777, Case::HardLink, [](const DiskInstallation& i) { return i.reports(); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    shareDirectory(inst, c.dir(inst), c.mode);
    const fs::path target = c.dir(inst) / c.file;
    const fs::path victim = inst.root() / "victim";
    // A file the run must not write: for a log, one that reads as a log.
    const std::string precious =
        std::string(c.file) == "FD.LOG" ? readFile(inst.fdLog()) : "root's own\n";
    writeFile(victim, precious);
    fs::remove(target);
    if (c.plant == Case::NobodysLink) {
      if (!asNobody("ln -s " + victim.string() + " " + target.string())) {
        GTEST_SKIP() << "no second user can be had here (root and setpriv are needed)";
      }
    } else if (c.plant == Case::NobodysFile) {
      if (!asNobody("touch " + target.string())) GTEST_SKIP() << "no second user can be had here";
    } else {
      fs::create_hard_link(victim, target);
    }
    const std::string targetBefore = c.plant == Case::NobodysLink ? "" : readFile(target);
    inst.runProgram();
    RunExpectations expected;
    expected.processLogUnwritable = c.processLogUnwritable;
    expectFailure(inst, 75, c.errorDir(inst), expected);
    EXPECT_EQ(readFile(victim), precious);
    if (c.plant == Case::NobodysFile) {
      EXPECT_EQ(readFile(target), targetBefore);
    }
    if (c.processLogUnwritable) {
      EXPECT_NE(inst.errors.find("TALLYRIX.LOG could not be written (error 75)"), std::string::npos)
          << inst.errors;
    }
  }
}

// TALLYRIX.ERR planted in a world-writable home: the error report goes
// nowhere, standard error says so, and the failure entry is still written.
TEST(Faults, ALinkPlantedAsTheErrorReportIsRefused) {
  DiskInstallation inst;
  writeFile(inst.raLog(), "no line of this log is recognised\r\n");
  shareDirectory(inst, inst.bbs(), 0777);
  const fs::path victim = inst.root() / "victim";
  writeFile(victim, "root's own\n");
  if (!asNobody("ln -s " + victim.string() + " " + (inst.bbs() / "TALLYRIX.ERR").string())) {
    GTEST_SKIP() << "no second user can be had here (root and setpriv are needed)";
  }
  inst.runProgram();
  EXPECT_EQ(inst.status, 1);
  EXPECT_EQ(readFile(victim), "root's own\n");
  EXPECT_NE(inst.errors.find("TALLYRIX.ERR could not be written (error 75)"), std::string::npos)
      << inst.errors;
  EXPECT_NE(readFile(inst.bbs() / "TALLYRIX.LOG").find(testing::failureClassLine(62)),
            std::string::npos);
}

// A link that the directory's owner (here root itself) put there is the
// operator's own set-up and is followed as before.
TEST(Faults, ALinkOfTheDirectorysOwnerInASharedDirectoryIsFollowed) {
  DiskInstallation inst;
  shareDirectory(inst, inst.reports(), 01777);
  fs::create_directory(inst.root() / "elsewhere");
  writeFile(inst.root() / "elsewhere" / "stats.txt", "old report\r\n");
  fs::create_symlink(inst.root() / "elsewhere" / "stats.txt", inst.reports() / "STATS.RPT");
  inst.runProgram();
  RunExpectations expected;
  expected.replaced.insert("STATS.TXT");
  expectSuccess(inst, expected);
  EXPECT_NE(
      readFile(inst.root() / "elsewhere" / "stats.txt").find("Millbrook Board activity as of: "),
      std::string::npos);
}

// root's stats.rpt and another user's STATS.RPt: neither is chosen.
TEST(Faults, NamesThatMatchOnlyByCaseAreNotChosenAmong) {
  DiskInstallation inst;
  shareDirectory(inst, inst.reports(), 01777);
  writeFile(inst.reports() / "stats.rpt", "root's report\r\n");
  const fs::path victim = inst.root() / "victim";
  writeFile(victim, "root's own\n");
  if (!asNobody("ln -s " + victim.string() + " " + (inst.reports() / "STATS.RPt").string())) {
    GTEST_SKIP() << "no second user can be had here (root and setpriv are needed)";
  }
  inst.runProgram();
  expectFailure(inst, 75, inst.reports());
  EXPECT_EQ(readFile(victim), "root's own\n");
  EXPECT_EQ(readFile(inst.reports() / "stats.rpt"), "root's report\r\n");
}

// In a shared directory no device but /dev/null is written to, not even
// through a link of the directory's owner.
TEST(Faults, TheAnsiCopyIsNotWrittenToATerminalInASharedDirectory) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  const int slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slaveFd, 0);
  DiskInstallation inst;
  shareDirectory(inst, inst.reports(), 01777);
  fs::create_symlink(slave, inst.reports() / "STATS.ANS");
  inst.runProgram();
  expectFailure(inst, 75, inst.reports());
  pollfd p{master, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the terminal was written to";
  ::close(slaveFd);
  ::close(master);

  SCOPED_TRACE("/dev/null");
  DiskInstallation quiet;
  shareDirectory(quiet, quiet.reports(), 01777);
  fs::create_symlink("/dev/null", quiet.reports() / "STATS.ANS");
  quiet.runProgram();
  expectSuccess(quiet);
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

// `tallyrix | true`: the final screen goes nowhere, and the status is what
// the run says.
TEST(Faults, AReaderThatGoesAwayChangesNoStatus) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failed run" : "successful run");
    DiskInstallation inst;
    if (fail) fs::remove(inst.raLog());
    inst.runInChild([] {
      int ends[2];
      if (::pipe(ends) != 0) return 99;
      ::close(ends[0]);
      ::dup2(ends[1], STDOUT_FILENO);
      ::close(ends[1]);
      std::signal(SIGPIPE, SIG_DFL);
      ::execl(TALLYRIX_BINARY, TALLYRIX_BINARY, static_cast<char*>(nullptr));
      return 98;
    });
    if (fail) {
      EXPECT_EQ(inst.status, 1);
      EXPECT_EQ(inst.brokenInvariants({}), "");
    } else {
      EXPECT_EQ(inst.status, 0);
      EXPECT_EQ(inst.brokenInvariants({}), "");
    }
  }
}

// A log or a control file of a gigabyte without a line end costs no more
// memory than any other: one line keeps its head and its last bytes.
TEST(Faults, ALineOfAGigabyteDoesNotTakeAGigabyteOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  const long limitKb = 160 * 1024;  // the sanitizers' own shadow memory
#else
  const long limitKb = 16 * 1024;
#endif
  const off_t gigabyte = off_t{1} << 30;
  {
    SCOPED_TRACE("activity log");
    DiskInstallation inst;
    const std::string start = "> 00:19:10  RemoteAccess v2.02 system log created.\r\n";
    writeFile(inst.raLog(), start);
    ASSERT_EQ(::truncate(inst.raLog().c_str(), static_cast<off_t>(start.size()) + gigabyte), 0);
    inst.takeSnapshots = false;
    inst.runProgram();
    EXPECT_EQ(inst.status, 0) << inst.errors;
    EXPECT_LT(inst.peakKilobytes, limitKb);
    EXPECT_TRUE(fs::exists(inst.reports() / "STATS.RPT"));
  }
  {
    SCOPED_TRACE("control file");
    DiskInstallation inst;
    writeFile(inst.bbs() / "TALLYRIX.CTL", "Millbrook Board ");
    ASSERT_EQ(::truncate((inst.bbs() / "TALLYRIX.CTL").c_str(), gigabyte), 0);
    inst.takeSnapshots = false;
    inst.runProgram();
    EXPECT_EQ(inst.status, 1) << inst.errors;
    EXPECT_NE(inst.output.find(testing::errorScreenNumberLine(62)), std::string::npos);
    EXPECT_LT(inst.peakKilobytes, limitKb);
  }
}

// A process that may map too little memory for a second thread's stack
// reads its large logs on its own thread, with the same result.
TEST(Faults, ALargeLogIsReadAsAnyOtherWhenNoThreadCanBeStarted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers map more than the limit for their own use";
#else
  const auto results = [](bool limited) {
    DiskInstallation inst;
    // The short logs repeated past the size from which logs are read ahead.
    for (const fs::path& log : {inst.raLog(), inst.fdLog()}) {
      const std::string once = readFile(log);
      std::string many;
      while (many.size() < PosixFiles::kReadAheadFrom + 4096) many += once;
      writeFile(log, many);
    }
    inst.takeSnapshots = false;
    inst.runInChild([limited] {
      if (limited) {
        const rlimit addressSpace{12 << 20, 12 << 20};
        if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) return 97;
      }
      ::execl(TALLYRIX_BINARY, TALLYRIX_BINARY, static_cast<char*>(nullptr));
      return 98;
    });
    EXPECT_EQ(inst.status, 0) << inst.errors;
    return readFile(inst.reports() / "STATS.RPT") + readFile(inst.reports() / "STATS.ANS");
  };
  const std::string threaded = results(false);
  EXPECT_NE(threaded.find("Lost Carrier"), std::string::npos);
  EXPECT_EQ(results(true), threaded);
#endif
}

// A run that finds the installation in use by another waits a little, then
// leaves everything to it: nothing shown, nothing written, status 75.
TEST(Faults, ASecondRunAtTheSameTimeDoesNothing) {
  DiskInstallation inst;
  const int control = ::open(inst.bbs().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(control, 0);
  ASSERT_EQ(::flock(control, LOCK_EX), 0);
  inst.runProgram();
  ::close(control);
  EXPECT_EQ(inst.status, 75);
  EXPECT_NE(inst.errors.find("another run is using this installation"), std::string::npos)
      << inst.errors;
  EXPECT_EQ(inst.output, "");
  EXPECT_TRUE(testing::snapshot(inst.root()) == inst.before);

  SCOPED_TRACE("once the first run is over");
  inst.runProgram();
  expectSuccess(inst);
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
