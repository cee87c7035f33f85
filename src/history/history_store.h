#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/day_counts.h"
#include "base/log_keeping.h"
#include "base/statistics_record.h"

namespace tallyrix {

// Where counting stopped in one log (see KeptPosition), and which log and
// file it was.
struct LogPosition : KeptPosition {
  std::string log;  // kActivityLog or kMailerLog
  std::string hostPath;
};

// What one log gave one run.
struct LogRead {
  std::string log;
  std::uint64_t fromOffset = 0;
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
};

struct RunRecord {
  std::string started;  // ISO 8601 with the offset from UTC
  double elapsedSeconds = 0;
  int exitStatus = 0;
  std::vector<LogRead> logs;
};

// Why a history cannot be used: the run stops before it writes anything.
struct HistoryRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A commit that did not happen; the history is as it was before the run.
struct HistoryNotSaved : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A board's history in an SQLite database (see docs/history.md). A run
// opens it before it writes anything; writing runs in one transaction,
// taken when the history is opened for writing, so that another program
// holding the database is found before the run changes any file. A write
// that fails rolls back all the run's writes and raises HistoryNotSaved,
// as does every write after it; a read that fails raises HistoryRefused.
class HistoryStore {
 public:
  virtual ~HistoryStore() = default;

  // The position recorded for `log`, if any.
  virtual std::optional<LogPosition> position(std::string_view log) = 0;
  // Every day of every log, in date order and then by log, from `from` to
  // `to` (YYYY-MM-DD, both included; "" means no limit). The undated rows
  // come first, and only when `from` is "".
  virtual std::vector<LogDay> days(std::string_view from = {}, std::string_view to = {}) = 0;

  // Adds the days' counts to what the history holds for them in `log`.
  virtual void addDays(std::string_view log, std::span<const DayCounts> days) = 0;
  // Replaces the position of `position.log`.
  virtual void setPosition(const LogPosition& position) = 0;
  virtual void addRun(const RunRecord& run) = 0;
  // Makes the run's writes lasting (raising HistoryNotSaved, after rolling
  // them back, when it cannot), or drops them.
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
};

// Opens the history at `hostPath`, creating it when missing unless
// `readOnly`. A file that is no such history, one of a newer schema, a
// damaged one, one another program holds, or one where a planted file or
// link could stand is refused with HistoryRefused, whose message names the
// file and says why; the file is then left as it was. Read-only, the
// history is read into memory at once and what is written changes only
// that copy; a missing one reads as a history with no rows.
std::unique_ptr<HistoryStore> openHistory(const std::string& hostPath, bool readOnly);

// A history held in memory, for tests of what uses one.
std::unique_ptr<HistoryStore> memoryHistory();

}  // namespace tallyrix
