#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/types.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/disk_installation.h"

namespace tallyrix::testing {

// What the runs of the built program that keep a history share: starting
// them, reading the history they leave, and the board days they read.

// Runs `argv` (a program and its arguments) in a child started in BBS.
int runArgv(DiskInstallation& inst, const std::vector<std::string>& argv);
// Runs the built program with `args`, as runArgv does.
int runWith(DiskInstallation& inst, std::vector<std::string> args);
std::string historyOption(const std::filesystem::path& history);

// Every name in `dir` with what it is, links and directories included,
// which a snapshot of regular files leaves out.
std::string entriesOf(const std::filesystem::path& dir);

// A database opened with SQLite itself, as another program would open it.
struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::filesystem::path& path,
                  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << path << ": " << sqlite3_errmsg(db);
    }
  }
  ~Sqlite() { sqlite3_close(db); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  // The rows `sql` gives, one line each, columns joined by "|".
  std::string rows(const std::string& sql) {
    std::string text;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = sql.c_str();
    while (*tail != '\0') {
      if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return text;
      }
      if (stmt == nullptr) break;
      int rc = 0;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
          const unsigned char* v = sqlite3_column_text(stmt, c);
          text += (c > 0 ? "|" : "") + std::string(v ? reinterpret_cast<const char*>(v) : "");
        }
        text += "\n";
      }
      if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
      sqlite3_finalize(stmt);
    }
    return text;
  }
};

// What `sql` gives from the history at `path`, read from a copy of it and
// its -wal (as a killed run leaves them), so that the reading changes
// nothing the next run finds.
std::string historyRows(const std::filesystem::path& path, const std::string& sql);
// Every day the history holds, of both logs, as text.
std::string daysOf(const std::filesystem::path& history);
int runsIn(const std::filesystem::path& history);
// The first line where two texts part, or "" when they are equal: the
// days of a few MB of logs are too many lines to show whole.
std::string firstDifference(const std::string& a, const std::string& b);

// A board's days from day `first` on (day 0 is Fri 01 Jan 93): the lines
// of both logs, with calls at several speeds and hours, files, mail and
// lost carriers, in the shapes the two packages write.
struct BoardDays {
  std::string activity, mailer;
};
BoardDays boardDays(int first, int days, int callsPerDay, std::mt19937& random);
void append(const std::filesystem::path& path, const std::string& bytes);
void appendDays(const std::filesystem::path& activity, const std::filesystem::path& mailer,
                const BoardDays& days);

// The exit status of a child started with fork, once it ends.
int waitFor(pid_t child);

// The history a run gives that reads `activity` and `mailer` whole, in a
// scratch board of its own: what any sequence of runs over them must add up to.
std::string wholeDays(const std::filesystem::path& activity, const std::filesystem::path& mailer);

}  // namespace tallyrix::testing
