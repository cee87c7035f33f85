/*
 * Counts calls by speed, by hour and by date as a log is read. noteDayHeader points current_ at
 * the count of the day just announced, and countConnect adds to whatever current_ points at, so
 * lines must come in log order. countDatedCall takes a date and hour already worked out and leaves
 * the speeds alone. As current_ points into byDate_ or at undated_, whatever replaces either must
 * keep it in step. saveState and loadState carry the counts and the current position, so that
 * counting can go on later.
 */
#include "base/call_tally.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "base/log_line.h"

namespace tallyrix {

namespace {

constexpr std::string_view kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; dateKeyFromDayHeader rejects month 0 before
// it calls this.
int daysIn(int month, int year) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

std::string twoDigits(int n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

// Returns year, month and day as one number, so that keys sort by date: "Sat 31 Jan 26" gives
// 20260131. A month and day are at least 1, which leaves 0 free to mean no valid date. The weekday
// must be a known name but is not checked against the date.
std::uint32_t dateKeyFromDayHeader(std::string_view text) {
  // "Ddd DD Mon YY" or "Ddd DD Mon YYYY", anything after the year ignored
  // (the mailer writes ", FD 2.02" there).
  if (text.size() < 13 || text[3] != ' ' || text[6] != ' ' || text[10] != ' ') return 0;
  bool weekday = false;
  for (std::string_view w : kWeekdays) weekday = weekday || text.substr(0, 3) == w;
  if (!weekday) return 0;
  const std::string_view dayText = text.substr(4, 2);
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (text.substr(7, 3) == kMonths[m]) month = m + 1;
  }
  std::size_t yearLength = 2;
  if (text.size() >= 15 && allDigits(text.substr(11, 4))) yearLength = 4;
  const std::string_view yearText = text.substr(11, yearLength);
  // A digit straight after the year makes the text unreadable as a date: "Sat 31 Jan 261" gives 0,
  // not the year 2026.
  if (text.size() > 11 + yearLength && isDigit(text[11 + yearLength])) return 0;
  if (month == 0 || !allDigits(dayText) || !allDigits(yearText)) return 0;
  int year = number(yearText);
  // Two-digit years 80 to 99 fall in the 1900s and 00 to 79 in the 2000s.
  if (yearLength == 2) year += year >= 80 ? 1900 : 2000;
  const int day = number(dayText);
  if (day < 1 || day > daysIn(month, year)) return 0;
  return static_cast<std::uint32_t>(year * 10000 + month * 100 + day);
}

namespace {

std::string isoDate(std::uint32_t key) {
  const int k = static_cast<int>(key);
  return std::to_string(k / 10000) + "-" + twoDigits(k / 100 % 100) + "-" + twoDigits(k % 100);
}

}  // namespace

std::string isoDateFromDayHeader(std::string_view text) {
  const std::uint32_t key = dateKeyFromDayHeader(text);
  return key == 0 ? std::string() : isoDate(key);
}

void CallTally::noteDayHeader(std::string_view line) {
  // The date and what may follow it: a digit after a two-digit year would
  // make it another date. The mailer writes the same header at every start,
  // so most headers are the last one again.
  constexpr std::size_t kFirst = 12;  // 0-based column 13, where the text begins
  // Only a header of full length can take this short cut; a shorter one at the end of a line is
  // compared further down.
  if (line.size() >= kFirst + kHeaderBytes && lastHeaderSize_ == kHeaderBytes &&
      sameBytes(line.data() + kFirst, lastHeader_.data(), kHeaderBytes)) {
    return;
  }
  // The same test as the activity log's day headers: a day of the week
  // where the event text begins.
  const std::string_view text = columns(line, 13, line.size());
  bool weekday = false;
  for (std::string_view w : kWeekdays) weekday = weekday || text.starts_with(w);
  if (!weekday) return;
  const std::string_view dateText = text.substr(0, kHeaderBytes);
  if (dateText == std::string_view(lastHeader_.data(), lastHeaderSize_)) return;
  std::copy(dateText.begin(), dateText.end(), lastHeader_.begin());
  lastHeaderSize_ = dateText.size();
  const std::uint32_t key = dateKeyFromDayHeader(text);
  // A header with a weekday but no valid date sends the calls after it to undated_, not to the day
  // before. A valid date gets its entry here, so a day without calls is still listed, with zeros.
  current_ = key == 0 ? &undated_ : &byDate_[key];
}

CallTally& CallTally::operator=(CallTally&& other) noexcept {
  // The dates' counts move with their map, pointers to them included; the
  // undated count is a member of each tally.
  const bool undated = other.current_ == &other.undated_;
  bySpeed_ = std::move(other.bySpeed_);
  speedIndex_ = std::move(other.speedIndex_);
  speedSlots_ = other.speedSlots_;
  byHour_ = other.byHour_;
  byDate_ = std::move(other.byDate_);
  undated_ = other.undated_;
  untimed_ = other.untimed_;
  current_ = undated ? &undated_ : other.current_;
  // The old pointer may lead into the map that has just moved here, and the other tally would then
  // count into this one.
  other.current_ = &other.undated_;
  lastHeader_ = other.lastHeader_;
  lastHeaderSize_ = other.lastHeaderSize_;
  dialling_ = other.dialling_;
  calls_ = other.calls_;
  return *this;
}

void CallTally::countConnect(std::string_view line, std::uint32_t types) {
  const bool outgoing = dialling_;
  // Cleared before the line is checked, so a CONNECT line without a speed uses up the dial too,
  // and the next call is not taken for an outgoing one.
  dialling_ = false;
  constexpr std::size_t kDigits = 20;  // 0-based: "CONNECT " fills columns 13-20
  // The scanner only passes lines that begin "CONNECT".
  if (line.size() <= kDigits || line[kDigits - 1] != ' ' || !isDigit(line[kDigits]) ||
      !beginsWithAt(line, 13, "CONNECT")) {
    return;
  }
  // A run of digits too long for any modem counts at the speed of its
  // first twelve.
  const std::size_t end = std::min(line.size(), kDigits + 12);
  std::uint64_t speed = 0;
  for (std::size_t i = kDigits; i < end && isDigit(line[i]); ++i) {
    speed = speed * 10 + static_cast<std::uint64_t>(line[i] - '0');
  }
  // Modem speeds are multiples of 300 and differ in their hundreds, so
  // those pick a slot that most calls find their speed in.
  std::size_t& slot = speedSlots_[speed / 100 % speedSlots_.size()];
  // A slot is only a hint: it may hold another speed's index or one past the end, so the speed is
  // compared before use. 2400 and 2450 both give 24 and so share a slot.
  if (slot >= bySpeed_.size() || bySpeed_[slot].first != speed) slot = indexOfSpeed(speed);
  SpeedCount& atSpeed = bySpeed_[slot].second;
  ++atSpeed.calls;
  // Bits beyond the known types are masked off, then each pass takes the lowest set bit and clears
  // it: binary 101 counts types 0 and 2. A type thus grows by at most one per call.
  for (std::uint32_t left = types & ((1u << kConnectionTypeCount) - 1); left != 0;
       left &= left - 1) {
    ++atSpeed.types[static_cast<std::size_t>(std::countr_zero(left))];
  }
  const auto add = [outgoing](HourCount& count) { ++(outgoing ? count.made : count.received); };
  const int hour = line.size() >= 4 && isDigit(line[2]) && isDigit(line[3])
                       ? (line[2] - '0') * 10 + (line[3] - '0')
                       : 24;
  if (hour < 24) {
    add(byHour_[static_cast<std::size_t>(hour)]);
  } else {
    add(untimed_);
  }
  // Each call counted here adds one to a speed, one to an hour or untimed_, and one to a date or
  // undated_, so all three sums equal calls_.
  add(*current_);
  ++calls_;
}

void CallTally::countDatedCall(bool made, std::uint32_t date, int hour) {
  const auto add = [made](HourCount& count) { ++(made ? count.made : count.received); };
  if (hour >= 0 && hour < 24) {
    add(byHour_[static_cast<std::size_t>(hour)]);
  } else {
    add(untimed_);
  }
  add(date == 0 ? undated_ : byDate_[date]);
  ++calls_;
}

// Map keys cannot be changed in place, so the map is rebuilt: with years -1, 20260131 becomes
// 20250131. The old entries vanish with the old map, so the day current_ points at is remembered
// by its new key and looked up again.
void CallTally::shiftYears(std::int32_t years) {
  if (years == 0) return;
  const bool undated = current_ == &undated_;
  std::uint32_t currentKey = 0;
  std::map<std::uint32_t, HourCount> shifted;
  for (const auto& [key, count] : byDate_) {
    const auto moved = static_cast<std::uint32_t>(static_cast<std::int64_t>(key) + years * 10000);
    if (&count == current_) currentKey = moved;
    shifted[moved] = count;
  }
  byDate_ = std::move(shifted);
  current_ = undated || currentKey == 0 ? &undated_ : &byDate_[currentKey];
}

// Speeds stay in the order they first appear and are only added at the end, which keeps the
// indexes in speedIndex_ and speedSlots_ valid as bySpeed_ grows.
std::size_t CallTally::indexOfSpeed(std::uint64_t speed) {
  const auto [at, added] = speedIndex_.try_emplace(speed, bySpeed_.size());
  if (added) bySpeed_.push_back({speed, {}});
  return at->second;
}

std::map<std::uint64_t, CallTally::SpeedCount> CallTally::bySpeed() const {
  return {bySpeed_.begin(), bySpeed_.end()};
}

std::vector<CallTally::DateCount> CallTally::byDate() const {
  std::vector<DateCount> dates;
  dates.reserve(byDate_.size());
  for (const auto& [key, count] : byDate_)
    dates.push_back({isoDate(key), count.received, count.made});
  return dates;
}

// loadState reads the same names in the same order, so the two must change together. The speed
// index is left out because loading rebuilds it.
void CallTally::saveState(StateWriter& out) const {
  const auto count = [&out](std::string_view name, const HourCount& c) {
    out.number(name, static_cast<std::int64_t>(c.received));
    out.number(name, static_cast<std::int64_t>(c.made));
  };
  out.number("speeds", static_cast<std::int64_t>(bySpeed_.size()));
  for (const auto& [speed, atSpeed] : bySpeed_) {
    out.number("speed", static_cast<std::int64_t>(speed));
    out.number("calls", static_cast<std::int64_t>(atSpeed.calls));
    for (const std::uint64_t n : atSpeed.types) out.number("type", static_cast<std::int64_t>(n));
  }
  for (const HourCount& hour : byHour_) count("hour", hour);
  out.number("dates", static_cast<std::int64_t>(byDate_.size()));
  for (const auto& [key, day] : byDate_) {
    out.number("date", key);
    count("day", day);
  }
  count("undated", undated_);
  count("untimed", untimed_);
  // A pointer means nothing in a saved state, so current_ is found by address and written as its
  // date key, with 0 for undated_.
  std::uint32_t currentKey = 0;
  for (const auto& [key, day] : byDate_) {
    if (&day == current_) currentKey = key;
  }
  out.number("current", currentKey);
  out.bytes("header", std::string_view(lastHeader_.data(), lastHeaderSize_));
  out.number("dialling", dialling_ ? 1 : 0);
  out.number("total", static_cast<std::int64_t>(calls_));
}

// Entries already present are not cleared, so this needs a fresh tally. On false the tally may be
// partly filled and should not be used.
bool CallTally::loadState(StateReader& in) {
  const auto count = [&in](std::string_view name, HourCount& c) {
    c.received = static_cast<std::uint64_t>(in.number(name));
    c.made = static_cast<std::uint64_t>(in.number(name));
  };
  const std::int64_t speeds = in.number("speeds");
  for (std::int64_t i = 0; in.ok() && i < speeds; ++i) {
    const auto speed = static_cast<std::uint64_t>(in.number("speed"));
    SpeedCount& atSpeed = bySpeed_[indexOfSpeed(speed)].second;
    atSpeed.calls = static_cast<std::uint64_t>(in.number("calls"));
    for (std::uint64_t& n : atSpeed.types) n = static_cast<std::uint64_t>(in.number("type"));
  }
  for (HourCount& hour : byHour_) count("hour", hour);
  const std::int64_t dates = in.number("dates");
  for (std::int64_t i = 0; in.ok() && i < dates; ++i) {
    const auto key = static_cast<std::uint32_t>(in.number("date"));
    count("day", byDate_[key]);
  }
  count("undated", undated_);
  count("untimed", untimed_);
  const auto currentKey = static_cast<std::uint32_t>(in.number("current"));
  current_ = currentKey == 0 ? &undated_ : &byDate_[currentKey];
  const std::string header = in.bytes("header");
  // A longer header would run past the end of lastHeader_ in the copy below.
  if (header.size() > kHeaderBytes) return false;
  std::copy(header.begin(), header.end(), lastHeader_.begin());
  lastHeaderSize_ = header.size();
  dialling_ = in.number("dialling") != 0;
  calls_ = static_cast<std::uint64_t>(in.number("total"));
  return in.ok();
}

}  // namespace tallyrix
