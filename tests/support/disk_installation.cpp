/*
 * Builds a small board installation on the real disk, runs the program or a test's own function in
 * a forked child, and keeps what the run left behind for the test to examine. The constructor
 * writes a usable installation; a test may then edit `control` and write the control file again
 * before it runs anything. Each run refills the status, the captured output and the peak memory,
 * and brokenInvariants() compares the tree with the snapshot taken before the run, so it has to
 * come after one.
 */
#include "support/disk_installation.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace tallyrix::testing {

namespace fs = std::filesystem;

namespace {
const std::string kCompactLog =
    "> 00:19:10  RemoteAccess v2.02 system log created.\r\n"
    "\r\n"
    "----------  Tue 01 Jun 93, RA 2.02 line #2\r\n"
    "> 00:19:17  Michael White on-line at 12000 BPS\r\n"
    "> 00:34:49  Lost carrier\r\n";
const std::string kFrontDoorLog =
    "----------  Tue 01 Jun 93, FD 2.02\r\n"
    "+ 01:50:09  Begin, FrontDoor 2.02 (Mailer)\r\n"
    "= 01:51:35  CONNECT 9600/ARQ\r\n"
    "  01:51:36  sType: EMSI\r\n";
}  // namespace

DiskInstallation::DiskInstallation() {
  fs::create_directories(reports());
  writeFile(raLog(), kCompactLog);
  writeFile(fdLog(), kFrontDoorLog);
  // The order is that of the control file's lines, and tests rely on it: control[7], for one, is
  // the name of the ANSI copy.
  control = {"Millbrook Board",  "2:280/428", dosName(ra()), "RA.LOG",      dosName(bbs()),
             dosName(reports()), "STATS.RPT", "STATS.ANS",   dosName(fd()), "FD.LOG"};
  writeControlFile();
}

// For example, /tmp/x/BBS/RA becomes C:\tmp\x\BBS\RA.
std::string DiskInstallation::dosName(const fs::path& dir) const {
  std::string name = "C:" + dir.string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

void DiskInstallation::writeControlFile() {
  std::string bytes;
  for (const std::string& line : control) bytes += line + "\r\n";
  writeFile(bbs() / "TALLYRIX.CTL", bytes);
}

int DiskInstallation::runInChild(const std::function<int()>& body) {
  // Taken before the two capture files exist; they are removed again before the return, so neither
  // shows up as a change made by the run.
  if (takeSnapshots) before = snapshot(root());
  const fs::path out = root() / "stdout.txt";
  const fs::path err = root() / "stderr.txt";
  // Text still buffered here would be copied into the child by fork and could be written a second
  // time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 99 marks a child that could not be set up, apart from the 98 of a failed exec.
    if (in < 0 || o < 0 || e < 0 || ::chdir(bbs().c_str()) != 0) ::_exit(99);
    ::dup2(in, STDIN_FILENO);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    // As a program started from a terminal: a caller that ignores the
    // signals (a background job) must not decide what the tests see.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGTSTP, SIGTTOU})
      std::signal(signal, SIG_DFL);
    ::_exit(body());
  }
  int waitStatus = 0;
  struct rusage usage {};
  ::wait4(child, &waitStatus, 0, &usage);
  status = statusOf(waitStatus);
  peakKilobytes = usage.ru_maxrss;
  output = readFile(out);
  errors = readFile(err);
  fs::remove(out);
  fs::remove(err);
  return status;
}

int DiskInstallation::runProgram() {
  return runInChild([] {
    ::execl(TALLYRIX_BINARY, TALLYRIX_BINARY, static_cast<char*>(nullptr));
    // Reached only when execl fails, since a successful one does not return.
    return 98;
  });
}

std::string DiskInstallation::brokenInvariants(RunExpectations expected) const {
  expected.status = status;
  // Logs named by the caller replace this default pair rather than add to it.
  if (expected.logs.empty()) expected.logs = {raLog().string(), fdLog().string()};
  return checkRunInvariants(before, snapshot(root()), expected);
}

int statusOf(int waitStatus) {
  // An exit with 3 gives 3; a child killed by SIGKILL, signal 9, gives 137.
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

std::string errorScreenNumberLine(int errorNumber) {
  const std::string n = std::to_string(errorNumber);
  switch (errorNumber) {
    case 52:
    case 53:
    case 55:
    case 64:
    case 75:
    case 76:
      return "ErrorNumber " + n;
    default:
      return "Tallyrix has encountered Error #" + n;
  }
}

// The line ends with CR LF so that a search for error 6 does not match the entry of error 61.
// Errors 52 and 53 share a line, as do 75 and 76, so a match cannot tell those apart.
std::string failureClassLine(int errorNumber) {
  switch (errorNumber) {
    case 52:
    case 53:
      return "  Tallyrix can't find one or more of the required files \r\n";
    case 55:
      return "  Tallyrix tried to open a file that was already open \r\n";
    case 64:
      return "  Tallyrix trying to open a file with illegal filename \r\n";
    case 75:
    case 76:
      return "  Tallyrix can't find a Path as setup in TALLYRIX.CTL \r\n";
    default:
      return "  Tallyrix reported Error #" + std::to_string(errorNumber) + "\r\n";
  }
}

std::vector<std::string> errorFilesUnder(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& [path, bytes] : snapshot(root)) {
    const std::string name = fs::path(path).filename().string();
    if (name == "TALLYRIX.LOG" || name == "TALLYRIX.ERR") found.push_back(path);
  }
  return found;
}

}  // namespace tallyrix::testing
