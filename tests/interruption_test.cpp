// SIGINT and SIGTERM during a run, and a log taken away while the run goes
// on. A stopped run changes no byte of a log, writes nothing more to
// TALLYRIX.LOG or TALLYRIX.ERR, leaves the terminal as it found it and ends
// with 128 + the signal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/posix_files.h"
#include "base/console.h"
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
class RiggedFiles : public Files {
 public:
  enum class When { Before, After };
  // `op` is "read", "replace", "append", "next", "write", "close"; `name` the
  // file's name as the run gives it.
  using Hook = std::function<void(const std::string& op, const std::string& name, When when)>;

  explicit RiggedFiles(Hook hook) : hook_(std::move(hook)) {}

  FileId openRead(std::string_view name) override {
    return opened(name, "read", [&] { return real_.openRead(name); });
  }
  FileId openReplace(std::string_view name) override {
    return opened(name, "replace", [&] { return real_.openReplace(name); });
  }
  FileId openAppend(std::string_view name) override {
    return opened(name, "append", [&] { return real_.openAppend(name); });
  }
  bool nextLine(FileId file, std::string_view& line) override {
    hook_("next", names_[file], When::Before);
    return real_.nextLine(file, line);
  }
  void write(FileId file, std::string_view bytes) override {
    hook_("write", names_[file], When::Before);
    real_.write(file, bytes);
    hook_("write", names_[file], When::After);
  }
  bool lacksFinalLineEnd(FileId file) override { return real_.lacksFinalLineEnd(file); }
  void close(FileId file) override {
    const std::string name = names_[file];
    real_.close(file);
    hook_("close", name, When::After);
  }
  void closeAll() override { real_.closeAll(); }
  void changeDir(std::string_view dir) override { real_.changeDir(dir); }

 private:
  FileId opened(std::string_view name, const std::string& op, const std::function<FileId()>& open) {
    hook_(op, std::string(name), When::Before);
    const FileId id = open();
    names_[id] = std::string(name);
    hook_(op, std::string(name), When::After);
    return id;
  }

  PosixFiles real_;
  Hook hook_;
  std::map<FileId, std::string> names_;
};

// Runs the program's driver in a child process started in BBS, with the
// program's own interrupt handling, over the real files with `hook`.
int runRigged(DiskInstallation& inst, const RiggedFiles::Hook& hook) {
  return inst.runInChild([&hook] {
    installInterruptHandling();
    RiggedFiles files(hook);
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
      {"scan of the activity log", "next", "RA.LOG", RiggedFiles::When::Before, SIGINT, Report::None},
      {"before the activity log's stamp", "append", "RA.LOG", RiggedFiles::When::After, SIGTERM,
       Report::None},
      {"scan of the FrontDoor log", "next", "FD.LOG", RiggedFiles::When::Before, SIGTERM,
       Report::None},
      {"before the FrontDoor log's stamp", "append", "FD.LOG", RiggedFiles::When::After, SIGINT,
       Report::None},
      // The report is written beside its name and renamed over it when
      // whole, so a run stopped while writing it leaves no report at all.
      {"report", "replace", "STATS.RPT", RiggedFiles::When::After, SIGINT, Report::None},
      {"ANSI copy", "next", "STATS.RPT", RiggedFiles::When::Before, SIGTERM, Report::Whole},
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
    EXPECT_EQ(fs::exists(inst.fd() / "TALLYRIX.ERR") &&
                  readFile(inst.fd() / "TALLYRIX.ERR").size() > 0,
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

// The program itself, stopped by a signal while it scans a log too long to
// be read before the signal comes. The child is frozen once it holds the log
// open, so the signal lands in the scan whatever the machine's speed.
class ScanInProgress {
 public:
  ScanInProgress(DiskInstallation& inst, int outputFd) {
    inst.before = testing::snapshot(inst.root());
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      if (in < 0 || ::chdir(inst.bbs().c_str()) != 0) ::_exit(99);
      ::dup2(in, STDIN_FILENO);
      ::dup2(outputFd, STDOUT_FILENO);
      ::dup2(outputFd, STDERR_FILENO);
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
      ::execl(TALLYRIX_BINARY, TALLYRIX_BINARY, static_cast<char*>(nullptr));
      ::_exit(98);
    }
  }

  // Freezes the child once it holds `log` open and returns true, or returns
  // false (the child running on) when it ended first.
  bool freezeWhileOpen(const fs::path& log) {
    for (;;) {
      int waitStatus = 0;
      if (holds(log)) {
        ::kill(pid_, SIGSTOP);
        ::waitpid(pid_, &waitStatus, WUNTRACED);
        if (WIFSTOPPED(waitStatus) && holds(log)) return true;
        if (WIFSTOPPED(waitStatus)) ::kill(pid_, SIGCONT);
        else return ended(waitStatus);
      }
      if (::waitpid(pid_, &waitStatus, WNOHANG) == pid_) return ended(waitStatus);
    }
  }

  // Sends `signal` to the frozen child, lets it go on and waits for its
  // end. Returns its exit status; a child that the signal killed instead of
  // stopping in order gives -1.
  int signalAndWait(int signal) {
    ::kill(pid_, signal);
    ::kill(pid_, SIGCONT);
    int waitStatus = 0;
    ::waitpid(pid_, &waitStatus, 0);
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  }

  int finalStatus() const { return status_; }

 private:
  bool holds(const fs::path& log) const {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      std::error_code ignored;
      if (fs::read_symlink(fd.path(), ignored) == log) return true;
    }
    return false;
  }
  bool ended(int waitStatus) {
    status_ = testing::statusOf(waitStatus);
    return false;
  }

  pid_t pid_ = -1;
  int status_ = -1;
};

std::string longLog(const std::string& first, const std::string& line, std::size_t bytes) {
  std::string log = first;
  log.reserve(bytes + line.size());
  while (log.size() < bytes) log += line;
  return log;
}

TEST(Interruptions, TheProgramStoppedDuringAScanEndsWithTheSignalsStatus) {
  struct Case {
    const char* name;
    int signal;
    bool frontDoor;
  } cases[] = {
      {"SIGINT in the activity log", SIGINT, false},
      {"SIGTERM in the FrontDoor log", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool caught = false;
    for (std::size_t size = 64 << 20; !caught && size <= (512u << 20); size *= 2) {
      DiskInstallation inst;
      if (c.frontDoor) {
        writeFile(inst.fdLog(), longLog("", "= 01:51:35  CONNECT 9600/ARQ\r\n", size));
      } else {
        writeFile(inst.raLog(), longLog("> 00:19:10  RemoteAccess v2.02 system log created.\r\n",
                                        "> 00:34:49  Lost carrier\r\n", size));
      }
      const fs::path output = inst.root() / "output.txt";
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(out, 0);
      ScanInProgress run(inst, out);
      ::close(out);
      if (!run.freezeWhileOpen(c.frontDoor ? inst.fdLog() : inst.raLog())) {
        ASSERT_EQ(run.finalStatus(), 0) << readFile(output);
        continue;  // the scan was over before it could be caught; try a longer log
      }
      caught = true;
      inst.status = run.signalAndWait(c.signal);
      // Off a terminal the final screen is printed when the run ends in order.
      EXPECT_NE(readFile(output).find("Tallyrix  v1.9c\xc3\x9f"), std::string::npos);
      fs::remove(output);
      inst.before.erase(output.string());
      EXPECT_EQ(inst.status, 128 + c.signal);
      EXPECT_EQ(testing::errorFilesUnder(inst.root()), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(inst.reports() / "STATS.RPT"));
      EXPECT_EQ(inst.brokenInvariants({}), "");
      // The log being read, and all after it, are as they were; one read
      // before it has its stamp, as the invariants allow.
      const testing::FileTree after = testing::snapshot(inst.root());
      EXPECT_TRUE(after.at(inst.fdLog().string()) == inst.before.at(inst.fdLog().string()));
      if (!c.frontDoor) {
        EXPECT_TRUE(after.at(inst.raLog().string()) == inst.before.at(inst.raLog().string()));
      }
    }
    EXPECT_TRUE(caught) << "no scan lasted long enough to be stopped";
  }
}

TEST(Interruptions, TheTerminalIsRestoredWhenASignalStopsTheProgram) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);

  bool caught = false;
  std::string drawn;
  for (std::size_t size = 64 << 20; !caught && size <= (512u << 20); size *= 2) {
    DiskInstallation inst;
    writeFile(inst.raLog(), longLog("> 00:19:10  RemoteAccess v2.02 system log created.\r\n",
                                    "> 00:34:49  Lost carrier\r\n", size));
    ScanInProgress run(inst, slave);
    // What the program draws is read as it comes, so that it never waits
    // for the terminal.
    const bool frozen = run.freezeWhileOpen(inst.raLog());
    if (!frozen) continue;
    caught = true;
    inst.status = run.signalAndWait(SIGINT);
    EXPECT_EQ(inst.status, 130);
    EXPECT_EQ(inst.brokenInvariants({}), "");
  }
  ::close(slave);
  char buffer[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) break;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    drawn.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(master);
  ASSERT_TRUE(caught) << "no scan lasted long enough to be stopped";
  // The cursor hidden for the screen is shown again, the colours reset,
  // and the cursor left where the screen's cursor stood.
  const std::size_t hidden = drawn.rfind("\x1b[?25l");
  const std::size_t shown = drawn.rfind("\x1b[0m\x1b[?25h\x1b[");
  ASSERT_NE(hidden, std::string::npos);
  ASSERT_NE(shown, std::string::npos);
  EXPECT_GT(shown, hidden);
  EXPECT_TRUE(drawn.ends_with("H")) << drawn.substr(drawn.size() > 80 ? drawn.size() - 80 : 0);
}

}  // namespace
}  // namespace tallyrix
