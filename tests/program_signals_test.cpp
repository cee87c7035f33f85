// The built program under the signals an operator or a job-control shell
// sends it: in the middle of a scan, on a terminal whose output is held
// back, and on the error screen's pause. A run stopped in its work leaves
// the log it was reading as it was, writes no error files and ends with
// 128 + the signal; a hang-up or a quit on the pause ends the wait like a
// key. Either way the terminal is left as it was found.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/disk_installation.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::DiskInstallation;
using testing::readFile;
using testing::writeFile;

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
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGTSTP, SIGTTOU})
        std::signal(signal, SIG_DFL);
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
        if (WIFSTOPPED(waitStatus))
          ::kill(pid_, SIGCONT);
        else
          return ended(waitStatus);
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
      {"SIGHUP in the activity log", SIGHUP, false},
      {"SIGQUIT in the FrontDoor log", SIGQUIT, true},
      {"SIGXCPU in the activity log", SIGXCPU, false},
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
  for (const int signal : {SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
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
      inst.status = run.signalAndWait(signal);
      EXPECT_EQ(inst.status, 128 + signal);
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
}

// A pseudo-terminal pair for the program's screen.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slavePath = ::ptsname(master);
    slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  bool ok() const { return master >= 0 && slave >= 0; }
  // Everything the program has drawn so far, without waiting.
  std::string drain() {
    std::string got;
    char buffer[65536];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  int master = -1;
  int slave = -1;
  std::string slavePath;
};

// The system call a process is blocked in (its number), or -1.
long blockedIn(pid_t pid) {
  const std::string text = readFile("/proc/" + std::to_string(pid) + "/syscall");
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  return std::stol(text);
}

// Waits for the child's end for up to `seconds` (a bound that keeps a hang
// from hanging the suite, not a measurement); true when it ended.
bool endsWithin(pid_t pid, int seconds, int& waitStatus) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (::waitpid(pid, &waitStatus, WNOHANG) == pid) return true;
    ::usleep(10000);
  }
  return false;
}

// Output stopped with XOFF: every write to the terminal blocks. The signals
// an operator would send still end the run at once, with the first one's
// status, and nothing more is written.
TEST(Interruptions, ATerminalThatNobodyReadsDoesNotKeepTheRunFromEnding) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  termios raw{};
  ::tcgetattr(pty.slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(pty.slave, TCSANOW, &raw);
  ASSERT_EQ(::tcflow(pty.slave, TCOOFF), 0);
  DiskInstallation inst;
  inst.before = testing::snapshot(inst.root());
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::chdir(inst.bbs().c_str()) != 0) ::_exit(99);
    ::dup2(in, STDIN_FILENO);
    ::dup2(pty.slave, STDOUT_FILENO);
    ::dup2(pty.slave, STDERR_FILENO);
    for (int signal : {SIGINT, SIGTERM}) std::signal(signal, SIG_DFL);
    ::execl(TALLYRIX_BINARY, TALLYRIX_BINARY, static_cast<char*>(nullptr));
    ::_exit(98);
  }
  // Until the program hangs in a write to the stopped terminal.
  for (int i = 0; i < 1000 && blockedIn(child) != SYS_write; ++i) ::usleep(10000);
  EXPECT_EQ(blockedIn(child), SYS_write);
  int waitStatus = 0;
  bool ended = false;
  int sent = 0;
  for (const int signal : {SIGTERM, SIGTERM, SIGINT, SIGINT, SIGINT}) {
    ::kill(child, signal);
    ++sent;
    if ((ended = endsWithin(child, 5, waitStatus))) break;
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &waitStatus, 0);
  }
  ::tcflow(pty.slave, TCOON);
  pty.drain();
  ASSERT_TRUE(ended) << "the run did not end on SIGTERM, SIGTERM and SIGINT three times";
  EXPECT_EQ(sent, 1);
  inst.status = testing::statusOf(waitStatus);
  EXPECT_EQ(inst.status, 128 + SIGTERM);
  EXPECT_EQ(inst.brokenInvariants({}), "");
}

// What happened to a run on the error screen's pause, told by the little
// job-control shell below.
struct PauseOutcome {
  bool reachedPause = false;
  bool waitModeSet = false;     // echo and line editing off while it waited
  bool restoredOnStop = false;  // echo and line editing back while it was stopped
  bool stoppedAgain = false;    // stopped by itself (SIGTTOU) once continued
  bool waitModeAgain = false;   // continued in the foreground: wait mode set again
  bool redrawn = false;         // ... and the whole screen drawn again
  bool restoredAtEnd = false;   // echo and line editing back after the run
  bool cursorShown = false;
  int status = -1;
};

enum class AtThePause { Hangup, Quit, StopThenBackground, StopThenForeground };

bool cooked(int tty) {
  termios mode{};
  return ::tcgetattr(tty, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

// Runs a failing installation's program as the foreground job of a session
// of its own on a pseudo-terminal, as a shell with job control would, and
// does `what` while it waits on its error screen.
PauseOutcome runToThePause(DiskInstallation& inst, AtThePause what) {
  Pty pty;
  PauseOutcome outcome;
  if (!pty.ok()) return outcome;
  int report[2];
  if (::pipe(report) != 0) return outcome;
  inst.before = testing::snapshot(inst.root());
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::close(report[0]);
    ::setsid();
    const int tty = ::open(pty.slavePath.c_str(), O_RDWR);
    if (tty < 0) ::_exit(90);
    std::signal(SIGTTOU, SIG_IGN);
    const pid_t program = ::fork();
    if (program == 0) {
      ::setpgid(0, 0);
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN})
        std::signal(signal, SIG_DFL);
      if (::chdir(inst.bbs().c_str()) != 0) ::_exit(99);
      ::dup2(tty, STDIN_FILENO);
      ::dup2(tty, STDOUT_FILENO);
      ::dup2(tty, STDERR_FILENO);
      ::execl(TALLYRIX_BINARY, TALLYRIX_BINARY, static_cast<char*>(nullptr));
      ::_exit(98);
    }
    ::setpgid(program, program);
    ::tcsetpgrp(tty, program);
    PauseOutcome o;
    std::string drawn;
    auto waitForPause = [&] {
      for (int i = 0; i < 1000; ++i) {
        drawn += pty.drain();
        const long call = blockedIn(program);
        if (call == SYS_poll || call == SYS_ppoll) return true;
        ::usleep(10000);
      }
      return false;
    };
    o.reachedPause = waitForPause();
    o.waitModeSet = !cooked(tty);
    int waitStatus = 0;
    if (what == AtThePause::Hangup || what == AtThePause::Quit) {
      ::kill(program, what == AtThePause::Hangup ? SIGHUP : SIGQUIT);
    } else {
      ::kill(-program, SIGTSTP);
      ::waitpid(program, &waitStatus, WUNTRACED);
      o.restoredOnStop = WIFSTOPPED(waitStatus) && cooked(tty);
      pty.drain();
      drawn.clear();
      if (what == AtThePause::StopThenBackground) ::tcsetpgrp(tty, ::getpgrp());
      ::kill(-program, SIGCONT);
      if (what == AtThePause::StopThenForeground) {
        o.waitModeAgain = waitForPause() && !cooked(tty);
        for (int i = 0; i < 50; ++i, ::usleep(10000)) drawn += pty.drain();
        o.redrawn = drawn.find("\x1b[2J") != std::string::npos;
        [[maybe_unused]] const ssize_t n = ::write(pty.master, "x", 1);
      }
    }
    std::string tail;
    for (int i = 0; i < 2000; ++i) {
      tail += pty.drain();
      const pid_t got = ::waitpid(program, &waitStatus, WNOHANG | WUNTRACED);
      if (got == program && WIFSTOPPED(waitStatus)) {
        o.stoppedAgain = true;
        ::kill(program, SIGKILL);
        ::waitpid(program, &waitStatus, 0);
        break;
      }
      if (got == program) break;
      ::usleep(10000);
    }
    tail += pty.drain();
    o.status = testing::statusOf(waitStatus);
    o.restoredAtEnd = cooked(tty);
    o.cursorShown = tail.find("\x1b[?25h") != std::string::npos;
    [[maybe_unused]] const ssize_t n = ::write(report[1], &o, sizeof o);
    ::_exit(0);
  }
  ::close(report[1]);
  if (::read(report[0], &outcome, sizeof outcome) != sizeof outcome) outcome = {};
  ::close(report[0]);
  ::waitpid(shell, nullptr, 0);
  inst.status = outcome.status;
  return outcome;
}

// A hang-up or a quit on the error screen ends the wait like a key; the
// run had written its error files, so the status stays 1, and the terminal
// gets its echo, its line editing and its cursor back.
TEST(Interruptions, AHangupOrQuitDuringTheErrorPauseRestoresTheTerminal) {
  for (const AtThePause what : {AtThePause::Hangup, AtThePause::Quit}) {
    SCOPED_TRACE(what == AtThePause::Hangup ? "SIGHUP" : "SIGQUIT");
    DiskInstallation inst;
    fs::remove(inst.raLog());
    const PauseOutcome o = runToThePause(inst, what);
    ASSERT_TRUE(o.reachedPause);
    EXPECT_TRUE(o.waitModeSet);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.restoredAtEnd);
    EXPECT_TRUE(o.cursorShown);
    EXPECT_EQ(inst.brokenInvariants({}), "");
  }
}

// Ctrl-Z on the error screen gives the shell its terminal back as it was;
// after bg the run finishes in the background without stopping itself, and
// after fg it waits for a key again with the whole screen redrawn.
TEST(Interruptions, CtrlZDuringTheErrorPauseAndBgOrFg) {
  for (const AtThePause what : {AtThePause::StopThenBackground, AtThePause::StopThenForeground}) {
    SCOPED_TRACE(what == AtThePause::StopThenBackground ? "bg" : "fg");
    DiskInstallation inst;
    fs::remove(inst.raLog());
    const PauseOutcome o = runToThePause(inst, what);
    ASSERT_TRUE(o.reachedPause);
    EXPECT_TRUE(o.restoredOnStop);
    EXPECT_FALSE(o.stoppedAgain);
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.restoredAtEnd);
    if (what == AtThePause::StopThenForeground) {
      EXPECT_TRUE(o.waitModeAgain);
      EXPECT_TRUE(o.redrawn);
    }
    EXPECT_EQ(inst.brokenInvariants({}), "");
  }
}

}  // namespace
}  // namespace tallyrix
