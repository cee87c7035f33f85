#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/invariants.h"
#include "support/temp_dir.h"

namespace tallyrix::testing {

// A board's installation in a scratch directory, with absolute DOS names in
// its control file:
//   BBS/            start and home directory, TALLYRIX.CTL
//   BBS/RA/RA.LOG   a short Compact log
//   BBS/FD/FD.LOG   a short FrontDoor log
//   BBS/REPORTS/    STATS.RPT and STATS.ANS
class DiskInstallation {
 public:
  DiskInstallation();

  std::filesystem::path root() const { return tmp_.path(); }
  std::filesystem::path bbs() const { return tmp_ / "BBS"; }
  std::filesystem::path ra() const { return bbs() / "RA"; }
  std::filesystem::path fd() const { return bbs() / "FD"; }
  std::filesystem::path reports() const { return bbs() / "REPORTS"; }
  std::filesystem::path raLog() const { return ra() / "RA.LOG"; }
  std::filesystem::path fdLog() const { return fd() / "FD.LOG"; }

  // The DOS name of a directory under the scratch directory: C:\...\BBS\RA.
  std::string dosName(const std::filesystem::path& dir) const;

  // The ten control lines, to change before writeControlFile().
  std::vector<std::string> control;
  void writeControlFile();

  // Runs the built program in BBS without a terminal, its output kept in
  // `output` and `errors`. Returns the exit status.
  int runProgram();
  // Runs `body` in a child process started in BBS and returns its exit
  // status; for tests that drive the run in-process over real files.
  int runInChild(const std::function<int()>& body);

  // The invariants of every run, checked between the snapshot taken by the
  // last run call and now.
  std::string brokenInvariants(RunExpectations expected) const;

  FileTree before;
  // Off for logs too large to hold in a test: `before` is then left alone,
  // and the child does not start with a copy of them in its memory.
  bool takeSnapshots = true;
  int status = -1;
  // The peak resident memory of the last child, in KB.
  long peakKilobytes = 0;
  std::string output;
  std::string errors;

 private:
  TempDir tmp_;
};

// The exit status of a child after waitpid: its exit code, or 128 + the
// signal that ended it.
int statusOf(int waitStatus);

// The text the error screen shows for `errorNumber`, as in the final screen
// printed off a terminal.
std::string errorScreenNumberLine(int errorNumber);

// The class line of the failure entry for `errorNumber`.
std::string failureClassLine(int errorNumber);

// Every TALLYRIX.LOG and TALLYRIX.ERR under `root`, as paths.
std::vector<std::string> errorFilesUnder(const std::filesystem::path& root);

}  // namespace tallyrix::testing
