/*
 * Stores a board's history in SQLite tables and decides whether an open database is such a
 * history. SqliteHistory does its SQL through Statement, which turns SQLite's result codes into
 * SqliteFailure; its reading and writing wrappers then turn those into HistoryRefused or
 * HistoryNotSaved. A store starts with its transaction counted as open, so the connection given to
 * storeOver must already have one begun, or the commit fails. After a commit, a rollback or a
 * failed write, further writes are refused, while reads still work. Days are added to the rows
 * already there, whereas a position replaces the old one.
 */
#include "history/sqlite_history.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace tallyrix {

namespace {

// WITHOUT ROWID: every table is looked up by its whole key, which is then
// stored once instead of beside a row number.
constexpr const char* kSchema = R"sql(
CREATE TABLE meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE day_counts(
  log TEXT NOT NULL CHECK (log IN ('activity', 'mailer')),
  day TEXT NOT NULL,
  counter TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY (log, day, counter)
) WITHOUT ROWID;
CREATE TABLE day_calls_by_speed(
  log TEXT NOT NULL CHECK (log IN ('activity', 'mailer')),
  day TEXT NOT NULL,
  speed INTEGER NOT NULL,
  calls INTEGER NOT NULL,
  hst INTEGER NOT NULL,
  arq INTEGER NOT NULL,
  v42bis INTEGER NOT NULL,
  v32bis INTEGER NOT NULL,
  v32 INTEGER NOT NULL,
  lapm INTEGER NOT NULL,
  mnp INTEGER NOT NULL,
  PRIMARY KEY (log, day, speed)
) WITHOUT ROWID;
CREATE TABLE day_calls_by_hour(
  log TEXT NOT NULL CHECK (log IN ('activity', 'mailer')),
  day TEXT NOT NULL,
  hour INTEGER NOT NULL CHECK (hour BETWEEN -1 AND 23),
  received INTEGER NOT NULL,
  made INTEGER NOT NULL,
  PRIMARY KEY (log, day, hour)
) WITHOUT ROWID;
CREATE TABLE log_positions(
  log TEXT PRIMARY KEY CHECK (log IN ('activity', 'mailer')),
  host_path TEXT NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  offset INTEGER NOT NULL,
  skip_stamp_line_end INTEGER NOT NULL,
  size INTEGER NOT NULL,
  head_digest TEXT NOT NULL,
  tail_digest TEXT NOT NULL,
  resumable INTEGER NOT NULL,
  style TEXT NOT NULL,
  scanner_state BLOB NOT NULL,
  activity_as_of TEXT NOT NULL,
  last_moment TEXT NOT NULL,
  lines_at_last_moment INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE position_totals(
  log TEXT NOT NULL REFERENCES log_positions(log) ON DELETE CASCADE,
  counter TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY (log, counter)
) WITHOUT ROWID;
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  started TEXT NOT NULL,
  elapsed_seconds REAL NOT NULL,
  exit_status INTEGER NOT NULL
);
CREATE TABLE run_logs(
  run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  log TEXT NOT NULL,
  from_offset INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  lines INTEGER NOT NULL,
  PRIMARY KEY (run_id, log)
) WITHOUT ROWID;
CREATE INDEX day_counts_by_day ON day_counts(day);
)sql";

// Owns one prepared statement and finalizes it, which is why it cannot be copied. Parameters are
// numbered from 1 and result columns from 0, as in SQLite. The bind methods return the statement
// so that calls can be chained.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) throw SqliteFailure(rc, sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // An empty view may have no data at all, which SQLite would bind as NULL.
  Statement& bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. Callers rely on it:
    // setPosition binds the temporary strings of hex16 and runs the statement only after they are
    // gone.
    return check(sqlite3_bind_text(stmt_, i, text.empty() ? "" : text.data(),
                                   static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  Statement& bindBlob(int i, std::string_view bytes) {
    return check(sqlite3_bind_blob(stmt_, i, bytes.empty() ? "" : bytes.data(),
                                   static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  }
  Statement& bind(int i, std::int64_t value) { return check(sqlite3_bind_int64(stmt_, i, value)); }
  // SQLite has only signed integers, so a value of 2^63 or more is stored as a negative one. The
  // cast in count() restores it: 2^64 - 1 is stored as -1 and read back as 2^64 - 1.
  Statement& bind(int i, std::uint64_t value) { return bind(i, static_cast<std::int64_t>(value)); }
  Statement& bind(int i, double value) { return check(sqlite3_bind_double(stmt_, i, value)); }

  // True while a row is there to read.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Anything else, such as a lock held elsewhere or a broken constraint, is thrown; there is no
    // retry.
    throw SqliteFailure(rc, sqlite3_errmsg(db_));
  }
  // For statements whose rows do not matter. The reset makes the statement ready for the next set
  // of values, so one prepared insert serves a whole loop.
  void run() {
    step();
    reset();
  }
  void reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bound values. Clearing them turns a forgotten parameter into NULL,
    // which a NOT NULL column refuses, instead of repeating the previous row's value.
    sqlite3_clear_bindings(stmt_);
  }

  std::int64_t integer(int i) const { return sqlite3_column_int64(stmt_, i); }
  std::uint64_t count(int i) const { return static_cast<std::uint64_t>(integer(i)); }
  double real(int i) const { return sqlite3_column_double(stmt_, i); }
  std::string text(int i) const {
    const unsigned char* p = sqlite3_column_text(stmt_, i);
    return p == nullptr ? std::string()
                        : std::string(reinterpret_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  }
  std::string blob(int i) const {
    const void* p = sqlite3_column_blob(stmt_, i);
    return p == nullptr ? std::string()
                        : std::string(static_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
  }

 private:
  Statement& check(int rc) {
    if (rc != SQLITE_OK) throw SqliteFailure(rc, sqlite3_errmsg(db_));
    return *this;
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Writes all 16 digits, so 0x0123456789abcdef keeps its leading zero. The buffer holds them and
// the closing NUL.
std::string hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The inverse of hex16. Text without any hex digits gives 0 and raises nothing.
std::uint64_t fromHex(const std::string& text) {
  return static_cast<std::uint64_t>(std::strtoull(text.c_str(), nullptr, 16));
}

// Finds the field for a counter name stored in a row. The map is built at the first call. An
// unknown name gives a null member pointer, and the readers then skip that row.
std::int64_t StatisticsRecord::*memberNamed(const std::string& name) {
  static const std::map<std::string, std::int64_t StatisticsRecord::*, std::less<>> byName = [] {
    std::map<std::string, std::int64_t StatisticsRecord::*, std::less<>> names;
    for (const CounterField& field : counterFields()) names.emplace(field.name, field.member);
    return names;
  }();
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

class SqliteHistory final : public HistoryStore {
 public:
  SqliteHistory(sqlite3* db, std::string label) : db_(db), label_(std::move(label)) {}
  ~SqliteHistory() override {
    // Drops whatever was not committed before the connection closes. After a commit it does
    // nothing.
    rollback();
    sqlite3_close_v2(db_);
  }

  std::optional<LogPosition> position(std::string_view log) override {
    return reading([&] { return readPosition(log); });
  }

  std::vector<LogDay> days(std::string_view from, std::string_view to) override {
    return reading([&] { return readDays(from, to); });
  }

  void addDays(std::string_view log, std::span<const DayCounts> days) override {
    writing([&] {
      // In these upserts a bare column name is the stored value and `excluded` is the new one, so
      // a day with 2 calls that gets 1 more ends at 3.
      Statement count(db_,
                      "INSERT INTO day_counts(log, day, counter, value) VALUES (?1, ?2, ?3, ?4)"
                      " ON CONFLICT DO UPDATE SET value = value + excluded.value");
      // A day's counter that comes back to 0 (a call taken back by the
      // next day's line) is not kept, as one never counted is not.
      Statement zero(db_, "DELETE FROM day_counts WHERE log = ?1 AND day = ?2 AND value = 0");
      Statement speed(db_,
                      "INSERT INTO day_calls_by_speed(log, day, speed, calls, hst, arq, v42bis,"
                      " v32bis, v32, lapm, mnp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10,"
                      " ?11) ON CONFLICT DO UPDATE SET calls = calls + excluded.calls,"
                      " hst = hst + excluded.hst, arq = arq + excluded.arq,"
                      " v42bis = v42bis + excluded.v42bis, v32bis = v32bis + excluded.v32bis,"
                      " v32 = v32 + excluded.v32, lapm = lapm + excluded.lapm,"
                      " mnp = mnp + excluded.mnp");
      Statement hour(db_,
                     "INSERT INTO day_calls_by_hour(log, day, hour, received, made)"
                     " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT DO UPDATE SET"
                     " received = received + excluded.received, made = made + excluded.made");
      for (const DayCounts& day : days) {
        for (const CounterField& field : counterFields()) {
          // Negative values are added too: they take back what an earlier run counted.
          std::int64_t value = day.counts.*field.member;
          if (value != 0)
            count.bind(1, log).bind(2, day.date).bind(3, field.name).bind(4, value).run();
        }
        // Runs after the day's counters have been added, since only then is it known which sums
        // came out as 0.
        zero.bind(1, log).bind(2, day.date).run();
        for (const auto& [rate, tally] : day.calls.bySpeed) {
          speed.bind(1, log).bind(2, day.date).bind(3, rate).bind(4, tally.calls);
          // Parameters 5 to 11 are the columns hst to mnp, so the order of the types must match
          // the column list above and the one in readDays. A type beyond the seventh would have no
          // parameter, and its bind would fail.
          for (std::size_t t = 0; t < kConnectionTypeCount; ++t)
            speed.bind(static_cast<int>(5 + t), tally.types[t]);
          speed.run();
        }
        // The pass with h = 24 is for the calls without a time, which are stored as hour -1. Hours
        // without calls get no row.
        for (std::size_t h = 0; h <= 24; ++h) {
          const CallTally::HourCount& calls = h < 24 ? day.calls.byHour[h] : day.calls.untimed;
          if (calls.received == 0 && calls.made == 0) continue;
          hour.bind(1, log).bind(2, day.date);
          hour.bind(3, h < 24 ? static_cast<std::int64_t>(h) : std::int64_t{-1});
          hour.bind(4, calls.received).bind(5, calls.made).run();
        }
      }
    });
  }

  void setPosition(const LogPosition& p) override {
    writing([&] {
      // The old position's totals go with it through ON DELETE CASCADE, which SQLite applies only
      // while foreign_keys is on for the connection. Without it the old totals would stay, and
      // inserting the same counter again would break the primary key.
      Statement gone(db_, "DELETE FROM log_positions WHERE log = ?1");
      gone.bind(1, p.log).run();
      Statement row(db_,
                    "INSERT INTO log_positions(log, host_path, device, inode, offset,"
                    " skip_stamp_line_end, size, head_digest, tail_digest, resumable, style,"
                    " scanner_state, activity_as_of, last_moment, lines_at_last_moment)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
      row.bind(1, p.log).bind(2, p.hostPath).bind(3, p.device).bind(4, p.inode);
      // The flags are made std::int64_t because a bool converts equally well to each of the three
      // numeric bind overloads, and the call would be ambiguous.
      row.bind(5, p.offset).bind(6, std::int64_t{p.skipStampLineEnd}).bind(7, p.size);
      row.bind(8, hex16(p.headDigest)).bind(9, hex16(p.tailDigest));
      row.bind(10, std::int64_t{p.resumable}).bind(11, p.style).bindBlob(12, p.scannerState);
      row.bind(13, p.totals.activityAsOf).bind(14, p.lastMoment).bind(15, p.linesAtLastMoment);
      row.run();
      Statement total(db_, "INSERT INTO position_totals(log, counter, value) VALUES (?1, ?2, ?3)");
      for (const CounterField& field : counterFields()) {
        std::int64_t value = p.totals.*field.member;
        // Zero totals are not stored. On reading, a counter without a row keeps the value a new
        // LogPosition gives it.
        if (value != 0) total.bind(1, p.log).bind(2, field.name).bind(3, value).run();
      }
    });
  }

  void addRun(const RunRecord& run) override {
    writing([&] {
      Statement row(db_,
                    "INSERT INTO runs(started, elapsed_seconds, exit_status) VALUES (?1, ?2, ?3)");
      row.bind(1, run.started).bind(2, run.elapsedSeconds).bind(3, std::int64_t{run.exitStatus});
      row.run();
      // `id` is the INTEGER PRIMARY KEY and so the rowid that SQLite has just chosen. The rows in
      // run_logs need it as their run_id.
      std::int64_t id = sqlite3_last_insert_rowid(db_);
      Statement log(db_,
                    "INSERT INTO run_logs(run_id, log, from_offset, bytes, lines)"
                    " VALUES (?1, ?2, ?3, ?4, ?5)");
      // The key is (run_id, log), so a run that lists the same log twice fails here, and with it
      // all the run's writes.
      for (const LogRead& read : run.logs)
        log.bind(1, id)
            .bind(2, read.log)
            .bind(3, read.fromOffset)
            .bind(4, read.bytes)
            .bind(5, read.lines)
            .run();
    });
  }

  void commit() override {
    writing([&] {
      // Goes through writing(), so a second commit, or one after a failed write, raises
      // HistoryNotSaved. `open_` is cleared only once COMMIT has succeeded; if it fails, rollback
      // still finds it set and can end the transaction.
      execSql(db_, "COMMIT");
      open_ = false;
    });
  }

  void rollback() noexcept override {
    // Makes repeated calls harmless: the caller, a failed write and the destructor may all come
    // here for the same transaction.
    if (!open_) return;
    open_ = false;
    // A failed COMMIT may have ended the transaction already.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  std::optional<LogPosition> readPosition(std::string_view log) {
    Statement row(db_,
                  "SELECT host_path, device, inode, offset, skip_stamp_line_end, size,"
                  " head_digest, tail_digest, resumable, style, scanner_state, activity_as_of,"
                  " last_moment, lines_at_last_moment FROM log_positions WHERE log = ?1");
    row.bind(1, log);
    if (!row.step()) return std::nullopt;
    LogPosition p;
    p.log = std::string(log);
    // The column numbers follow the SELECT list above, which starts at host_path because the log
    // is already known. A column added in the middle shifts those after it.
    p.hostPath = row.text(0);
    p.device = row.count(1);
    p.inode = row.count(2);
    p.offset = row.count(3);
    p.skipStampLineEnd = row.integer(4) != 0;
    p.size = row.count(5);
    p.headDigest = fromHex(row.text(6));
    p.tailDigest = fromHex(row.text(7));
    p.resumable = row.integer(8) != 0;
    p.style = row.text(9);
    p.scannerState = row.blob(10);
    p.totals.activityAsOf = row.text(11);
    p.lastMoment = row.text(12);
    p.linesAtLastMoment = row.integer(13);
    Statement totals(db_, "SELECT counter, value FROM position_totals WHERE log = ?1");
    totals.bind(1, log);
    while (totals.step()) {
      if (auto member = memberNamed(totals.text(0))) p.totals.*member = totals.integer(1);
    }
    return p;
  }

  std::vector<LogDay> readDays(std::string_view from, std::string_view to) {
    // "" sorts before every date, so the undated rows fall inside a range
    // with no lower limit and outside any other.
    constexpr const char* kWhere = " WHERE day >= ?1 AND (?2 = '' OR day <= ?2)";
    // The key has the day before the log, so walking the map gives date order and then log order.
    // The three queries below need no ORDER BY and can fill the same entry.
    std::map<std::pair<std::string, std::string>, LogDay> found;
    auto dayOf = [&found](const std::string& log, const std::string& day) -> DayCounts& {
      // Creates the entry at its first use from any of the three tables, so a day that has calls
      // but no counters is returned as well.
      LogDay& entry = found[{day, log}];
      entry.log = log;
      entry.day.date = day;
      return entry.day;
    };
    Statement counts(
        db_, (std::string("SELECT log, day, counter, value FROM day_counts") + kWhere).c_str());
    counts.bind(1, from).bind(2, to);
    while (counts.step()) {
      DayCounts& day = dayOf(counts.text(0), counts.text(1));
      if (auto member = memberNamed(counts.text(2))) day.counts.*member = counts.integer(3);
    }
    Statement speeds(db_, (std::string("SELECT log, day, speed, calls, hst, arq, v42bis, v32bis,"
                                       " v32, lapm, mnp FROM day_calls_by_speed") +
                           kWhere)
                              .c_str());
    speeds.bind(1, from).bind(2, to);
    while (speeds.step()) {
      CallTally::SpeedCount& speed =
          dayOf(speeds.text(0), speeds.text(1)).calls.bySpeed[speeds.count(2)];
      speed.calls = speeds.count(3);
      // Columns 4 to 10 are hst to mnp, in the same order in which addDays binds them.
      for (std::size_t t = 0; t < kConnectionTypeCount; ++t)
        speed.types[t] = speeds.count(static_cast<int>(4 + t));
    }
    Statement hours(
        db_, (std::string("SELECT log, day, hour, received, made FROM day_calls_by_hour") + kWhere)
                 .c_str());
    hours.bind(1, from).bind(2, to);
    while (hours.step()) {
      DayCalls& calls = dayOf(hours.text(0), hours.text(1)).calls;
      std::int64_t hour = hours.integer(2);
      // The schema allows -1 to 23, so the remainder changes nothing for a valid row (13 stays
      // 13). It keeps the index inside the 24 hours whatever the file holds.
      CallTally::HourCount& count =
          hour < 0 ? calls.untimed : calls.byHour[static_cast<std::size_t>(hour % 24)];
      count.received = hours.count(3);
      count.made = hours.count(4);
    }
    std::vector<LogDay> result;
    result.reserve(found.size());
    for (auto& [key, day] : found) result.push_back(std::move(day));
    return result;
  }

  // A write that fails leaves nothing of the run's writes: a half-written
  // run is worse than none, since the next run would add its days again.
  template <typename Write>
  void writing(Write write) {
    // After an earlier failure its reason is repeated. Otherwise the transaction ended by a commit
    // or a rollback, and the message says so.
    if (!open_) {
      throw HistoryNotSaved("tallyrix: " + label_ + " was not saved: " +
                            (failed_.empty() ? "written after its transaction ended" : failed_));
    }
    try {
      write();
    } catch (const SqliteFailure& failure) {
      // Only SqliteFailure leads to this rollback. Another exception passes through with the
      // transaction still open, and the destructor then drops it.
      rollback();
      failed_ = std::string(failure.what()) + "; it holds what it held before this run";
      throw HistoryNotSaved("tallyrix: " + label_ + " was not saved: " + failed_);
    }
  }

  // What cannot be read stops the run before it writes, as a history that
  // cannot be opened does.
  template <typename Read>
  auto reading(Read read) -> decltype(read()) {
    try {
      // `read` must return a finished value and not something still tied to its statements, since
      // those are finalized when it returns. A failed read does not end the transaction.
      return read();
    } catch (const SqliteFailure& failure) {
      throw HistoryRefused("tallyrix: " + label_ + ": cannot be read: " + failure.what());
    }
  }

  sqlite3* db_;
  // Stands right after "tallyrix: " in the messages and tells the user which history is meant.
  std::string label_;
  // True from the start: the class never begins a transaction itself and expects `db` to be in
  // one.
  bool open_ = true;
  std::string failed_;  // why a write failed, for the writes after it
};

}  // namespace

// Runs one or more statements separated by semicolons and stops at the first that fails; in
// autocommit mode those before it remain in effect. SQLite allocates the message, so it is copied
// and freed before the throw.
void execSql(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return;
  std::string what = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  throw SqliteFailure(rc, what);
}

// Needs a database without these tables, since CREATE TABLE fails on one that exists. Outside a
// transaction each statement would commit by itself, and a failure midway would leave half a
// schema.
void createHistorySchema(sqlite3* db) {
  execSql(db, kSchema);
  execSql(db, ("PRAGMA application_id = " + std::to_string(kHistoryApplicationId) +
               "; PRAGMA user_version = " + std::to_string(kHistorySchemaVersion) +
               "; INSERT INTO meta(key, value) VALUES ('schema_version', '" +
               std::to_string(kHistorySchemaVersion) + "')")
                  .c_str());
}

// Returns "" for a history that can be used and otherwise the reason it cannot, worded to follow
// the file's name in a message. SQL that cannot be run at all raises SqliteFailure instead.
std::string historyRefusal(sqlite3* db) {
  Statement check(db, "PRAGMA quick_check");
  // The check gives the single row "ok" or a row for each problem, of which only the first is
  // reported. No row at all also counts as damage.
  std::string verdict = check.step() ? check.text(0) : "";
  if (verdict != "ok") {
    return "damaged (SQLite's quick check says: " + verdict +
           "); restore it from a backup or name another history";
  }
  Statement id(db, "PRAGMA application_id");
  // SQLite hands the id back as a signed 32-bit number. The cast lets it be compared as unsigned,
  // so an id with its top bit set would match too.
  if (!id.step() || static_cast<std::uint32_t>(id.integer(0)) != kHistoryApplicationId)
    return "an SQLite database of another program, not a tallyrix history";
  // Looks for the table first, because preparing a SELECT on a missing one would raise an SQL
  // error instead of giving this reason.
  Statement hasMeta(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'meta'");
  if (!hasMeta.step()) return "an SQLite database of another program, not a tallyrix history";
  Statement version(db, "SELECT value FROM meta WHERE key = 'schema_version'");
  if (!version.step()) return "an SQLite database of another program, not a tallyrix history";
  std::string text = version.text(0);
  if (text == std::to_string(kHistorySchemaVersion)) return "";
  char* end = nullptr;
  long number = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number. With 1 as the known version, "2" is reported as newer, while
  // "0", "2x" and an empty value fall through to the last message.
  if (!text.empty() && *end == '\0' && number > kHistorySchemaVersion) {
    return "made by a newer tallyrix (its schema version is " + text + "; this one knows " +
           std::to_string(kHistorySchemaVersion) + "); run that version or name another history";
  }
  return "of a schema version this tallyrix does not know (" + text + ")";
}

// The store takes over `db` and closes it when it is destroyed, so the caller must not close it as
// well.
std::unique_ptr<HistoryStore> storeOver(sqlite3* db, std::string label) {
  return std::make_unique<SqliteHistory>(db, std::move(label));
}

}  // namespace tallyrix
