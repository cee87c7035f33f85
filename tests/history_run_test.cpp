// Runs of the built program that keep a history: a history it cannot use
// leaves every file as it was; a commit the disk refuses leaves the history
// as it was and the run's work done; a kill at any moment leaves the
// history as it was before the run or after it; resumed runs give every
// file a run without a history gives; a dry run writes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/disk_installation.h"
#include "support/host_powers.h"
#include "support/invariants.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::asNobody;
using testing::DiskInstallation;
using testing::FileTree;
using testing::kNobody;
using testing::ProgramRun;
using testing::readFile;
using testing::runProgramIn;
using testing::snapshot;
using testing::TempDir;
using testing::TmpfsMount;
using testing::writeFile;

// Runs `argv` (a program and its arguments) in a child started in BBS.
int runArgv(DiskInstallation& inst, const std::vector<std::string>& argv) {
  return inst.runInChild([&argv] {
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    return 98;
  });
}

int runWith(DiskInstallation& inst, std::vector<std::string> args) {
  args.insert(args.begin(), TALLYRIX_BINARY);
  return runArgv(inst, args);
}

std::string historyOption(const fs::path& history) { return "--history=" + history.string(); }

// Every name in `dir` with what it is, links and directories included,
// which a snapshot of regular files leaves out.
std::string entriesOf(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const fs::file_status s = entry.symlink_status();
    names.insert(entry.path().filename().string() +
                 (fs::is_symlink(s) ? " link" : fs::is_directory(s) ? " dir" : ""));
  }
  std::string listed;
  for (const std::string& n : names) listed += n + "\n";
  return listed;
}

struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const fs::path& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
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
std::string historyRows(const fs::path& path, const std::string& sql) {
  TempDir copy;
  fs::copy_file(path, copy / "h.db");
  const fs::path wal = path.string() + "-wal";
  if (fs::exists(wal)) fs::copy_file(wal, copy / "h.db-wal");
  Sqlite db(copy / "h.db", SQLITE_OPEN_READWRITE);
  return db.rows(sql);
}

// Every day the history holds, of both logs, as text.
std::string daysOf(const fs::path& history) {
  return historyRows(history,
                     "SELECT log, day, counter, value FROM day_counts ORDER BY 1, 2, 3;"
                     "SELECT * FROM day_calls_by_speed ORDER BY 1, 2, 3;"
                     "SELECT * FROM day_calls_by_hour ORDER BY 1, 2, 3;");
}

int runsIn(const fs::path& history) {
  return std::stoi(historyRows(history, "SELECT count(*) FROM runs"));
}

// The first line where two texts part, or "" when they are equal: the
// days of a few MB of logs are too many lines to show whole.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ga = static_cast<bool>(std::getline(ia, la));
    const bool gb = static_cast<bool>(std::getline(ib, lb));
    if (!ga && !gb) return "";
    if (!ga || !gb || la != lb) {
      return "line " + std::to_string(line) + ": \"" + (ga ? la : "(end)") + "\" against \"" +
             (gb ? lb : "(end)") + "\"";
    }
  }
}

// A board's days from day `first` on (day 0 is Fri 01 Jan 93): the lines
// of both logs, with calls at several speeds and hours, files, mail and
// lost carriers, in the shapes the two packages write.
struct BoardDays {
  std::string activity, mailer;
};

BoardDays boardDays(int first, int days, int callsPerDay, std::mt19937& random) {
  using namespace std::chrono;
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kConnects[] = {
      "CONNECT 2400", "CONNECT 9600/ARQ", "CONNECT 14400/ARQ/V32BIS/V42BIS",
      "CONNECT 16800/ARQ/HST/HST/V42B", "CONNECT 28800/ARQ/V34/LAPM/V42BIS", "CONNECT"};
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
    const sys_days day = sys_days{1993y / January / 1} + std::chrono::days{d};
    const year_month_day ymd{day};
    std::snprintf(line, sizeof line, "%s %02u %s %02d", kWeekdays[weekday{day}.c_encoding()],
                  static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()) % 100);
    const std::string date = line;
    out.activity += "\r\n----------  " + date + ", RA 2.02 line #1\r\n";
    out.mailer += "\r\n----------  " + date + ", FD 2.02\r\n";
    out.mailer += at('+', 60, "Begin, FrontDoor 2.02 (Mailer)");
    const int gap = 86000 / (callsPerDay + 1);
    int s = 120;
    for (int c = 0; c < callsPerDay; ++c) {
      s += 1 + static_cast<int>(random() % static_cast<unsigned>(gap));
      const std::size_t kind = random() % std::size(kConnects);
      const std::string speed = std::to_string(kSpeeds[kind]);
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

pid_t startProgram(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TALLYRIX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(99);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    for (int caught : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(caught, SIG_DFL);
    ::execv(pointers[0], pointers.data());
    ::_exit(98);
  }
  return child;
}

int waitFor(pid_t child) {
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  return testing::statusOf(waitStatus);
}

// A history of a run over a short board of its own, made where `history` names.
void makeHistory(const fs::path& history) {
  DiskInstallation maker;
  ASSERT_EQ(runWith(maker, {"-q", historyOption(history)}), 0) << maker.errors;
  ASSERT_TRUE(fs::is_regular_file(history));
}

// The history a run gives that reads `activity` and `mailer` whole, in a
// scratch board of its own: what any sequence of runs over them must add up to.
std::string wholeDays(const fs::path& activity, const fs::path& mailer) {
  DiskInstallation whole;
  fs::copy_file(activity, whole.raLog(), fs::copy_options::overwrite_existing);
  fs::copy_file(mailer, whole.fdLog(), fs::copy_options::overwrite_existing);
  whole.takeSnapshots = false;
  const fs::path history = whole.root() / "whole.db";
  if (runWith(whole, {"-q", historyOption(history)}) != 0) {
    ADD_FAILURE() << "the whole read failed: " << whole.errors;
    return "";
  }
  return daysOf(history);
}

// A refused history: status 1, the file named, and every file (the history
// and the installation) as it was, nothing beside the history that was not.
void expectRefused(const DiskInstallation& inst, const fs::path& history, const FileTree& before,
                   const std::string& entriesBefore, const std::string& reason) {
  EXPECT_EQ(inst.status, 1);
  EXPECT_NE(inst.errors.find("tallyrix: history " + history.string()), std::string::npos)
      << inst.errors;
  EXPECT_NE(inst.errors.find(reason), std::string::npos) << inst.errors;
  EXPECT_EQ(snapshot(inst.root()), before);
  EXPECT_EQ(entriesOf(history.parent_path()), entriesBefore);
  EXPECT_FALSE(fs::exists(inst.reports() / "STATS.RPT"));
  EXPECT_TRUE(testing::errorFilesUnder(inst.root()).empty());
}

void damagePage(const fs::path& history, const std::string& table) {
  int page = 0;
  {
    const std::string root =
        historyRows(history, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
    ASSERT_FALSE(root.empty());
    page = std::stoi(root);
  }
  const int pageSize = std::stoi(historyRows(history, "PRAGMA page_size"));
  std::string bytes = readFile(history);
  const std::size_t at = static_cast<std::size_t>(page - 1) * static_cast<std::size_t>(pageSize);
  ASSERT_LT(at + 16, bytes.size());
  bytes.replace(at, 16, std::string(16, '\xff'));
  writeFile(history, bytes);
}

// Each history the program cannot use, and what it says of it.
TEST(HistoryRuns, AHistoryThatCannotBeUsedStopsTheRunBeforeItWritesAnything) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      // Taken for a history cut short, not filled as a new one.
      {"an empty file", [](const fs::path& h) { writeFile(h, ""); }, "an empty file"},
      {"a text file", [](const fs::path& h) { writeFile(h, "calls today: 12\n"); },
       "no SQLite database"},
      {"cut inside a page",
       [](const fs::path& h) {
         makeHistory(h);
         fs::resize_file(h, fs::file_size(h) - 100);
       },
       "truncated (it ends inside a page)"},
      {"cut by a whole page",
       [](const fs::path& h) {
         makeHistory(h);
         fs::resize_file(h, fs::file_size(h) - 4096);
       },
       "truncated (its header counts"},
      {"another program's database",
       [](const fs::path& h) {
         Sqlite db(h);
         db.rows("CREATE TABLE calls (day TEXT, n INTEGER); INSERT INTO calls VALUES ('x', 1);");
       },
       "an SQLite database of another program"},
      {"another program's database with a meta table",
       [](const fs::path& h) {
         Sqlite db(h);
         db.rows("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
                 "INSERT INTO meta VALUES ('schema_version', '1');");
       },
       "an SQLite database of another program"},
      {"a newer schema version",
       [](const fs::path& h) {
         makeHistory(h);
         Sqlite db(h, SQLITE_OPEN_READWRITE);
         db.rows("PRAGMA user_version = 2;"
                 "UPDATE meta SET value = '2' WHERE key = 'schema_version';");
       },
       "made by a newer tallyrix (its schema version is 2"},
      {"a damaged page",
       [](const fs::path& h) {
         makeHistory(h);
         damagePage(h, "day_counts");
       },
       "damaged (SQLite's quick check says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    const fs::path history = inst.root() / "HIST" / "board.db";
    fs::create_directories(history.parent_path());
    c.make(history);
    ASSERT_TRUE(fs::exists(history));
    const FileTree before = snapshot(inst.root());
    const std::string entries = entriesOf(history.parent_path());
    runWith(inst, {historyOption(history)});
    expectRefused(inst, history, before, entries, c.reason);
  }
}

// Another program holding a write transaction: the run waits its while
// and gives up, having written nothing. The holder is a process of its
// own, since this one reads the files beside the history, and closing
// them would let go of its locks.
TEST(HistoryRuns, AHistoryAnotherProgramIsWritingIsRefused) {
  DiskInstallation inst;
  const fs::path history = inst.root() / "HIST" / "board.db";
  fs::create_directories(history.parent_path());
  makeHistory(history);
  const FileTree before = snapshot(inst.root());
  const std::string entries = entriesOf(history.parent_path());
  int held[2], done[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(done), 0);
  std::fflush(nullptr);
  const pid_t holder = ::fork();
  if (holder == 0) {
    sqlite3* db = nullptr;
    char byte = 0;
    if (sqlite3_open_v2(history.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      ::_exit(1);
    }
    byte = 'h';
    if (::write(held[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(1);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1) << "the holder took no transaction";
  runWith(inst, {historyOption(history)});
  EXPECT_EQ(readFile(history), before.at(history.string()));
  EXPECT_EQ(fs::file_size(history.string() + "-wal"), 0u);
  ASSERT_EQ(::write(done[1], &byte, 1), 1);
  EXPECT_EQ(waitFor(holder), 0);
  for (int fd : {held[0], held[1], done[0], done[1]}) ::close(fd);
  // Once the holder is gone, nothing of the run is left beside the history.
  expectRefused(inst, history, before, entries, "another program is using it");
}

// A history the run's user may not write: for root, whom permission bits
// do not stop, the run is made as nobody in a tree that is nobody's.
TEST(HistoryRuns, AReadOnlyHistoryIsRefused) {
  DiskInstallation inst;
  const fs::path history = inst.root() / "HIST" / "board.db";
  fs::create_directories(history.parent_path());
  makeHistory(history);
  ASSERT_EQ(::chmod(history.c_str(), 0444), 0);
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "running as root without setpriv: a history root cannot write cannot be made";
    }
    for (const auto& entry : fs::recursive_directory_iterator(inst.root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::lchown(inst.root().c_str(), kNobody, kNobody), 0);
    const FileTree before = snapshot(inst.root());
    const std::string entries = entriesOf(history.parent_path());
    runArgv(inst, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                   TALLYRIX_BINARY, historyOption(history)});
    if (inst.status == 98 || inst.errors.find("setpriv") != std::string::npos) {
      GTEST_SKIP() << "setpriv cannot drop to nobody here: " << inst.errors;
    }
    expectRefused(inst, history, before, entries, "cannot be written");
  } else {
    const FileTree before = snapshot(inst.root());
    const std::string entries = entriesOf(history.parent_path());
    runWith(inst, {historyOption(history)});
    expectRefused(inst, history, before, entries, "cannot be written");
  }
}

// Links that another user put in a sticky directory everyone may write
// to are not followed: one where the history is named, and one where
// SQLite would keep the history's journal. What they point at keeps its
// bytes.
TEST(HistoryRuns, LinksPlantedInASharedDirectoryAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
  struct Case {
    const char* name;
    const char* planted;  // the name of nobody's link in the shared directory
    bool historyThere;    // a history of root's own is there beside it
    const char* reason;
  } cases[] = {
      {"as the history", "board.db", false, "a link that another user may have put"},
      {"as its journal", "board.db-wal", true,
       "board.db-wal beside it is a link or another user's file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskInstallation inst;
    const fs::path shared = inst.root() / "SHARED";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(inst.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path history = shared / "board.db";
    if (c.historyThere) makeHistory(history);
    const fs::path victim = inst.root() / "victim.db";
    makeHistory(victim);
    if (!asNobody("ln -s " + victim.string() + " " + (shared / c.planted).string())) {
      GTEST_SKIP() << "no second user can be had here (setpriv is needed)";
    }
    const FileTree before = snapshot(inst.root());
    const std::string entries = entriesOf(shared);
    runWith(inst, {historyOption(history)});
    expectRefused(inst, history, before, entries, c.reason);
  }
}

// Fills the disk that holds `filler` to its last page with it.
void fillUp(const fs::path& filler) {
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
  }
  ::close(fd);
}

// A history on a full disk, where SQLite cannot make the index of its
// journal: the run stops before it writes anything, and the journal files
// SQLite began are not left beside the history.
TEST(HistoryRuns, AHistoryOnAFullDiskIsRefusedWithNothingLeftBesideIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  DiskInstallation inst;
  const fs::path disk = inst.root() / "HIST";
  fs::create_directories(disk);
  TmpfsMount mount(disk, "size=1m,mode=0755");
  if (!mount.ok()) GTEST_SKIP() << "no tmpfs can be mounted here, so no disk can be filled";
  const fs::path history = disk / "board.db";
  makeHistory(history);
  fillUp(disk / "filler");
  const FileTree before = snapshot(inst.root());
  const std::string entries = entriesOf(disk);
  runWith(inst, {historyOption(history)});
  // What SQLite says of the disk is its own.
  expectRefused(inst, history, before, entries, "");
}

// A history on a disk with room for SQLite's index of its journal and not
// for one page of it: the run's work stands and the history is as it was.
// Once there is room, the next run counts what the failed one could not
// save, and the history adds up to a whole read of the logs.
TEST(HistoryRuns, ACommitTheDiskRefusesLeavesTheHistoryAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  DiskInstallation inst;
  const fs::path disk = inst.root() / "HIST";
  fs::create_directories(disk);
  TmpfsMount mount(disk, "size=1m,mode=0755");
  if (!mount.ok()) GTEST_SKIP() << "no tmpfs can be mounted here, so no disk can be filled";
  const fs::path history = disk / "board.db";
  ASSERT_EQ(runWith(inst, {"-q", historyOption(history)}), 0) << inst.errors;
  ASSERT_EQ(entriesOf(disk), "board.db\n");

  std::mt19937 random(7);
  appendDays(inst.raLog(), inst.fdLog(), boardDays(200, 3, 20, random));
  // Full, and then room made for the index (32 KiB) and one page more,
  // which a journal's header and first page do not fit in.
  const fs::path filler = disk / "filler";
  fillUp(filler);
  fs::resize_file(filler, fs::file_size(filler) / 4096 * 4096 - 9 * 4096);
  const std::string historyBefore = readFile(history);
  const std::string raBefore = readFile(inst.raLog());
  const std::string fdBefore = readFile(inst.fdLog());
  const std::string processLogBefore = readFile(inst.bbs() / "TALLYRIX.LOG");

  runWith(inst, {"-q", historyOption(history)});
  EXPECT_EQ(inst.status, 3) << inst.errors;
  EXPECT_NE(inst.errors.find("tallyrix: history " + history.string()), std::string::npos)
      << inst.errors;
  EXPECT_NE(inst.errors.find("was not saved"), std::string::npos) << inst.errors;
  EXPECT_EQ(readFile(history), historyBefore);
  EXPECT_EQ(entriesOf(disk), "board.db\nfiller\n");
  // The run's work: the report and its copy, both stamps, the success entry.
  EXPECT_TRUE(fs::exists(inst.reports() / "STATS.RPT"));
  EXPECT_TRUE(fs::exists(inst.reports() / "STATS.ANS"));
  for (const auto& [log, old] : {std::pair{inst.raLog(), raBefore}, {inst.fdLog(), fdBefore}}) {
    const std::string now = readFile(log);
    EXPECT_EQ(now.substr(0, old.size()), old);
    EXPECT_EQ(testing::occurrences(now.substr(old.size()), "processed this log\r\n"), 1u) << log;
  }
  const std::string processLog = readFile(inst.bbs() / "TALLYRIX.LOG");
  ASSERT_GT(processLog.size(), processLogBefore.size());
  EXPECT_EQ(processLog.substr(0, processLogBefore.size()), processLogBefore);
  EXPECT_NE(processLog.find("Sucessful operation", processLogBefore.size()), std::string::npos);
  EXPECT_FALSE(fs::exists(inst.bbs() / "TALLYRIX.ERR"));

  fs::remove(filler);
  EXPECT_EQ(runWith(inst, {"-q", historyOption(history)}), 0) << inst.errors;
  EXPECT_EQ(runsIn(history), 2);
  EXPECT_EQ(firstDifference(daysOf(history), wholeDays(inst.raLog(), inst.fdLog())), "");
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A run killed while SQLite copied its commit from the -wal into the
// history (as it closes it) leaves a first page that counts pages still
// only in the -wal. SQLite reads the two together; the next run must
// too, and not take the file for one cut short.
TEST(HistoryRuns, AHistoryLeftInTheMiddleOfACheckpointIsReadWithItsJournal) {
  DiskInstallation inst;
  const fs::path history = inst.root() / "HIST" / "board.db";
  const fs::path wal = history.string() + "-wal";
  fs::create_directories(history.parent_path());
  ASSERT_EQ(runWith(inst, {"-q", historyOption(history)}), 0) << inst.errors;
  {
    Sqlite db(history, SQLITE_OPEN_READWRITE);
    ASSERT_EQ(sqlite3_db_config(db.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    db.rows("PRAGMA wal_autocheckpoint = 0;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO runs (started, elapsed_seconds, exit_status) "
            "SELECT printf('1993-06-01T00:00:%05d+01:00', i), 1, 0 FROM n;");
  }
  // The checkpoint stopped after the first page: its newest copy in the
  // -wal is in the file, the pages it counts are not.
  const std::string journal = readFile(wal);
  ASSERT_GT(journal.size(), 32u);
  const std::size_t pageSize = bigEndian(journal, 8);
  std::string firstPage;
  for (std::size_t frame = 32; frame + 24 + pageSize <= journal.size(); frame += 24 + pageSize) {
    if (bigEndian(journal, frame) == 1) firstPage = journal.substr(frame + 24, pageSize);
  }
  ASSERT_EQ(firstPage.size(), pageSize);
  std::string file = readFile(history);
  file.replace(0, pageSize, firstPage);
  writeFile(history, file);
  ASSERT_GT(bigEndian(file, 28) * pageSize, file.size()) << "the first page counts no more pages";

  EXPECT_EQ(runWith(inst, {"-q", historyOption(history)}), 0) << inst.errors;
  EXPECT_EQ(runsIn(history), 2002);
  EXPECT_EQ(historyRows(history, "PRAGMA quick_check"), "ok\n");
}

// SIGKILL wherever it lands (making the history, reading, committing,
// after): the history passes SQLite's check and is the one before the run
// or the one after it, and the next run leaves it as one whole read of
// the logs would make it.
TEST(HistoryRuns, AKilledRunLeavesTheHistoryAsItWasOrAsTheRunMadeIt) {
  DiskInstallation inst;
  inst.takeSnapshots = false;
  const fs::path history = inst.root() / "HIST" / "board.db";
  fs::create_directories(history.parent_path());
  std::mt19937 random(1993);
  writeFile(inst.raLog(), "> 00:19:10  RemoteAccess v2.02 system log created.\r\n");
  writeFile(inst.fdLog(), "");
  int day = 0;
  // The kills are spread over the time a whole run took: a measure that
  // only chooses the moments, and follows a slower build.
  std::random_device moments;
  auto runTime = std::chrono::microseconds(40000);
  for (int trial = 0; trial < 8; ++trial) {
    // A few MB at first and then more at each trial: long enough a run
    // that a kill can land inside it.
    const int days = trial == 0 ? 400 : 150;
    appendDays(inst.raLog(), inst.fdLog(), boardDays(day, days, 40, random));
    day += days;
    const int runsBefore = fs::exists(history) ? runsIn(history) : 0;
    const auto delay = std::chrono::microseconds(moments() % (runTime.count() * 5 / 4 + 1));
    SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " +
                 std::to_string(delay.count()) + " us");
    const auto started = std::chrono::steady_clock::now();
    const pid_t program = startProgram(inst.bbs(), {"-q", historyOption(history)});
    ::usleep(static_cast<useconds_t>(delay.count()));
    ::kill(program, SIGKILL);
    if (waitFor(program) == 0) {
      runTime = std::max(runTime, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - started));
    }
    if (fs::exists(history)) {
      EXPECT_EQ(historyRows(history, "PRAGMA quick_check"), "ok\n");
      const int runs = runsIn(history);
      EXPECT_TRUE(runs == runsBefore || runs == runsBefore + 1) << runs << " runs";
      // What the killed run left is read, by a dry run, as the history it
      // holds, and is left as it was.
      const fs::path wal = history.string() + "-wal";
      const std::string db = readFile(history), walBytes = readFile(wal);
      const ProgramRun dry = runProgramIn(inst.bbs(), "--dry-run " + historyOption(history));
      EXPECT_EQ(dry.status, 0) << dry.err;
      EXPECT_EQ(dry.out, runProgramIn(inst.bbs(), "--dry-run").out);
      EXPECT_EQ(readFile(history), db);
      EXPECT_EQ(readFile(wal), walBytes);
    } else {
      EXPECT_EQ(runsBefore, 0) << "the history went away";
    }
    const int runsAfterKill = fs::exists(history) ? runsIn(history) : 0;
    const ProgramRun complete = runProgramIn(inst.bbs(), "-q " + historyOption(history));
    ASSERT_EQ(complete.status, 0) << complete.err;
    EXPECT_EQ(runsIn(history), runsAfterKill + 1);
    EXPECT_EQ(historyRows(history, "PRAGMA quick_check"), "ok\n");
    EXPECT_EQ(firstDifference(daysOf(history), wholeDays(inst.raLog(), inst.fdLog())), "");
  }
}

// Two copies of the sample board, one run with a history and one without,
// the same lines appended to both between runs: every file stays equal
// between them, and each later run reads only the bytes added since the
// one before (the stamp line that run appended, and the new lines).
TEST(HistoryRuns, ResumedRunsWriteWhatRunsWithoutAHistoryWrite) {
  TempDir tmp;
  const fs::path kept = testing::copySample(tmp, "kept");
  const fs::path plain = testing::copySample(tmp, "plain");
  const fs::path history = tmp / "board.db";
  const auto ra = [](const fs::path& board) { return board / "RA" / "RA.LOG"; };
  const auto fd = [](const fs::path& board) { return board / "FD" / "FD.LOG"; };
  const auto relative = [](const fs::path& board) {
    FileTree tree;
    for (const auto& [path, bytes] : snapshot(board))
      tree[fs::relative(path, board).string()] = bytes;
    return tree;
  };
  const auto restore = [](const fs::path& board, const FileTree& tree) {
    for (const auto& [path, bytes] : snapshot(board)) {
      if (tree.count(fs::relative(path, board).string()) == 0) fs::remove(path);
    }
    for (const auto& [name, bytes] : tree) writeFile(board / name, bytes);
  };
  const std::set<std::string> timed = {"TALLYRIX.LOG", "RA/RA.LOG", "FD/FD.LOG"};
  std::mt19937 random(42);
  std::uintmax_t raFrom = 0, fdFrom = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) {
      const BoardDays more = boardDays(160 + 2 * round, 2, 6, random);
      appendDays(ra(kept), fd(kept), more);
      appendDays(ra(plain), fd(plain), more);
    }
    const std::uintmax_t raSize = fs::file_size(ra(kept));
    const std::uintmax_t fdSize = fs::file_size(fd(kept));
    const FileTree keptBefore = relative(kept), plainBefore = relative(plain);
    const std::string historyBefore = fs::exists(history) ? readFile(history) : "";
    // The stamps and TALLYRIX.LOG carry the time of day: the twins are
    // run at once and again when a second passed between them.
    FileTree keptAfter, plainAfter;
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (attempt > 0) {
        restore(kept, keptBefore);
        restore(plain, plainBefore);
        if (historyBefore.empty()) {
          fs::remove(history);
        } else {
          writeFile(history, historyBefore);
        }
      }
      const pid_t withHistory = startProgram(kept, {historyOption(history)});
      const pid_t without = startProgram(plain, {});
      ASSERT_EQ(waitFor(withHistory), 0);
      ASSERT_EQ(waitFor(without), 0);
      keptAfter = relative(kept);
      plainAfter = relative(plain);
      bool onlyTimesDiffer = keptAfter.size() == plainAfter.size();
      for (const auto& [name, bytes] : keptAfter) {
        if (plainAfter.count(name) == 0 || (plainAfter[name] != bytes && timed.count(name) == 0))
          onlyTimesDiffer = false;
      }
      if (keptAfter == plainAfter || !onlyTimesDiffer) break;
    }
    EXPECT_EQ(keptAfter, plainAfter);
    ASSERT_EQ(runsIn(history), round + 1);
    const std::string read = historyRows(
        history, "SELECT log, from_offset, bytes FROM run_logs WHERE run_id = "
                 "(SELECT max(id) FROM runs) ORDER BY log");
    EXPECT_EQ(read, "activity|" + std::to_string(raFrom) + "|" + std::to_string(raSize - raFrom) +
                        "\nmailer|" + std::to_string(fdFrom) + "|" +
                        std::to_string(fdSize - fdFrom) + "\n");
    if (round > 0) {
      EXPECT_GT(raFrom, 0u);
      EXPECT_GT(fdFrom, 0u);
    }
    raFrom = raSize;
    fdFrom = fdSize;
  }
  EXPECT_EQ(firstDifference(daysOf(history), wholeDays(ra(kept), fd(kept))), "");
}

// A dry run reads the history and writes nothing: its report is the one a
// dry run that reads the logs whole prints, and no file, not even one
// beside the history, is made or changed; a missing history stays missing.
TEST(HistoryRuns, ADryRunReadsTheHistoryAndWritesNothing) {
  DiskInstallation inst;
  const fs::path dir = inst.root() / "HIST";
  fs::create_directories(dir);
  const fs::path history = dir / "board.db";
  ASSERT_EQ(runWith(inst, {"-q", historyOption(history)}), 0) << inst.errors;
  std::mt19937 random(3);
  appendDays(inst.raLog(), inst.fdLog(), boardDays(150, 2, 8, random));

  const ProgramRun whole = runProgramIn(inst.bbs(), "--dry-run");
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_NE(whole.out.find("Millbrook Board activity as of: "), std::string::npos) << whole.out;
  const FileTree before = snapshot(inst.root());
  const std::string entries = entriesOf(dir);
  for (const fs::path& h : {history, dir / "missing.db"}) {
    SCOPED_TRACE(h.filename().string());
    const ProgramRun dry = runProgramIn(inst.bbs(), "--dry-run " + historyOption(h));
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, whole.out);
    EXPECT_EQ(snapshot(inst.root()), before);
    EXPECT_EQ(entriesOf(dir), entries);
  }
}

}  // namespace
}  // namespace tallyrix
