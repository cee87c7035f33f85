// Runs of the built program with a history it must not use or cannot
// write: a history it cannot use leaves every file as it was, and a commit
// the disk refuses leaves the history as it was and the run's work done.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/disk_installation.h"
#include "support/history_runs.h"
#include "support/host_powers.h"
#include "support/invariants.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::appendDays;
using testing::asNobody;
using testing::boardDays;
using testing::daysOf;
using testing::DiskInstallation;
using testing::entriesOf;
using testing::FileTree;
using testing::firstDifference;
using testing::historyOption;
using testing::historyRows;
using testing::kNobody;
using testing::readFile;
using testing::runArgv;
using testing::runsIn;
using testing::runWith;
using testing::snapshot;
using testing::Sqlite;
using testing::TmpfsMount;
using testing::waitFor;
using testing::wholeDays;
using testing::writeFile;

// A history of a run over a short board of its own, made where `history` names.
void makeHistory(const fs::path& history) {
  DiskInstallation maker;
  ASSERT_EQ(runWith(maker, {"-q", historyOption(history)}), 0) << maker.errors;
  ASSERT_TRUE(fs::is_regular_file(history));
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

}  // namespace
}  // namespace tallyrix
