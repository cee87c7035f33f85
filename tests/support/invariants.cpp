/*
 * Compares two snapshots of an installation, taken before and after a run, and writes a line for
 * each promise the run broke. checkRunInvariants works in four passes: the logs that were read,
 * the files that are not the run's own, the growth of TALLYRIX.LOG and TALLYRIX.ERR, and last the
 * exit status against the entries found in that growth. The third pass collects the entries and
 * report counts that the fourth judges. A broken promise does not stop the check, so one result
 * can list several.
 */
#include "support/invariants.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "support/temp_dir.h"

namespace tallyrix::testing {

namespace fs = std::filesystem;

namespace {

// Closes a log entry: 76 dashes and then a line holding one space. The entry loop below cuts at
// this text and steps over its full length.
const std::string kRule = std::string(76, '-') + "\r\n \r\n";
constexpr std::string_view kStampEnd = " Tallyrix v1.9c\xe1 processed this log\r\n";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool named(const std::string& path, const std::string& name) {
  return upper(fs::path(path).filename().string()) == name;
}

// What a run appended after `before`: empty, or the CR LF that a file
// without a final line end needs first, then `added` itself.
bool splitAddition(const std::string& before, const std::string& after, std::string& added) {
  // The old bytes must be an unchanged prefix. From "abc", "abc\r\nX" gives the addition "X",
  // while "abcX" is refused because the new text would run on from the unfinished line. From
  // "abc\n", "abc\nX" gives "X".
  if (after.size() < before.size() || after.compare(0, before.size(), before) != 0) return false;
  added = after.substr(before.size());
  if (!added.empty() && !before.empty() && before.back() != '\n') {
    if (!added.starts_with("\r\n")) return false;
    added.erase(0, 2);
  }
  return true;
}

bool isStampLine(const std::string& added) {
  const bool leader = added.starts_with("> ") || added.starts_with("+ ");
  // The first CR or LF has to be the one in the closing pair, which proves there is just one line.
  // ends_with is tested before it, so the subtraction cannot wrap.
  return leader && added.ends_with(kStampEnd) && added.find_first_of("\r\n") == added.size() - 2;
}

}  // namespace

FileTree snapshot(const fs::path& root) {
  FileTree tree;
  std::error_code ec;
  // The error_code forms end the walk on an error instead of throwing out of the test.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Asked first, because is_regular_file follows a link to its target.
    if (it->is_symlink()) continue;
    if (it->is_regular_file()) tree[it->path().string()] = readFile(it->path());
  }
  return tree;
}

FileTree snapshot(const MemoryFiles& files) { return files.allFiles(); }

std::string checkRunInvariants(const FileTree& before, const FileTree& after,
                               const RunExpectations& expected) {
  std::ostringstream broken;
  // `present` tells a missing file from an empty one, as both give an empty string.
  auto bytesIn = [](const FileTree& tree, const std::string& path, bool& present) {
    auto it = tree.find(path);
    present = it != tree.end();
    return present ? it->second : std::string();
  };

  for (const std::string& log : expected.logs) {
    if (expected.vanished.count(log)) continue;
    bool hadIt = false;
    bool hasIt = false;
    const std::string old = bytesIn(before, log, hadIt);
    const std::string now = bytesIn(after, log, hasIt);
    if (hadIt != hasIt) {
      broken << log << (hadIt ? " is gone\n" : " was made by the run\n");
      continue;
    }
    std::string added;
    if (!splitAddition(old, now, added)) {
      broken << log << " lost or changed bytes it had\n";
    } else if (now != old && !isStampLine(added)) {
      broken << log << " got more than one stamp line: " << added << "\n";
    } else if (now != old && !expected.ran) {
      broken << log << " was stamped without a run\n";
    }
  }

  {
    // Paths from both sides, so that files which appeared and files which went away are both
    // visited.
    std::set<std::string> all;
    for (const auto& [path, bytes] : before) all.insert(path);
    for (const auto& [path, bytes] : after) all.insert(path);
    for (const std::string& path : all) {
      const std::string name = upper(fs::path(path).filename().string());
      // These files are judged by the other passes, or were taken away from outside.
      const bool own =
          name == "TALLYRIX.LOG" || name == "TALLYRIX.ERR" ||
          std::find(expected.logs.begin(), expected.logs.end(), path) != expected.logs.end() ||
          expected.vanished.count(path) != 0;
      if (own) continue;
      // A report may be new or changed after a run, but it must exist afterwards. Without a run it
      // is held to its old bytes like other files.
      if (expected.ran && expected.replaced.count(name) != 0 && after.count(path) != 0) continue;
      bool hadIt = false;
      bool hasIt = false;
      const std::string old = bytesIn(before, path, hadIt);
      const std::string now = bytesIn(after, path, hasIt);
      if (!hadIt) {
        // What the tests themselves write beside a run (its captured output)
        // is not hidden; a run's own files in the making are.
        if (fs::path(path).filename().string().starts_with('.')) {
          broken << path << " was left behind by the run\n";
        }
      } else if (!hasIt) {
        broken << path << " went away\n";
      } else if (old != now) {
        broken << path << " is no file of the run's, yet it changed\n";
      }
    }
  }

  struct Entry {
    std::string file;
    bool success;
  };
  std::vector<Entry> entries;
  int errorReports = 0;
  std::set<std::string> paths;
  for (const auto& [path, bytes] : before) paths.insert(path);
  for (const auto& [path, bytes] : after) paths.insert(path);
  for (const std::string& path : paths) {
    const bool processLog = named(path, "TALLYRIX.LOG");
    const bool errorFile = named(path, "TALLYRIX.ERR");
    if (!processLog && !errorFile) continue;
    bool hadIt = false;
    bool hasIt = false;
    const std::string old = bytesIn(before, path, hadIt);
    const std::string now = bytesIn(after, path, hasIt);
    std::string added;
    // A file that is new in `after` counts as grown from nothing, so its whole content is the
    // addition.
    if ((hadIt && !hasIt) || !splitAddition(old, now, added)) {
      broken << path << " did not only grow\n";
      continue;
    }
    if (added.empty()) continue;
    // A write cut short leaves no closing rule at the end. Such a file is reported here and its
    // pieces are not counted as entries.
    if (!added.ends_with(kRule) && !added.ends_with(std::string(62, '-') + " \r\n \r\n") &&
        !added.ends_with(std::string(62, '-') + "\r\n \r\n")) {
      broken << path << " ends in a piece of an entry: " << added << "\n";
      continue;
    }
    if (errorFile) {
      // Reports are counted by their heading, since their number is all that the status checks
      // need.
      for (std::size_t at = added.find("  **  Tallyrix "); at != std::string::npos;
           at = added.find("  **  Tallyrix ", at + 1)) {
        ++errorReports;
      }
      continue;
    }
    for (std::size_t start = 0; start < added.size();) {
      const std::size_t end = added.find(kRule, start);
      const std::string entry = added.substr(start, end - start);
      const bool success =
          entry.find("\r\n<> --------  Sucessful operation...!\r\n") != std::string::npos;
      const bool failure =
          entry.find("  Tallyrix stopped all operations..!\r\n") != std::string::npos;
      // Equal flags mean that the entry has neither mark or has both.
      if (success == failure || !entry.starts_with("<> ")) {
        broken << path << " holds an entry that is neither success nor failure: " << entry << "\n";
      }
      entries.push_back({path, success});
      start = end + kRule.size();
    }
  }

  const int failures = static_cast<int>(
      std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.success; }));
  const int status = expected.status;
  if (!expected.ran) {
    if (!entries.empty() || errorReports != 0) broken << "no run, yet the error files grew\n";
  } else if (status > 128) {
    if (!entries.empty()) broken << "a stopped run wrote " << entries.size() << " log entries\n";
    if (errorReports > 1) broken << "a stopped run wrote " << errorReports << " error reports\n";
  } else if (expected.processLogUnwritable) {
    if (!entries.empty()) broken << "an unwritable TALLYRIX.LOG took an entry\n";
    if (status != 1) broken << "status " << status << " though no entry could be written\n";
    if (errorReports > 1) broken << errorReports << " error reports for one run\n";
  } else {
    const bool one = entries.size() == 1;
    // A run can fail after it has logged its success. Both entries must then be in the same file,
    // in that order, and the later one decides the status: success then failure goes with 1.
    const bool successThenFailure = entries.size() == 2 && entries[0].success &&
                                    !entries[1].success && entries[0].file == entries[1].file;
    if (!one && !successThenFailure) {
      broken << entries.size() << " log entries for one run\n";
    } else if ((status == 0) != entries.back().success) {
      broken << "status " << status << " after a "
             << (entries.back().success ? "success" : "failure") << " entry\n";
    }
    if (status != 0 && status != 1)
      broken << "status " << status << " of a run that ended by itself\n";
    if (errorReports != failures) {
      broken << errorReports << " error reports for " << failures << " failure entries\n";
    }
  }
  return broken.str();
}

}  // namespace tallyrix::testing
