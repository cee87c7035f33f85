#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/memory_files.h"

namespace tallyrix::testing {

// Every regular file of an installation, by path. Links are not followed,
// so a link to a device (/dev/full) is left out.
using FileTree = std::map<std::string, std::string>;

FileTree snapshot(const std::filesystem::path& root);
FileTree snapshot(const MemoryFiles& files);

struct RunExpectations {
  // The logs the run reads, as paths of the snapshots.
  std::vector<std::string> logs;
  int status = 0;
  // False for --help, --version and refused arguments: no run took place.
  bool ran = true;
  // TALLYRIX.LOG could not take any entry (a full disk under it).
  bool processLogUnwritable = false;
  // Logs taken away from outside while the run went on.
  std::set<std::string> vanished;
  // The names (in any case) of the files a run replaces; every other file
  // that is no log and no error file must keep its bytes, and the run must
  // leave no file of its own behind.
  std::set<std::string> replaced = {"STATS.RPT", "STATS.ANS"};
};

// What a run promises whatever happened to it: each log is its old bytes
// followed by at most one stamp line (with CR LF before it where the log
// lacked a final line end); TALLYRIX.LOG and TALLYRIX.ERR only grew, by
// whole entries and reports; a run that ended by itself added one log entry
// (or a success entry and then a failure entry) and one error report per
// failure entry, a stopped run (status above 128) no log entry, and what did
// not run (help, version, refused arguments) nothing; the status is 0 exactly when the
// run's last entry is a success entry; no other file changed or went away,
// and no hidden file (a replacement in the making) was left behind. Returns one line for each
// broken promise, or nothing.
std::string checkRunInvariants(const FileTree& before, const FileTree& after,
                               const RunExpectations& expected);

}  // namespace tallyrix::testing
