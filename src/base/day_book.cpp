/*
 * Splits the running counts of a log into days by taking differences between snapshots. The caller
 * passes a line to beginsPiece, and when that returns true calls startPiece before counting the
 * line, or its counts would fall to the piece before. A piece is a run of lines of one day, split
 * once more where the gate of countOnlyAfter is passed, so that what earlier runs counted can be
 * left out. Logs whose dates have no year are numbered with provisional years until finish closes
 * the last piece and sets the real ones. The days, the last moment and the saved state are meant
 * to be read after finish.
 */
#include "base/day_book.h"

#include <charconv>
#include <cstring>
#include <map>

#include "base/state_text.h"

namespace tallyrix {

namespace {

// A moment is the decimal number YYYYMMDDHHMMSS and a day is YYYYMMDD, so these are digit shifts,
// not durations. 2024-03-05 14:07:09 is 20240305140709; dividing by the first gives the day
// 20240305, and that by the second the year 2024. Such numbers sort by time, but their differences
// are not elapsed time.
constexpr std::int64_t kMomentsADay = 1000000;
constexpr std::int64_t kDaysAYear = 10000;

constexpr std::string_view kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool digit(char c) { return c >= '0' && c <= '9'; }
// Both characters must have been checked as digits beforehand.
int twoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// HHMMSS of "HH:MM:SS" at 0-based `at`, or -1.
std::int64_t timeAt(std::string_view line, std::size_t at) {
  // Checked first, as the fixed offsets below are read without further bounds tests.
  if (line.size() < at + 8) return -1;
  const char* p = line.data() + at;
  if (p[2] != ':' || p[5] != ':') return -1;
  for (const std::size_t i : {0, 1, 3, 4, 6, 7}) {
    if (!digit(p[i])) return -1;
  }
  const int h = twoDigits(p), m = twoDigits(p + 3), s = twoDigits(p + 6);
  if (h > 23 || m > 59 || s > 59) return -1;
  // 14:07:09 becomes 140709.
  return h * 10000 + m * 100 + s;
}

// The date of a day header, or -1 when the line is none. The header's text
// begins at column 13 with the day of the week.
std::int64_t headerDay(std::string_view line) {
  // Fifteen characters are the least that hold a three-letter weekday at offset 12.
  if (line.size() < 15 || line[0] != '-') return -1;
  const std::string_view text = line.substr(12);
  bool weekday = false;
  for (const std::string_view w : kWeekdays) weekday = weekday || text.starts_with(w);
  if (!weekday) return -1;
  return dateKeyFromDayHeader(text);
}

std::string dayText(std::int64_t day) {
  // Day 0 means that no date was known, and its text is empty.
  if (day == 0) return {};
  // Large enough for three ints of any value with their signs, the two dashes and the end.
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(day / kDaysAYear),
                static_cast<int>(day / 100 % 100), static_cast<int>(day % 100));
  return text;
}

std::string momentText(std::int64_t moment) {
  if (moment == 0) return {};
  const std::int64_t t = moment % kMomentsADay;
  char text[48];
  std::snprintf(text, sizeof text, " %02d:%02d:%02d", static_cast<int>(t / 10000),
                static_cast<int>(t / 100 % 100), static_cast<int>(t % 100));
  return dayText(moment / kMomentsADay) + text;
}

// "YYYY-MM-DD HH:MM:SS" as a moment; 0 when it is none.
std::int64_t momentOf(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ') return 0;
  const auto number = [&text](std::size_t at, std::size_t n) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + n, value);
    // from_chars stops quietly at the first character that is no digit, so "1x" would pass as 1
    // without the test of where it ended.
    return error == std::errc() && end == text.data() + at + n ? value : -1;
  };
  const int y = number(0, 4), mo = number(5, 2), d = number(8, 2);
  const std::int64_t t = timeAt(text, 11);
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || t < 0) return 0;
  return (static_cast<std::int64_t>(y) * kDaysAYear + mo * 100 + d) * kMomentsADay + t;
}

// What `calls` gained over `before`, a tally taken earlier of the same.
template <typename Gains>
void addCallGains(Gains& gains, const DayCalls& calls, const DayCalls& before) {
  // A speed that `before` lacks is new and counts in full. The pairs are appended in the order of
  // the tally, and mergeInto needs that to be key order.
  for (const auto& [speed, now] : calls.bySpeed) {
    CallTally::SpeedCount gained = now;
    if (const auto was = before.bySpeed.find(speed); was != before.bySpeed.end()) {
      gained.calls -= was->second.calls;
      for (std::size_t i = 0; i < gained.types.size(); ++i) gained.types[i] -= was->second.types[i];
    }
    if (gained.calls != 0) gains.speeds.push_back({speed, gained});
  }
  // Hour -1 stands for the calls without a time. Starting there keeps the keys ascending for
  // mergeInto.
  for (int h = -1; h < 24; ++h) {
    const CallTally::HourCount& now = h < 0 ? calls.untimed : calls.byHour[static_cast<std::size_t>(h)];
    const CallTally::HourCount& was =
        h < 0 ? before.untimed : before.byHour[static_cast<std::size_t>(h)];
    const CallTally::HourCount gained{now.received - was.received, now.made - was.made};
    if (gained.received != 0 || gained.made != 0)
      gains.hours.push_back({static_cast<std::int8_t>(h), gained});
  }
}

// Adds `more` to the pairs of `into`, both in key order.
template <typename Key, typename Value, typename Add>
void mergeInto(std::vector<std::pair<Key, Value>>& into,
               const std::vector<std::pair<Key, Value>>& more, Add&& add) {
  std::vector<std::pair<Key, Value>> merged;
  merged.reserve(into.size() + more.size());
  std::size_t i = 0, j = 0;
  while (i < into.size() || j < more.size()) {
    // The test for an exhausted side comes before any key is compared, so neither vector is read
    // past its end. Keys 1, 4 merged with 2, 4 give 1, 2, 4, with the two values of 4 added
    // together.
    if (j == more.size() || (i < into.size() && into[i].first < more[j].first)) {
      merged.push_back(into[i++]);
    } else if (i == into.size() || more[j].first < into[i].first) {
      merged.push_back(more[j++]);
    } else {
      merged.push_back(into[i++]);
      add(merged.back().second, more[j++].second);
    }
  }
  into = std::move(merged);
}

}  // namespace

// The book keeps pointers to the counts and the tally, so both must outlive it. What they already
// hold is the starting snapshot and is credited to no day.
DayBook::DayBook(LineDating dating, const StatisticsRecord& counts, const CallTally* calls)
    : dating_(dating), counts_(&counts), calls_(calls), countsAtStart_(counts) {
  callsAtStart_ = callsNow();
  // Day headers carry a full date; the other datings give just day and month.
  yearsKnown_ = dating == LineDating::DayHeaders;
}

DayCalls DayBook::callsNow() const {
  DayCalls now;
  // Without a tally the snapshot is empty, and closePiece skips the calls.
  if (calls_ == nullptr) return now;
  now.bySpeed = calls_->bySpeed();
  now.byHour = calls_->byHour();
  now.untimed = calls_->untimed();
  return now;
}

// Lines up to `moment` were counted before, `linesAtMoment` of them at that very second. With 2
// given, the first two lines of that second are left out and the third passes the gate. Text that
// is no moment sets no gate, and everything counts.
void DayBook::countOnlyAfter(std::string_view moment, std::int64_t linesAtMoment) {
  gateMoment_ = momentOf(moment);
  gateLines_ = linesAtMoment;
  gated_ = gateMoment_ != 0;
}

// Reads the date and time of a line and tells whether a new piece begins with it. The current day_
// is left alone, because closePiece still needs it; the new day waits in pendingDay_ for
// startPiece.
bool DayBook::beginsPiece(std::string_view line) {
  std::int64_t day = day_;
  std::int64_t time = -1;
  if (dating_ == LineDating::DayHeaders) {
    if (line.size() >= 15 && line[0] == '-') {
      const std::int64_t header = headerDay(line);
      // A dashed line that is no valid header leaves the day as it was.
      if (header >= 0) day = header;
    }
    time = timeAt(line, 2);
  } else if (line.size() >= 8 &&
             line[4] == (dating_ == LineDating::DayMonthColumns ? '-' : ' ') &&
             digit(line[2]) && digit(line[3])) {
    // Lines of one date follow each other in long runs, so the month name is looked up just when
    // the date bytes change.
    if (std::memcmp(dateBytes_, line.data() + 2, sizeof dateBytes_) != 0) {
      const std::string_view name = line.substr(5, 3);
      int month = 0;
      for (int m = 0; m < 12; ++m) {
        if (name == kMonths[m]) month = m + 1;
      }
      const int dayOfMonth = twoDigits(line.data() + 2);
      if (month != 0 && dayOfMonth >= 1 && dayOfMonth <= 31) {
        // A jump of six months or more is taken as a turn of the year. December to January is 1 -
        // 12 = -11 and goes to the next year; March to February is -1 and stays.
        if (month_ != 0 && month - month_ <= -6) ++year_;
        // The reverse: a late December line after January ones goes back to the year before.
        if (month_ != 0 && month - month_ >= 6) --year_;
        month_ = month;
        std::memcpy(dateBytes_, line.data() + 2, sizeof dateBytes_);
        day = year_ * kDaysAYear + month * 100 + dayOfMonth;
      }
    } else {
      day = year_ * kDaysAYear + month_ * 100 + twoDigits(line.data() + 2);
    }
    time = timeAt(line, 9);
  }

  bool begins = day != day_;
  pendingDay_ = day;
  // Without a time or a day a line can neither pass the gate nor change the last moment.
  if (time < 0 || day == 0) return begins;
  const std::int64_t moment = day * kMomentsADay + time;
  // The latest moment is kept, not that of the last line read: a line with an earlier time changes
  // neither value.
  if (moment > lastMoment_) {
    lastMoment_ = moment;
    linesAtLast_ = 1;
  } else if (moment == lastMoment_) {
    ++linesAtLast_;
  }
  // Once passed, the gate stays passed, even if later lines go back in time.
  if (!gated_ || gatePassed_) return begins;
  if (yearsKnown_) {
    // The increment is reached only when the moments are equal, so it counts just the lines of the
    // gate's own second.
    if (moment > gateMoment_ || (moment == gateMoment_ && ++gateLinesSeen_ > gateLines_)) {
      gatePassed_ = true;
      pendingPass_ = true;
      // Begins a piece even within a day, so that the counts before the gate can be dropped apart
      // from those after it.
      begins = true;
    }
    return begins;
  }
  // Without years the moment is compared within each year, and finish
  // picks the year once the years are known.
  const std::int64_t year = day / kDaysAYear;
  // Every provisional year may turn out to be the gate's, so each gets its own line count and its
  // own passing.
  if (year != gateYearSeen_) {
    gateYearSeen_ = year;
    gateLinesSeen_ = 0;
    gatePassedThisYear_ = false;
  }
  if (gatePassedThisYear_) return begins;
  // Takes the year off both sides: 20240305140709 leaves 305140709, the month, day and time.
  const std::int64_t withinYear = moment % (kDaysAYear * kMomentsADay);
  const std::int64_t gateWithinYear = gateMoment_ % (kDaysAYear * kMomentsADay);
  if (withinYear > gateWithinYear ||
      (withinYear == gateWithinYear && ++gateLinesSeen_ > gateLines_)) {
    gatePassedThisYear_ = true;
    pendingPass_ = true;
    begins = true;
  }
  return begins;
}

// Keeps the three lists sorted, which the next merge relies on.
void DayBook::Gains::add(const Gains& more) {
  mergeInto(counters, more.counters, [](std::int64_t& a, std::int64_t b) { a += b; });
  mergeInto(speeds, more.speeds, [](CallTally::SpeedCount& a, const CallTally::SpeedCount& b) {
    a.calls += b.calls;
    for (std::size_t i = 0; i < a.types.size(); ++i) a.types[i] += b.types[i];
  });
  mergeInto(hours, more.hours, [](CallTally::HourCount& a, const CallTally::HourCount& b) {
    a.received += b.received;
    a.made += b.made;
  });
}

// Credits everything counted since the last snapshot to the current piece, then takes a new
// snapshot for the next one.
void DayBook::closePiece() {
  Piece piece;
  piece.day = day_;
  piece.passesGate = piecePasses_;
  const std::span<const CounterField> fields = counterFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::int64_t gained = (*counts_).*fields[i].member - countsAtStart_.*fields[i].member;
    // Zero gains are not stored. The index is kept in eight bits, so counterFields may have at
    // most 256 entries.
    if (gained != 0) piece.gains.counters.push_back({static_cast<std::uint8_t>(i), gained});
  }
  countsAtStart_ = *counts_;
  if (calls_ != nullptr) {
    DayCalls now = callsNow();
    addCallGains(piece.gains, now, callsAtStart_);
    callsAtStart_ = std::move(now);
  }
  // A piece that passed a gate still to be placed keeps its place.
  if (piece.gains.empty() && !piece.passesGate) return;
  // Only a gate in a log without years waits for finish to say where it
  // is; otherwise a piece goes to its day at once, or nowhere when it comes
  // before the gate.
  if (gated_ && !yearsKnown_) {
    pieces_.push_back(std::move(piece));
  } else if (!gated_ || afterGate_) {
    // Pieces of one day add up here, also when the log comes back to a day after leaving it.
    byDay_[piece.day].add(piece.gains);
  }
}

void DayBook::startPiece() {
  // Must come first: it still uses the day and gate marks of the piece that ends.
  closePiece();
  day_ = pendingDay_;
  piecePasses_ = pendingPass_;
  // Never cleared here, so this piece and the later ones all count.
  if (piecePasses_) afterGate_ = true;
  pendingPass_ = false;
}

void DayBook::finish(std::string_view today) {
  closePiece();
  if (!yearsKnown_ && day_ != 0) {
    const std::int64_t todayMoment = momentOf(std::string(today) + " 00:00:00");
    const std::int64_t todayDay = todayMoment / kMomentsADay;
    // The log's last day cannot lie after today. With today 2024-03-05, a last day of December 20
    // belongs to 2023 and one of March 4 to 2024.
    const std::int64_t lastYear =
        day_ % kDaysAYear > todayDay % kDaysAYear ? todayDay / kDaysAYear - 1 : todayDay / kDaysAYear;
    // One shift serves all days, as the provisional years are right relative to each other. If
    // year 1 turns out to be 2024, 10305 becomes 20240305 and 1220 of year 0 becomes 20231220.
    const std::int64_t shift = (lastYear - year_) * kDaysAYear;
    for (Piece& piece : pieces_) {
      if (piece.day != 0) piece.day += shift;
    }
    std::map<std::int64_t, Gains> shifted;
    // Map keys cannot be changed in place, so the map is rebuilt. Key 0, the undated counts, does
    // not shift.
    for (auto& [key, day] : byDay_) shifted[key == 0 ? 0 : key + shift] = std::move(day);
    byDay_ = std::move(shifted);
    if (lastMoment_ != 0) lastMoment_ += shift * kMomentsADay;
    day_ += shift;
    year_ = lastYear;
  }
  // Keeps a second call from shifting the years again.
  yearsKnown_ = true;

  if (!pieces_.empty()) {
    // The gate of a log without years: in the year of its moment, the
    // piece that passed it; else the first piece of a later year.
    const std::int64_t gateYear = gateMoment_ / kMomentsADay / kDaysAYear;
    // Stays at the end when no piece qualifies, and the loop that adds pieces then adds none.
    std::size_t gate = pieces_.size();
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      const std::int64_t year = pieces_[i].day / kDaysAYear;
      if (pieces_[i].day != 0 && ((year == gateYear && pieces_[i].passesGate) || year > gateYear)) {
        gate = i;
        break;
      }
    }
    for (std::size_t i = gate; i < pieces_.size(); ++i) byDay_[pieces_[i].day].add(pieces_[i].gains);
    pieces_.clear();
  }
  // When nothing came after the gate, the history's last moment stands.
  if (gated_ && lastMoment_ <= gateMoment_) {
    // The log ended before the gate, so the line count given with the gate is kept. At the same
    // moment the larger count wins: 2 lines seen against 3 given makes 3.
    if (lastMoment_ < gateMoment_) linesAtLast_ = gateLines_;
    else if (linesAtLast_ < gateLines_) linesAtLast_ = gateLines_;
    lastMoment_ = gateMoment_;
  }
  lastMomentText_ = momentText(lastMoment_);
  linesAtLastMoment_ = linesAtLast_;
}

// Goes through the days in date order, with the undated counts first under an empty date.
void DayBook::forEachDay(const std::function<void(const DayCounts&)>& onDay) const {
  const std::span<const CounterField> fields = counterFields();
  for (const auto& [key, gains] : byDay_) {
    // A piece that passed the gate without any gain can leave an empty day behind.
    if (gains.empty()) continue;
    DayCounts day;
    day.date = dayText(key);
    // The index refers to the same counterFields list that closePiece numbered the gains by.
    for (const auto& [index, value] : gains.counters) day.counts.*fields[index].member = value;
    for (const auto& [speed, count] : gains.speeds) day.calls.bySpeed[speed] = count;
    for (const auto& [hour, count] : gains.hours)
      (hour < 0 ? day.calls.untimed : day.calls.byHour[static_cast<std::size_t>(hour)]) = count;
    onDay(day);
  }
}

std::vector<DayCounts> DayBook::days() const {
  std::vector<DayCounts> all;
  forEachDay([&all](const DayCounts& day) { all.push_back(day); });
  return all;
}

// Saves how far the dating has come, not the gains or the gate. Call it after finish: loadState
// takes the years as real.
std::string DayBook::saveState() const {
  StateWriter out;
  out.number("day", day_);
  out.number("year", year_);
  out.number("month", month_);
  out.bytes("dateBytes", std::string_view(dateBytes_, sizeof dateBytes_));
  out.number("lastMoment", lastMoment_);
  out.number("linesAtLast", linesAtLast_);
  return out.text();
}

// Everything is read into locals and checked first, so a refused text leaves the book unchanged.
// The fields are read in the order in which saveState writes them.
bool DayBook::loadState(std::string_view text) {
  StateReader in(text);
  const std::int64_t day = in.number("day");
  const std::int64_t year = in.number("year");
  const std::int64_t month = in.number("month");
  const std::string bytes = in.bytes("dateBytes");
  const std::int64_t lastMoment = in.number("lastMoment");
  const std::int64_t linesAtLast = in.number("linesAtLast");
  // The length must match exactly for the copy into dateBytes_ below; month 0 means that none was
  // seen yet.
  if (!in.done() || bytes.size() != sizeof dateBytes_ || month < 0 || month > 12) return false;
  day_ = day;
  year_ = year;
  month_ = static_cast<int>(month);
  std::memcpy(dateBytes_, bytes.data(), sizeof dateBytes_);
  lastMoment_ = lastMoment;
  linesAtLast_ = linesAtLast;
  // The restored year is a real one, so finish will not shift it and a gate is compared with full
  // dates at once.
  yearsKnown_ = true;
  return true;
}

}  // namespace tallyrix
