#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "base/state_text.h"

namespace tallyrix {

// The connection types of a CONNECT line, as bits in this order.
enum ConnectionType : unsigned {
  kHst,
  kArq,
  kV42bis,
  kV32bis,
  kV32,
  kLapm,
  kMnp,
  kConnectionTypeCount
};

// The JSON and HTML names of the connection types, by ConnectionType.
inline constexpr std::array<std::string_view, kConnectionTypeCount> kConnectionTypeNames = {
    "hst", "arq", "v42bis", "v32bis", "v32", "lapm", "mnp"};

// What the fixed report cannot hold: every call of the mailer log by its
// speed, its connection types, its hour and its date. The mailer scanner
// fills it only when an output that shows these counts was asked for.
class CallTally {
 public:
  struct SpeedCount {
    std::uint64_t calls = 0;
    std::array<std::uint64_t, kConnectionTypeCount> types{};
  };
  struct HourCount {
    std::uint64_t received = 0;
    std::uint64_t made = 0;
  };
  struct DateCount {
    std::string date;  // YYYY-MM-DD
    std::uint64_t received = 0;
    std::uint64_t made = 0;
  };

  CallTally() = default;
  CallTally(const CallTally&) = delete;
  CallTally& operator=(const CallTally&) = delete;
  // Takes the other tally whole, dialling and the date its calls now fall
  // under included, so that counting may go on here; the other is left to
  // be destroyed or assigned.
  CallTally& operator=(CallTally&& other) noexcept;

  // A line that may be a day header, tested first: every line of the
  // mailer log should pass here.
  static bool mayBeDayHeader(std::string_view line) { return !line.empty() && line[0] == '-'; }
  // A day header ("----------  Tue 01 Jun 93, ...") sets the date that the
  // calls after it fall under; a header whose date cannot be read leaves
  // them undated. Other lines change nothing.
  void noteDayHeader(std::string_view line);

  // A "Calling " line starts a dial, which the next CONNECT line answers
  // unless the dial ends first: on a failed dial (BUSY, VOICE, NO DIAL,
  // ERROR, NO ANSWER, NO CARRIER) or an incoming call.
  void startDial() { dialling_ = true; }
  void endDial() { dialling_ = false; }

  // A line that begins "CONNECT " and a digit at column 13 is a call at the
  // speed those digits give: a call made when it answers a dial, else a
  // call received. `types` holds the ConnectionType bits the scanner found
  // on it. Other CONNECT lines (a bare CONNECT, CONNECT FAX) are no call
  // here, but as the answer to a dial they end it. The report's
  // totalCallsMade counts dials instead, so the two may differ.
  void countConnect(std::string_view line, std::uint32_t types);

  // A call of a log whose lines carry their date and hour, with no speed:
  // `date` is year * 10000 + month * 100 + day (0 leaves it undated),
  // `hour` 0 to 23 (any other is untimed).
  void countDatedCall(bool made, std::uint32_t date, int hour);
  // Moves every date's calls by `years`, for a log whose years are known
  // only at its end.
  void shiftYears(std::int32_t years);

  // In order of speed.
  std::map<std::uint64_t, SpeedCount> bySpeed() const;
  const std::array<HourCount, 24>& byHour() const { return byHour_; }
  // In date order.
  std::vector<DateCount> byDate() const;
  // Calls before the first day header, or under one whose date is unreadable.
  const HourCount& undated() const { return undated_; }
  // Calls whose line carries no readable hour in columns 3-4.
  const HourCount& untimed() const { return untimed_; }
  std::uint64_t calls() const { return calls_; }

  // Everything the tally holds and carries from line to line, for a later
  // run to go on counting where this one stopped.
  void saveState(StateWriter& out) const;
  // Takes what saveState wrote into a tally holding none yet; false (the
  // reader no longer ok) when it could not be read.
  bool loadState(StateReader& in);

 private:
  // Kept out of countConnect, which most calls leave without it.
  [[gnu::noinline]] std::size_t indexOfSpeed(std::uint64_t speed);

  // In the order first seen; speedIndex_ finds a speed in it, and
  // speedSlots_ holds the index of a speed seen recently, found first.
  std::vector<std::pair<std::uint64_t, SpeedCount>> bySpeed_;
  std::map<std::uint64_t, std::size_t> speedIndex_;
  std::array<std::size_t, 64> speedSlots_{};
  std::array<HourCount, 24> byHour_{};
  std::map<std::uint32_t, HourCount> byDate_;  // by year * 10000 + month * 100 + day
  HourCount undated_;
  HourCount untimed_;
  HourCount* current_ = &undated_;
  // The date text of the last day header, so that a repeat costs a compare.
  static constexpr std::size_t kHeaderBytes = 16;
  std::array<char, kHeaderBytes> lastHeader_{};
  std::size_t lastHeaderSize_ = 0;
  bool dialling_ = false;
  std::uint64_t calls_ = 0;
};

// "Tue 01 Jun 93" (day of the week, day, month, two- or four-digit year) as
// "1993-06-01"; empty when it is no such date. Two-digit years 80-99 are
// 1980-1999 and 00-79 are 2000-2079.
std::string isoDateFromDayHeader(std::string_view text);

// The same date as year * 10000 + month * 100 + day; 0 when it is none.
std::uint32_t dateKeyFromDayHeader(std::string_view text);

}  // namespace tallyrix
