#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/call_tally.h"
#include "base/day_counts.h"
#include "base/statistics_record.h"

namespace tallyrix {

// How a log's lines tell their date and time.
enum class LineDating : std::uint8_t {
  // Day headers ("----------  Tue 01 Jun 93, ...") give the date of the lines
  // after them; a line's time is HH:MM:SS in columns 3-10.
  DayHeaders,
  // Each line carries its day and month ("01-Jun") in columns 3-8 and its
  // time in columns 10-17, and no year: the year of the log's last date is
  // the run's (or the one before, when that date is later in the year than
  // the run's), and each step back across January goes back a year.
  DayMonthColumns,
  // The same with a blank between day and month ("26 Dec"), as binkd
  // writes them, and the same year rule.
  DayMonthBlank,
};

// Splits a scan's counts by day: between the lines of two days, what the
// log's running totals gained since the day began is that day's. The scan
// counts as it always does; the book only looks at each line's date and
// time first, and cuts the batches where a day begins, so that the totals
// can be read between two lines.
//
// A log that the history has counted before but that is read from its
// first line again (rotated, trimmed) adds only what came after the last
// moment the history counted from it, the lines at that very moment
// matched by count (countOnlyAfter). Lines before the log's first date
// then go nowhere; in a log new to the history they are the undated day.
class DayBook {
 public:
  // `counts` and `calls` (nullptr when the scan tallies none) are the log's
  // running totals, which the scan counts into; they hold what the log
  // counted before the lines the book is shown.
  DayBook(LineDating dating, const StatisticsRecord& counts, const CallTally* calls);

  // The totals and tally the scan's counts went to, once they were moved
  // there from the ones the book was made with, holding the same.
  void follow(const StatisticsRecord& counts, const CallTally* calls) {
    counts_ = &counts;
    calls_ = calls;
  }

  // Goes on from where a book that saveState wrote stopped, the log read
  // on from there; false when the state cannot be read.
  bool loadState(std::string_view text);
  std::string saveState() const;

  // Only the lines after `moment` ("YYYY-MM-DD HH:MM:SS") go to the days,
  // and of those at `moment` the first `linesAtMoment` do not.
  void countOnlyAfter(std::string_view moment, std::int64_t linesAtMoment);

  // Counts a batch of lines with `countLines`, called with the batch cut
  // where a day begins.
  template <typename CountLines>
  void countBatch(std::span<const std::string_view> lines, CountLines&& countLines) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!beginsPiece(lines[i])) continue;
      if (i > from) countLines(lines.subspan(from, i - from));
      startPiece();
      from = i;
    }
    if (from < lines.size()) countLines(lines.subspan(from));
  }

  // Once every line has been counted; `today` is the run's date
  // (YYYY-MM-DD), which gives a log without years its years.
  void finish(std::string_view today);

  // After finish: the days, in date order, "" (undated) first, one at a
  // time (a log of many years holds many thousand days, each kept small
  // here), or all at once.
  void forEachDay(const std::function<void(const DayCounts&)>& onDay) const;
  std::vector<DayCounts> days() const;
  // After finish: the last moment counted ("" when no line had one) and
  // how many lines stood at it.
  const std::string& lastMoment() const { return lastMomentText_; }
  std::int64_t linesAtLastMoment() const { return linesAtLastMoment_; }

 private:
  // What a stretch of lines added, with only the counters and calls it
  // changed: most lines of a day touch few of the ninety counters.
  struct Gains {
    std::vector<std::pair<std::uint8_t, std::int64_t>> counters;  // by counterFields() index
    std::vector<std::pair<std::uint64_t, CallTally::SpeedCount>> speeds;
    std::vector<std::pair<std::int8_t, CallTally::HourCount>> hours;  // -1: untimed

    void add(const Gains& more);
    bool empty() const { return counters.empty() && speeds.empty() && hours.empty(); }
  };
  struct Piece {
    std::int64_t day = 0;
    bool passesGate = false;
    Gains gains;
  };

  // Whether `line` begins a new piece; notes its date and time.
  bool beginsPiece(std::string_view line);
  void startPiece();
  void closePiece();
  DayCalls callsNow() const;

  LineDating dating_;
  const StatisticsRecord* counts_;
  const CallTally* calls_;
  StatisticsRecord countsAtStart_;
  DayCalls callsAtStart_;
  std::vector<Piece> pieces_;
  std::map<std::int64_t, Gains> byDay_;
  bool afterGate_ = false;

  // A day is year * 10000 + month * 100 + day; 0 is no date. In a log
  // without years, until finish, the year is a count of steps across
  // January from the first date (yearsKnown_ false).
  std::int64_t day_ = 0;
  std::int64_t pendingDay_ = 0;
  bool piecePasses_ = false;
  std::int64_t year_ = 0;
  int month_ = 0;
  bool yearsKnown_ = true;
  char dateBytes_[6] = {};  // the day-and-month columns of the last dated line

  // The moments are day * 1000000 + HHMMSS.
  std::int64_t lastMoment_ = 0;
  std::int64_t linesAtLast_ = 0;

  // The gate of countOnlyAfter: its moment (day in full, and day and month
  // alone for a log without years), the lines at it, and how many of those
  // this year has shown.
  bool gated_ = false;
  std::int64_t gateMoment_ = 0;
  std::int64_t gateLines_ = 0;
  std::int64_t gateYearSeen_ = 0;
  std::int64_t gateLinesSeen_ = 0;
  bool gatePassedThisYear_ = false;
  bool gatePassed_ = false;
  bool pendingPass_ = false;

  std::string lastMomentText_;
  std::int64_t linesAtLastMoment_ = 0;
};

}  // namespace tallyrix
