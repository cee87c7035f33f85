// Runs of the built program against installations that something is wrong
// with: logs that are no files, directories that are files, an unreadable
// log, control files and logs of odd bytes or of a gigabyte, too little
// memory for a second thread, links and files planted in shared
// directories, a second run at the same time, a reader that goes away.
// Most cases check the error number, where the error files landed, the log
// entry, the exit status and the promises every run keeps.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/line_reader.h"
#include "platform/posix_files.h"
#include "support/disk_installation.h"
#include "support/fault_runs.h"
#include "support/host_powers.h"
#include "support/invariants.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::asNobody;
using testing::DiskInstallation;
using testing::expectFailure;
using testing::expectSuccess;
using testing::readFile;
using testing::RunExpectations;
using testing::writeFile;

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

}  // namespace
}  // namespace tallyrix
