// Runs of the built program that keep a history: a history left in the
// middle of a checkpoint is read with its journal; a kill at any moment
// leaves the history as it was before the run or after it; resumed runs
// give every file a run without a history gives; a dry run writes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/disk_installation.h"
#include "support/history_runs.h"
#include "support/invariants.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::appendDays;
using testing::boardDays;
using testing::BoardDays;
using testing::daysOf;
using testing::DiskInstallation;
using testing::entriesOf;
using testing::FileTree;
using testing::firstDifference;
using testing::historyOption;
using testing::historyRows;
using testing::ProgramRun;
using testing::readFile;
using testing::runProgramIn;
using testing::runsIn;
using testing::runWith;
using testing::snapshot;
using testing::Sqlite;
using testing::TempDir;
using testing::waitFor;
using testing::wholeDays;
using testing::writeFile;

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
