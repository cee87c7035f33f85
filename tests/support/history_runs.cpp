/*
 * Drives the built program as a child process, reads the history databases it leaves, and makes up
 * log text for it to read. A typical test generates days with boardDays, adds them to the two logs
 * with appendDays, runs the program with runWith, and compares daysOf its history with wholeDays,
 * the result of one run over the same logs. firstDifference then shows where the two texts part.
 * Histories are queried through copies, so looking at one between runs does not disturb the next
 * run.
 */
#include "support/history_runs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>

#include "support/temp_dir.h"

namespace tallyrix::testing {

namespace fs = std::filesystem;

int runArgv(DiskInstallation& inst, const std::vector<std::string>& argv) {
  return inst.runInChild([&argv] {
    // These pointers borrow the strings of `argv`, which outlive the call. execv wants a null
    // pointer after the last argument.
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    // Reached when execv fails, since a successful one does not return.
    return 98;
  });
}

int runWith(DiskInstallation& inst, std::vector<std::string> args) {
  // The program's path goes first because runArgv uses the first element both as the file to
  // execute and as the child's argv[0].
  args.insert(args.begin(), TALLYRIX_BINARY);
  return runArgv(inst, args);
}

std::string historyOption(const fs::path& history) { return "--history=" + history.string(); }

std::string entriesOf(const fs::path& dir) {
  // The set sorts the names, as directory_iterator promises no order and two listings must be
  // comparable as text.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // symlink_status does not follow links, so a link to a directory is listed as " link" and a
    // dangling one causes no error.
    const fs::file_status s = entry.symlink_status();
    names.insert(entry.path().filename().string() +
                 (fs::is_symlink(s) ? " link" : fs::is_directory(s) ? " dir" : ""));
  }
  std::string listed;
  for (const std::string& n : names) listed += n + "\n";
  return listed;
}

std::string historyRows(const fs::path& path, const std::string& sql) {
  TempDir copy;
  fs::copy_file(path, copy / "h.db");
  // SQLite looks for the write-ahead log under the database's name plus "-wal", so the copy is
  // renamed to match h.db. Without it, commits not yet moved into the main file would be missing
  // from the rows.
  const fs::path wal = path.string() + "-wal";
  if (fs::exists(wal)) fs::copy_file(wal, copy / "h.db-wal");
  Sqlite db(copy / "h.db", SQLITE_OPEN_READWRITE);
  return db.rows(sql);
}

std::string daysOf(const fs::path& history) {
  // Sqlite::rows runs the three statements one after another into one text. The ORDER BY clauses
  // make equal histories give equal text whatever order the rows were stored in.
  return historyRows(history,
                     "SELECT log, day, counter, value FROM day_counts ORDER BY 1, 2, 3;"
                     "SELECT * FROM day_calls_by_speed ORDER BY 1, 2, 3;"
                     "SELECT * FROM day_calls_by_hour ORDER BY 1, 2, 3;");
}

int runsIn(const fs::path& history) {
  // The single row comes back as a number and a line feed, and stoi stops at the line feed.
  return std::stoi(historyRows(history, "SELECT count(*) FROM runs"));
}

std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    // Both texts are read on each turn, so when one is shorter the other's extra line is reported
    // against "(end)".
    const bool ga = static_cast<bool>(std::getline(ia, la));
    const bool gb = static_cast<bool>(std::getline(ib, lb));
    if (!ga && !gb) return "";
    if (!ga || !gb || la != lb) {
      return "line " + std::to_string(line) + ": \"" + (ga ? la : "(end)") + "\" against \"" +
             (gb ? lb : "(end)") + "\"";
    }
  }
}

// The same arguments and the same state of `random` give the same calls, and the generator moves
// on, so successive batches from one generator differ. Each day has a header in both logs even
// when `callsPerDay` is 0.
BoardDays boardDays(int first, int days, int callsPerDay, std::mt19937& random) {
  using namespace std::chrono;
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kConnects[] = {
      "CONNECT 2400", "CONNECT 9600/ARQ", "CONNECT 14400/ARQ/V32BIS/V42BIS",
      "CONNECT 16800/ARQ/HST/HST/V42B", "CONNECT 28800/ARQ/V34/LAPM/V42BIS", "CONNECT"};
  // Parallel to kConnects, as one index picks from both: entry 1 pairs "CONNECT 9600/ARQ" with
  // 9600, and the bare "CONNECT" stands for 300.
  static constexpr int kSpeeds[] = {2400, 9600, 14400, 16800, 28800, 300};
  static constexpr const char* kCallers[] = {"Michael White", "Ann Porter", "Jan de Vries"};
  BoardDays out;
  char line[160];
  const auto at = [&line](char type, int s, const std::string& text) {
    std::snprintf(line, sizeof line, "%c %02d:%02d:%02d  %s\r\n", type, s / 3600, s / 60 % 60,
                  s % 60, text.c_str());
    return std::string(line);
  };
  for (int d = first; d < first + days; ++d) {
    // Calendar arithmetic takes care of month ends and leap years: d = 0 gives "Fri 01 Jan 93" and
    // d = 31 gives "Mon 01 Feb 93".
    const sys_days day = sys_days{1993y / January / 1} + std::chrono::days{d};
    const year_month_day ymd{day};
    std::snprintf(line, sizeof line, "%s %02u %s %02d", kWeekdays[weekday{day}.c_encoding()],
                  static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()) % 100);
    // Copied out at once, because at() writes into the same buffer.
    const std::string date = line;
    out.activity += "\r\n----------  " + date + ", RA 2.02 line #1\r\n";
    out.mailer += "\r\n----------  " + date + ", FD 2.02\r\n";
    out.mailer += at('+', 60, "Begin, FrontDoor 2.02 (Mailer)");
    // Keeps a day's calls before midnight. With 9 calls the gap is 8600, so the last starts by 120
    // + 9 * 8600 = 77520 seconds, and a call's lines reach at most 60 seconds further.
    // `callsPerDay` must stay below 86000, or the gap is 0 and the modulo below divides by zero.
    const int gap = 86000 / (callsPerDay + 1);
    int s = 120;
    for (int c = 0; c < callsPerDay; ++c) {
      s += 1 + static_cast<int>(random() % static_cast<unsigned>(gap));
      const std::size_t kind = random() % std::size(kConnects);
      const std::string speed = std::to_string(kSpeeds[kind]);
      // About one call in three is an outgoing mail session, which leaves lines in the mailer log
      // alone. The others are human callers and appear in both logs.
      if (random() % 3 == 0) {
        out.mailer += at('+', s, "Calling 2:280/428, The Bit Bucket (41-38-1174176)");
        out.mailer += at('=', s + 30, kConnects[kind]);
        out.mailer += at(' ', s + 31, "sType: EMSI");
        out.mailer += at(':', s + 60, "Sent C:\\FD\\OUTBOUND\\E15CA666.TU9; 27229b, 30s, 880 cps");
      } else {
        out.mailer += at('=', s, kConnects[kind]);
        out.mailer += at('+', s + 4, "Incoming call at " + speed + " bps");
        out.mailer += at(':', s + 4, "Human caller, errorlevel=3; exiting");
        out.activity += at('>', s + 6, std::string(kCallers[c % 3]) + " on-line at " + speed + " BPS");
        out.activity += at('>', s + 20, "Download [Zmodem]: C:\\FILES\\ALLFILES.ZIP, 1088 CPS");
        out.activity += at(random() % 2 ? '>' : '!', s + 40,
                           random() % 2 ? "Lost carrier" : "User off-line");
      }
    }
  }
  return out;
}

void append(const fs::path& path, const std::string& bytes) {
  writeFile(path, readFile(path) + bytes);
}

void appendDays(const fs::path& activity, const fs::path& mailer, const BoardDays& days) {
  append(activity, days.activity);
  append(mailer, days.mailer);
}

int waitFor(pid_t child) {
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  // waitpid gives an encoded status, which has to be decoded before it can be compared with an
  // exit code.
  return statusOf(waitStatus);
}

std::string wholeDays(const fs::path& activity, const fs::path& mailer) {
  DiskInstallation whole;
  fs::copy_file(activity, whole.raLog(), fs::copy_options::overwrite_existing);
  fs::copy_file(mailer, whole.fdLog(), fs::copy_options::overwrite_existing);
  whole.takeSnapshots = false;
  // A new database in a new installation, so no earlier run's history can add to the result.
  const fs::path history = whole.root() / "whole.db";
  // A failed run is recorded as a test failure here, and the empty text returned lets the caller
  // carry on.
  if (runWith(whole, {"-q", historyOption(history)}) != 0) {
    ADD_FAILURE() << "the whole read failed: " << whole.errors;
    return "";
  }
  return daysOf(history);
}

}  // namespace tallyrix::testing
