// Runs of the built program against installations that something is wrong
// with: logs that are no files, directories that are files, a disk that
// fills up, a write-protected disk, control files and logs of odd bytes.
// Every case checks the error number, where the error files landed, the log
// entry, the exit status and the promises every run keeps.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/line_reader.h"
#include "support/disk_installation.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::DiskInstallation;
using testing::readFile;
using testing::RunExpectations;
using testing::writeFile;

// A tmpfs mounted over a directory for one test, where this machine lets
// the test mount one.
class TmpfsMount {
 public:
  TmpfsMount(const fs::path& dir, const std::string& options) : dir_(dir) {
    ok_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TmpfsMount() {
    if (ok_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool ok() const { return ok_; }
  bool remountReadOnly() {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path dir_;
  bool ok_ = false;
};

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
      EXPECT_NE(inst.errors.find("TALLYRIX.LOG could not be written (error 61)"),
                std::string::npos)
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
    while (std::fwrite(filler.data(), 1, filler.size(), f) == filler.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  const std::string before = readFile(inst.raLog());
  inst.runProgram();
  expectFailure(inst, 61, inst.bbs());
  EXPECT_EQ(readFile(inst.raLog()), before);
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

std::string controlBytes(const DiskInstallation& inst) { return readFile(inst.bbs() / "TALLYRIX.CTL"); }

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
      shown = shown.substr(0, LineReader::kKeptHead) + shown.substr(shown.size() - LineReader::kKeptTail);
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
  const std::string expandedStart = "> 01-Jun 00:19:10 RA01 RemoteAccess v2.02 system log created.\r\n";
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

}  // namespace
}  // namespace tallyrix
