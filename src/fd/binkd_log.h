#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/call_tally.h"
#include "base/console.h"
#include "base/log_keeping.h"
#include "base/mark_tape.h"
#include "base/statistics_record.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace tallyrix {

// The mailer log's style when binkd writes it, as the outputs and a
// history name it.
inline constexpr std::string_view kBinkdLogStyleName = "binkd";

// The parts of one binkd line: "+ 26 Dec 10:28:10 [31429] text".
struct BinkdLine {
  std::string_view date;  // "26 Dec"
  int hour = 0;
  std::uint32_t pid = 0;
  std::string_view text;
};

// Whether `line` has binkd's shape (level mark, day, month, time, the
// session's id in brackets, a blank); fills `parts` when it has.
bool parseBinkdLine(std::string_view line, BinkdLine& parts);

// Counts binkd's lines into the record's mailer counters, with the marks
// the mailer log's rows show for the same events. Sessions are told apart
// by their id, as their lines interleave.
class BinkdLineCounter {
 public:
  // How many sessions with a password refused and no "done" yet are kept
  // apart, and how many remote mailers' names are listed (see count).
  static constexpr std::size_t kMostOpenSessions = 64;
  static constexpr std::size_t kMostMailerNames = 32;
  static constexpr std::size_t kLongestMailerName = 40;
  // Where names past kMostMailerNames are counted.
  static constexpr std::string_view kOtherMailers = "(others)";

  BinkdLineCounter(StatisticsRecord& record, MarkTape& marks) : record_(record), marks_(marks) {}

  // Counts one line; a line without binkd's shape counts nothing.
  void count(std::string_view line);

  // Every session is also counted into `calls` by its hour and date;
  // nullptr, the default, counts none.
  void tallyCallsInto(CallTally* calls) { calls_ = calls; }

  // Once the log was read from its first line: the calls' dates take their
  // years, the last date's the run's (`today`, YYYY-MM-DD) or the one
  // before when it falls later in the year, back a year at each step back
  // across January.
  void settleYears(std::string_view today);

  // Each remote mailer's name (from the VER lines) with how many sessions
  // named it, in the order first seen.
  const std::vector<std::pair<std::string, std::int64_t>>& remoteMailers() const {
    return mailers_;
  }

  // What the counter carries from line to line, as LogKeeping keeps it;
  // the empty state is a log's start.
  std::string saveState() const;
  bool loadState(std::string_view state);

 private:
  struct OpenSession {
    std::uint32_t pid = 0;
    std::uint64_t since = 0;  // 0: the slot is free
  };

  void passwordRefused(std::uint32_t pid);
  bool takePasswordRefused(std::uint32_t pid);
  void noteMailer(std::string_view text);
  std::uint32_t dateOf(std::string_view date);

  StatisticsRecord& record_;
  MarkTape& marks_;
  CallTally* calls_ = nullptr;
  std::array<OpenSession, kMostOpenSessions> refused_{};
  std::uint64_t sessionsSeen_ = 0;
  std::vector<std::pair<std::string, std::int64_t>> mailers_;

  // The year rule as the day book keeps it: until settleYears the years
  // count steps across January from kFirstYear.
  static constexpr std::int64_t kFirstYear = 5000;
  bool yearsKnown_ = false;
  std::int64_t year_ = kFirstYear;
  int month_ = 0;
  std::array<char, 6> dateBytes_{};
  std::uint32_t dateKey_ = 0;
};

class BinkdLogScanner {
 public:
  BinkdLogScanner(Files& files, Console& console, Clock& clock)
      : files_(files), console_(console), clock_(clock) {}

  // Reads the binkd log `logName` in the current directory from its first
  // line to its end, counting into `record` and marking each event, then
  // appends the mailer log's stamp line. With `keeping`, as
  // FdLogScanner::scan. `today` (YYYY-MM-DD) gives the lines their years.
  void scan(std::string_view logName, StatisticsRecord& record, std::string_view today,
            LogKeeping* keeping = nullptr);

  void tallyCallsInto(CallTally* calls) { calls_ = calls; }

  const std::string& lastScanState() const { return scanState_; }
  const std::vector<std::pair<std::string, std::int64_t>>& remoteMailers() const {
    return mailers_;
  }

 private:
  Files& files_;
  Console& console_;
  Clock& clock_;
  CallTally* calls_ = nullptr;
  std::string scanState_;
  std::vector<std::pair<std::string, std::int64_t>> mailers_;
};

}  // namespace tallyrix
