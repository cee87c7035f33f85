/*
 * Checks the history store through openHistory and memoryHistory, with real SQLite files in a
 * temporary directory where the file matters. A typical test writes days, a position or a run,
 * closes the store, opens the history again and compares its days as one string. A raw SQLite
 * connection beside the store looks at the tables themselves, or plays another program that holds
 * the database. Refusals are driven by tables of cases: each arranges a bad history, and the
 * directory is compared before and after the attempt. Tests near the end fill the disk before a
 * commit and kill a process inside its transaction.
 */
#include "history/history_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_powers.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

DayCounts day(const std::string& date, std::int64_t calls, std::int64_t lostCarrier = 0) {
  DayCounts d;
  d.date = date;
  d.counts.totalSystemCalls = calls;
  d.counts.lostCarrier = lostCarrier;
  return d;
}

// "activity 1993-06-01 totalSystemCalls=2 | 2400:2 arq=1 | 13h:1/0 -1h:0/1", one line a day.
std::string describe(const std::vector<LogDay>& days) {
  std::ostringstream out;
  for (const LogDay& d : days) {
    // An empty date is printed as "undated", so that an undated row shows in a failed comparison
    // instead of leaving two spaces.
    out << d.log << ' ' << (d.day.date.empty() ? "undated" : d.day.date) << ' '
        << describeCounters(d.day.counts);
    for (const auto& [speed, count] : d.day.calls.bySpeed) {
      out << " | " << speed << ':' << count.calls;
      // Types with a count of 0 are left out, so the expected strings name only what a test has
      // set.
      for (std::size_t t = 0; t < kConnectionTypeCount; ++t)
        if (count.types[t] != 0) out << ' ' << kConnectionTypeNames[t] << '=' << count.types[t];
    }
    for (std::size_t h = 0; h < 24; ++h) {
      const CallTally::HourCount& c = d.day.calls.byHour[h];
      if (c.received != 0 || c.made != 0) out << " | " << h << "h:" << c.received << '/' << c.made;
    }
    // Calls without a time are printed as hour -1, the number their row has in day_calls_by_hour.
    // They come last here, though -1 would sort first.
    if (d.day.calls.untimed.received != 0 || d.day.calls.untimed.made != 0)
      out << " | -1h:" << d.day.calls.untimed.received << '/' << d.day.calls.untimed.made;
    out << '\n';
  }
  return out.str();
}

std::string describe(HistoryStore& store) { return describe(store.days()); }

// Every name in `dir` with its bytes (a link as its target), so that a
// refusal can be seen to have left the directory as it was. SQLite's
// -shm is its shared index, which a reader of a database another
// connection holds may write; only its presence counts.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // A map sorts by name, so two snapshots compare equal whatever order the directory was read in.
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    // The link test has to come first: is_regular_file follows links, so a link to a file would
    // otherwise be recorded by its target's bytes and look like a plain copy.
    if (e.is_symlink())
      files[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      files[name] = name.ends_with("-shm") ? "(index)" : readFile(e.path());
    else
      files[name] = "(other)";
  }
  return files;
}

// A connection of its own beside the store's, to see what is really in the tables, to alter them,
// or to hold a lock. It is often used as a temporary, which closes the connection at the end of
// the statement.
struct Sql {
  explicit Sql(const fs::path& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
  ~Sql() { sqlite3_close(db); }
  int exec(const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // Gives the first column of the first row as text. An error, a result without rows and a NULL
  // all give "", so a test that expects "" must look at sqlite3_errcode to tell them apart.
  std::string value(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    // Finalizing ends the read, so the next call sees what has been committed since then instead
    // of an older state.
    sqlite3_finalize(stmt);
    return result;
  }
  sqlite3* db = nullptr;
};

// Makes `count` different days, each with every counter set to `value`, for tests that need a
// history of many pages.
std::vector<DayCounts> manyDays(int count, std::int64_t value) {
  std::vector<DayCounts> days;
  for (int i = 0; i < count; ++i) {
    char date[16];
    // Months have 28 days here, so each date is valid and 336 of them fill a year. For i = 59 this
    // gives 1990-03-04 (59 / 28 is 2, 59 % 28 is 3), and for i = 1199 it gives 1993-07-24.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 1990 + i / 336, 1 + i / 28 % 12, 1 + i % 28);
    DayCounts d;
    d.date = date;
    for (const CounterField& field : counterFields()) d.counts.*field.member = value;
    d.calls.bySpeed[2400].calls = static_cast<std::uint64_t>(value);
    d.calls.byHour[3].received = static_cast<std::uint64_t>(value);
    days.push_back(d);
  }
  return days;
}

// Creates the history, or adds to one that is there. The store is closed on return, so tests may
// cut, damage or snapshot the file afterwards without an open connection in the way.
void makeHistory(const fs::path& path, const std::vector<DayCounts>& days) {
  auto store = openHistory(path.string(), false);
  store->addDays(kMailerLog, days);
  store->commit();
}

// GoogleTest builds a new fixture for each test, so each test starts with its own temporary
// directory. file() only names a path in it and creates nothing.
class HistoryStoreTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name = "history.db") { return dir_.path() / name; }
  TempDir dir_;
};

TEST_F(HistoryStoreTest, DaysPositionsAndRunsComeBackAsTheyWereWritten) {
  LogPosition p;
  p.log = std::string(kMailerLog);
  p.hostPath = "/srv/bbs/FD/FD.LOG";
  p.device = 0xfd01;
  p.inode = 1234567890123;
  p.offset = 77777;
  p.skipStampLineEnd = true;
  p.size = 88888;
  // This digest has its top bit set and the next one starts with a zero digit: the first would not
  // fit a signed 64-bit column as a positive number, the second would lose its zero if it were
  // printed without padding.
  p.headDigest = 0xcbf29ce484222325u;
  p.tailDigest = 0x0123456789abcdefu;
  p.resumable = true;
  p.style = "FrontDoor";
  // The length is given because the bytes hold a NUL, at which a plain literal would end after
  // "dial". The 0xff is not valid UTF-8, so this also shows that the state is kept as bytes and
  // not as text.
  p.scannerState = std::string("dial\0\xff\x01", 7);
  p.totals.totalSystemCalls = 12;
  // A negative total must survive as well, since only zeros are left out of what is stored.
  p.totals.baud2400 = -3;
  p.totals.activityAsOf = "06-01-1993";
  p.lastMoment = "1993-06-01 23:59:58";
  p.linesAtLastMoment = 3;

  DayCounts undated = day("", 1);
  undated.calls.untimed.made = 1;
  DayCounts june = day("1993-06-01", 2, 1);
  // The seven numbers stand in the order of the connection type names, so the second is arq and
  // the last is mnp. This reads back as "2400:2 arq=1 mnp=1".
  june.calls.bySpeed[2400] = {2, {0, 1, 0, 0, 0, 0, 1}};
  june.calls.bySpeed[14400] = {1, {1, 0, 0, 0, 0, 0, 0}};
  june.calls.byHour[13].received = 1;
  june.calls.byHour[0].made = 2;
  {
    auto store = openHistory(file().string(), false);
    store->addDays(kMailerLog, std::vector<DayCounts>{undated, june});
    store->addDays(kActivityLog, std::vector<DayCounts>{day("1993-06-01", 0, 4)});
    store->setPosition(p);
    store->addRun({"1993-06-02T00:05:00+02:00", 12.5, 0, {{"mailer", 0, 88888, 700}}});
    store->commit();
  }
  auto store = openHistory(file().string(), true);
  // The undated day comes first because "" sorts before any date. On 1993-06-01 activity comes
  // before mailer, although the mailer's days were added first.
  EXPECT_EQ(describe(*store),
            "mailer undated totalSystemCalls=1 | -1h:0/1\n"
            "activity 1993-06-01 lostCarrier=4\n"
            "mailer 1993-06-01 totalSystemCalls=2 lostCarrier=1 | 2400:2 arq=1 mnp=1 | 14400:1 "
            "hst=1 | 0h:0/2 | 13h:1/0\n");
  std::optional<LogPosition> back = store->position(kMailerLog);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->log, p.log);
  EXPECT_EQ(back->hostPath, p.hostPath);
  EXPECT_EQ(back->device, p.device);
  EXPECT_EQ(back->inode, p.inode);
  EXPECT_EQ(back->offset, p.offset);
  EXPECT_EQ(back->skipStampLineEnd, p.skipStampLineEnd);
  EXPECT_EQ(back->size, p.size);
  EXPECT_EQ(back->headDigest, p.headDigest);
  EXPECT_EQ(back->tailDigest, p.tailDigest);
  EXPECT_EQ(back->resumable, p.resumable);
  EXPECT_EQ(back->style, p.style);
  EXPECT_EQ(back->scannerState, p.scannerState);
  EXPECT_EQ(describeCounters(back->totals), "totalSystemCalls=12 baud2400=-3");
  EXPECT_EQ(back->totals.activityAsOf, p.totals.activityAsOf);
  EXPECT_EQ(back->lastMoment, p.lastMoment);
  EXPECT_EQ(back->linesAtLastMoment, p.linesAtLastMoment);
  // Only the mailer's position was set, so the activity log has none, even though it has a day in
  // the history.
  EXPECT_FALSE(store->position(kActivityLog).has_value());

  Sql sql(file());
  EXPECT_EQ(sql.value("SELECT head_digest || ' ' || tail_digest FROM log_positions"),
            "cbf29ce484222325 0123456789abcdef");
  // One run with one log gives a single joined row, which is all that value() can return.
  EXPECT_EQ(sql.value("SELECT started || ' ' || elapsed_seconds || ' ' || exit_status || ' ' ||"
                      " log || ' ' || from_offset || ' ' || bytes || ' ' || lines"
                      " FROM runs JOIN run_logs ON run_id = id"),
            "1993-06-02T00:05:00+02:00 12.5 0 mailer 0 88888 700");
}

TEST_F(HistoryStoreTest, AddedDaysAddToWhatIsThereAndACounterBackAtZeroIsNotKept) {
  auto store = memoryHistory();
  DayCounts first = day("1993-06-01", 2, 1);
  first.calls.bySpeed[2400] = {2, {0, 2, 0, 0, 0, 0, 0}};
  first.calls.byHour[9].received = 2;
  // The -1 takes back the lost carrier of the first day: 1 + -1 is 0, so the row goes and
  // lostCarrier is missing from the expected line. The other counts add up: 2 + 1 calls, and 2
  // received and 1 made at 9h.
  DayCounts second = day("1993-06-01", 1, -1);
  second.calls.bySpeed[2400] = {1, {0, 1, 0, 0, 0, 0, 0}};
  second.calls.byHour[9].made = 1;
  store->addDays(kMailerLog, std::vector<DayCounts>{first});
  store->addDays(kMailerLog, std::vector<DayCounts>{second});
  EXPECT_EQ(describe(*store), "mailer 1993-06-01 totalSystemCalls=3 | 2400:3 arq=3 | 9h:2/1\n");
}

TEST_F(HistoryStoreTest, DaysAreLimitedToTheRangeAskedFor) {
  auto store = memoryHistory();
  store->addDays(kMailerLog,
                 std::vector<DayCounts>{day("", 1), day("1993-06-01", 2), day("1993-06-03", 3)});
  store->addDays(kActivityLog, std::vector<DayCounts>{day("1993-06-02", 4), day("1993-06-03", 5)});
  struct Case {
    const char* from;
    const char* to;
    const char* days;  // log and date of each, in order
  };
  // Both limits are included, as the case from 1993-06-02 to 1993-06-02 shows. The undated day
  // appears only in the first two cases, where `from` is "", and a range past the last day gives
  // nothing.
  const Case cases[] = {
      {"", "",
       "mailer undated|mailer 1993-06-01|activity 1993-06-02|activity 1993-06-03|mailer "
       "1993-06-03|"},
      {"", "1993-06-01", "mailer undated|mailer 1993-06-01|"},
      {"1993-06-01", "",
       "mailer 1993-06-01|activity 1993-06-02|activity 1993-06-03|mailer 1993-06-03|"},
      {"1993-06-02", "1993-06-02", "activity 1993-06-02|"},
      {"1993-06-03", "1993-06-09", "activity 1993-06-03|mailer 1993-06-03|"},
      {"1993-06-04", "", ""},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const LogDay& d : store->days(c.from, c.to))
      got += d.log + ' ' + (d.day.date.empty() ? "undated" : d.day.date) + '|';
    EXPECT_EQ(got, c.days) << "from " << c.from << " to " << c.to;
  }
}

TEST_F(HistoryStoreTest, WritesNotCommittedAreDropped) {
  makeHistory(file(), {day("1993-06-01", 2)});
  {
    // This store is destroyed without a commit, so its destructor must drop the 5 calls. The next
    // block drops a run by calling rollback itself.
    auto store = openHistory(file().string(), false);
    store->addDays(kMailerLog, std::vector<DayCounts>{day("1993-06-01", 5)});
  }
  {
    auto store = openHistory(file().string(), false);
    store->addRun({"1993-06-02T00:05:00+00:00", 1, 0, {}});
    store->rollback();
    // A second rollback must do nothing, as must the one the destructor makes after it.
    store->rollback();
  }
  auto store = openHistory(file().string(), true);
  EXPECT_EQ(describe(*store), "mailer 1993-06-01 totalSystemCalls=2\n");
  EXPECT_EQ(Sql(file()).value("SELECT count(*) FROM runs"), "0");
}

TEST_F(HistoryStoreTest, ANewHistoryIsMadeWholeUnderItsNameInWalMode) {
  ::umask(022);
  makeHistory(file(), {day("1993-06-01", 2)});
  struct stat st;
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // With the mask 022 set above, a file made with mode 0666 ends as 0644. Fixing the mask keeps
  // the expected mode independent of the shell that starts the tests.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename());
  // SQLite removes -wal and -shm when the last connection closes, so the history stands alone once
  // makeHistory has returned.
  EXPECT_EQ(names, std::vector<std::string>{"history.db"});
  Sql sql(file());
  EXPECT_EQ(sql.value("PRAGMA application_id"), std::to_string(0x546c5278));
  EXPECT_EQ(sql.value("PRAGMA user_version"), "1");
  EXPECT_EQ(sql.value("SELECT value FROM meta WHERE key = 'schema_version'"), "1");
  // WAL mode is recorded in the database file itself, so a fresh connection finds it without
  // asking for it.
  EXPECT_EQ(sql.value("PRAGMA journal_mode"), "wal");
}

TEST_F(HistoryStoreTest, AMissingHistoryReadsAsEmptyAndIsNotMadeByAReader) {
  auto store = openHistory(file().string(), true);
  EXPECT_EQ(store->days().size(), 0u);
  EXPECT_FALSE(store->position(kMailerLog).has_value());
  // The store takes writes and a commit although it was opened for reading. They go to its copy in
  // memory, so the directory must still be empty.
  store->addDays(kMailerLog, std::vector<DayCounts>{day("1993-06-01", 2)});
  store->commit();
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// A reader's writes stay in its copy, and a reader of a history no
// program has open makes no journal files beside it.
TEST_F(HistoryStoreTest, AReaderChangesNothingBesideTheHistory) {
  makeHistory(file(), {day("1993-06-01", 2)});
  auto before = snapshot(dir_.path());
  {
    auto store = openHistory(file().string(), true);
    store->addDays(kMailerLog, std::vector<DayCounts>{day("1993-06-01", 5)});
    // The reader sees its own write, 2 + 5 = 7, while the file beside it still holds 2.
    EXPECT_EQ(describe(*store), "mailer 1993-06-01 totalSystemCalls=7\n");
    store->commit();
    EXPECT_EQ(snapshot(dir_.path()), before);
  }
  EXPECT_EQ(snapshot(dir_.path()), before);
  EXPECT_EQ(describe(*openHistory(file().string(), true)),
            "mailer 1993-06-01 totalSystemCalls=2\n");
}

TEST_F(HistoryStoreTest, ReadersReadWhileARunHoldsItsTransaction) {
  makeHistory(file(), {day("1993-06-01", 2)});
  // The writer has its transaction from the moment it is opened and keeps it until commit. In WAL
  // mode others go on reading the last committed state meanwhile, so both kinds of reader see 2
  // first and 7 afterwards.
  auto writer = openHistory(file().string(), false);
  writer->addDays(kMailerLog, std::vector<DayCounts>{day("1993-06-01", 5)});
  EXPECT_EQ(describe(*openHistory(file().string(), true)),
            "mailer 1993-06-01 totalSystemCalls=2\n");
  Sql other(file());
  EXPECT_EQ(other.value("SELECT value FROM day_counts"), "2");
  writer->commit();
  EXPECT_EQ(describe(*openHistory(file().string(), true)),
            "mailer 1993-06-01 totalSystemCalls=7\n");
  EXPECT_EQ(other.value("SELECT value FROM day_counts"), "7");
}

struct BadHistory {
  const char* what;
  std::function<void(const fs::path& history)> arrange;
  const char* reason;  // in the message, after the history's names
  // False where only writing is impossible: a history that is locked or read-only can still be
  // read.
  bool readerRefusedToo;
};

// Each case's history is refused, for writing and (where it says) for
// reading, with its reason, and the directory is left byte for byte as it
// was.
void expectRefused(const fs::path& dir, const BadHistory& c) {
  SCOPED_TRACE(c.what);
  fs::path history = dir / "history.db";
  c.arrange(history);
  auto before = snapshot(dir);
  // The message names the history twice, the second time in parentheses. Both are the same path
  // here.
  std::string prefix = "tallyrix: history " + history.string() + " (" + history.string() + "): ";
  for (bool readOnly : {false, true}) {
    if (readOnly && !c.readerRefusedToo) continue;
    // Only HistoryRefused counts as a refusal. An exception of another type leaves this function
    // and fails the test.
    try {
      openHistory(history.string(), readOnly);
      ADD_FAILURE() << "not refused" << (readOnly ? " for reading" : "");
    } catch (const HistoryRefused& refused) {
      EXPECT_EQ(std::string(refused.what()).substr(0, prefix.size()), prefix);
      EXPECT_NE(std::string(refused.what()).find(c.reason), std::string::npos) << refused.what();
    }
    // Compared after each attempt, so a change made by the writer's refusal cannot be blamed on
    // the reader's.
    EXPECT_EQ(snapshot(dir), before);
  }
}

// Overwrites bytes in place: the file is opened without O_TRUNC and pwrite stays inside it, so its
// size is unchanged and the damage cannot be mistaken for a truncation.
void damage(const fs::path& path, std::uintmax_t offset, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST_F(HistoryStoreTest, WhatIsNoHistoryOfOursIsRefusedAndLeftAsItWas) {
  // Sixty days with every counter set spread the history over enough pages for half of them to be
  // cut off and for the fourth to be damaged.
  const std::vector<DayCounts> days = manyDays(60, 1);
  // Declared outside the cases because the lock must outlast the function that arranges it and
  // still be held while the history is opened.
  std::unique_ptr<Sql> locker;
  const BadHistory cases[] = {
      {"an empty file", [](const fs::path& h) { writeFile(h, ""); }, "an empty file", true},
      {"a text file", [](const fs::path& h) { writeFile(h, "CONNECT 2400/ARQ\r\n"); },
       "no SQLite database", true},
      {"a truncated history",
       [&](const fs::path& h) {
         makeHistory(h, days);
         // Keeps half the pages, rounded down to a whole page: 21 pages of 4096 bytes would become
         // 10, or 40960 bytes. The next case cuts inside a page instead, so both kinds of
         // truncation are covered.
         fs::resize_file(h, fs::file_size(h) / 4096 / 2 * 4096);
       },
       "truncated", true},
      {"a history cut inside a page",
       [&](const fs::path& h) {
         makeHistory(h, days);
         fs::resize_file(h, fs::file_size(h) - 100);
       },
       "truncated", true},
      {"another program's database",
       [](const fs::path& h) {
         // The table and the version look like a history's, but application_id is left at SQLite's
         // default of 0, and that alone must be enough for a refusal.
         Sql(h).exec(
             "CREATE TABLE meta(key, value); INSERT INTO meta VALUES ('schema_version', '1')");
       },
       "another program", true},
      {"a newer schema",
       [&](const fs::path& h) {
         makeHistory(h, days);
         Sql(h).exec("UPDATE meta SET value = '2' WHERE key = 'schema_version'");
       },
       "made by a newer tallyrix (its schema version is 2", true},
      {"a damaged page",
       [&](const fs::path& h) {
         makeHistory(h, days);
         // Byte 12288 is where the fourth page begins when pages have 4096 bytes, so the eight
         // bytes fall on that page's header.
         damage(h, 4096 * 3, std::string(8, '\xff'));
       },
       "damaged", true},
      {"a directory", [](const fs::path& h) { fs::create_directory(h); }, "not a regular file",
       true},
      {"a journal left without its history",
       [](const fs::path& h) { writeFile(h.string() + "-wal", "frames"); },
       "history.db-wal is there without the history", true},
      {"a history another program is writing",
       [&](const fs::path& h) {
         makeHistory(h, days);
         locker = std::make_unique<Sql>(h);
         // Takes the write lock and leaves a deletion uncommitted. A second writer must be
         // refused, while a reader still finds the committed rows.
         ASSERT_EQ(locker->exec("BEGIN IMMEDIATE; DELETE FROM day_counts"), SQLITE_OK);
       },
       "another program is using it", false},
  };
  for (const BadHistory& c : cases) {
    fs::path dir = dir_.path() / "case";
    fs::create_directory(dir);
    expectRefused(dir, c);
    // Closes the locking connection, which rolls its deletion back, before the directory is
    // removed for the next case.
    locker.reset();
    fs::remove_all(dir);
  }
}

TEST_F(HistoryStoreTest, AHistoryThatCannotBeWrittenIsRefusedForWriting) {
  // Permission bits do not hold root back, so neither case would be refused.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  const BadHistory cases[] = {
      {"a read-only file",
       [](const fs::path& h) {
         makeHistory(h, {day("1993-06-01", 2)});
         fs::permissions(h, fs::perms::owner_read | fs::perms::group_read);
       },
       "cannot be written", false},
      {"a read-only directory",
       [](const fs::path& h) {
         makeHistory(h, {day("1993-06-01", 2)});
         fs::permissions(h.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
       },
       "its directory cannot be written", false},
  };
  for (const BadHistory& c : cases) {
    fs::path dir = dir_.path() / "case";
    fs::create_directory(dir);
    expectRefused(dir, c);
    // What cannot be written must remain readable, even where no journal file can be created
    // beside it.
    EXPECT_EQ(describe(*openHistory((dir / "history.db").string(), true)),
              "mailer 1993-06-01 totalSystemCalls=2\n");
    // Without write permission on the directory its entries cannot be deleted. The read-only file
    // needs no such change, since unlinking depends on the directory's permissions alone.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
}

TEST_F(HistoryStoreTest, InASharedDirectoryOnlyTheRunsOwnFilesAreUsed) {
  if (!testing::asNobody("true")) GTEST_SKIP() << "needs root and setpriv to act as nobody";
  // The execute bits let nobody pass through to the paths below without being able to list this
  // directory.
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::path victim = dir_.path() / "victim.db";
  makeHistory(victim, {day("1993-06-01", 2)});
  std::string victimBytes = readFile(victim);
  auto nobody = [](const std::string& command) {
    ASSERT_TRUE(testing::asNobody(command)) << command;
  };
  const BadHistory cases[] = {
      {"another user's link",
       [&](const fs::path& h) { nobody("ln -s " + victim.string() + " " + h.string()); },
       "a link that another user may have put", true},
      {"another user's copy of a history",
       [&](const fs::path& h) { nobody("cp " + victim.string() + " " + h.string()); },
       "another user's file", true},
      {"another user's link as the journal",
       [&](const fs::path& h) {
         makeHistory(h, {day("1993-06-01", 2)});
         nobody("ln -s " + victim.string() + " " + h.string() + "-wal");
       },
       "history.db-wal beside it is a link or another user's file", true},
  };
  for (const BadHistory& c : cases) {
    fs::path dir = dir_.path() / "shared";
    fs::create_directory(dir);
    // Mode 1777, as /tmp commonly has: anyone may create files here, but the sticky bit keeps
    // users from removing or renaming each other's.
    fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
    expectRefused(dir, c);
    // The victim is a valid history, so a store that followed the link could write to it. Its
    // bytes must be untouched as well as the directory's.
    EXPECT_EQ(readFile(victim), victimBytes);
    fs::remove_all(dir);
  }

  // A file put there after the history was looked at is met when SQLite
  // itself opens the -wal, which would read another user's frames into the
  // history; once a history has been opened, every connection of the
  // process is held to the same rules there.
  fs::path dir = dir_.path() / "shared";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
  makeHistory(dir / "history.db", {day("1993-06-01", 2)});
  nobody("touch " + (dir / "history.db").string() + "-wal");
  {
    Sql late(dir / "history.db");
    EXPECT_EQ(late.value("SELECT count(*) FROM day_counts"), "");
    // The low byte is the primary result code, so the check holds whether SQLite reports plain
    // SQLITE_CANTOPEN or one of its extended forms.
    EXPECT_EQ(sqlite3_errcode(late.db) & 0xff, SQLITE_CANTOPEN) << sqlite3_errmsg(late.db);
  }
  EXPECT_EQ(readFile(victim), victimBytes);
}

// The sticky, world-writable mode is no reason to refuse by itself. The second call opens the file
// that the first one made, and its day adds up to 2 + 1 = 3.
TEST_F(HistoryStoreTest, TheRunsOwnHistoryInASharedDirectoryIsUsed) {
  fs::path shared = dir_.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  makeHistory(shared / "history.db", {day("1993-06-01", 2)});
  makeHistory(shared / "history.db", {day("1993-06-01", 1)});
  EXPECT_EQ(describe(*openHistory((shared / "history.db").string(), true)),
            "mailer 1993-06-01 totalSystemCalls=3\n");
}

TEST_F(HistoryStoreTest, ACommitOnAFullDiskLeavesTheHistoryAsItWas) {
  fs::path disk = dir_.path() / "disk";
  fs::create_directory(disk);
  testing::TmpfsMount mount(disk, "size=1m");
  if (!mount.ok()) GTEST_SKIP() << "no tmpfs can be mounted here, so no disk can be filled";
  fs::path history = disk / "history.db";
  makeHistory(history, {day("1993-06-01", 2)});
  std::string before = readFile(history);
  {
    // The store is opened and filled while there is still room, so that the shortage is met by the
    // commit.
    auto store = openHistory(history.string(), false);
    store->addDays(kMailerLog, manyDays(100, 1));
    {
      int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
      ASSERT_GE(fd, 0);
      std::string block(4096, 'x');
      // Writes whole blocks until one fails, which leaves no room for the commit's pages.
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      ::close(fd);
    }
    try {
      store->commit();
      ADD_FAILURE() << "committed on a full disk";
    } catch (const HistoryNotSaved& failure) {
      EXPECT_NE(std::string(failure.what()).find("tallyrix: history " + history.string()),
                std::string::npos)
          << failure.what();
      EXPECT_NE(std::string(failure.what()).find("full"), std::string::npos) << failure.what();
    }
  }
  // Room is needed again, because the history is opened for writing below to show that the failed
  // commit does not block a later run.
  fs::remove(disk / "filler");
  EXPECT_EQ(readFile(history), before);
  EXPECT_EQ(describe(*openHistory(history.string(), false)),
            "mailer 1993-06-01 totalSystemCalls=2\n");
}

TEST_F(HistoryStoreTest, ARunKilledInItsTransactionLeavesTheHistoryAsItWas) {
  makeHistory(file(), {day("1993-06-01", 2)});
  std::string before = readFile(file());
  // Output still in the buffers would be copied into the child by fork and might be printed twice.
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An exception must not unwind the child into the test runner, which would then run a second
    // time. It ends in _exit(1) instead, and the parent sees that no signal ended the child.
    try {
      auto store = openHistory(file().string(), false);
      // More than SQLite's page cache holds, so that pages reach the -wal.
      store->addDays(kMailerLog, manyDays(1200, 1));
      store->addRun({"1993-06-02T00:05:00+00:00", 1, 0, {}});
      ::kill(::getpid(), SIGKILL);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // Shows that the kill left a journal behind, so the next open really has a dead run's pages to
  // deal with.
  EXPECT_TRUE(fs::exists(file().string() + "-wal"));
  // In WAL mode uncommitted pages go to the journal, so the main file must be the same byte for
  // byte. Opening it again then ignores the frames that have no commit.
  EXPECT_EQ(readFile(file()), before);
  auto store = openHistory(file().string(), false);
  EXPECT_EQ(describe(*store), "mailer 1993-06-01 totalSystemCalls=2\n");
  EXPECT_EQ(Sql(file()).value("SELECT count(*) FROM runs"), "0");
}

}  // namespace
}  // namespace tallyrix
