#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/console.h"
#include "base/log_line.h"
#include "base/statistics_record.h"

namespace tallyrix::fd {

// A FrontDoor line's event text begins here (1-based); columns 1 to 12 hold
// the type character and the time.
inline constexpr std::size_t kTextColumn = 13;

enum class TestKind { BeginsWith, EndsWith, Contains };

// One test on a log line: begins with `text` at column 13, ends with it, or
// contains it anywhere. Byte-exact and case-sensitive.
struct LineTest {
  TestKind kind;
  std::string_view text;

  bool matches(std::string_view line) const {
    // Most tests are begins-with tests made on lines they do not match: one
    // byte compare turns those away before any call.
    if (kind == TestKind::BeginsWith) {
      return line.size() >= kTextColumn && line[kTextColumn - 1] == text.front() &&
             beginsWithAt(line, kTextColumn, text);
    }
    return kind == TestKind::EndsWith ? endsWith(line, text) : contains(line, text);
  }
};

inline constexpr LineTest beginsWith(std::string_view text) { return {TestKind::BeginsWith, text}; }
inline constexpr LineTest endingWith(std::string_view text) { return {TestKind::EndsWith, text}; }
inline constexpr LineTest containing(std::string_view text) { return {TestKind::Contains, text}; }

// A progress mark: its text, and the colour it is written in before the
// console goes back to light cyan.
struct Mark {
  std::string_view text;  // two bytes, neither of them a CR
  int colour = kCurrentColour;
};

inline constexpr Mark kDot{" o"};
inline constexpr Mark kBlock{" \xfe"};
inline constexpr Mark block(int colour) { return {" \xfe", colour}; }

inline void show(Console& console, Mark mark) {
  if (mark.colour == kCurrentColour) {
    console.writeMark(mark.text);
    return;
  }
  console.setColour(mark.colour);
  console.writeMark(mark.text);
  console.setColour(colour::LightCyan);
}

using Counter = std::int64_t StatisticsRecord::*;

// The commonest rung of a chain: when the test matches, show the mark and
// add 1 to the counter.
struct CountRung {
  LineTest test;
  Mark mark;
  Counter counter;
};

// When the rung's test matches: shows its mark, adds 1 and returns true.
inline bool countIfMatches(const CountRung& rung, std::string_view line, StatisticsRecord& record,
                           Console& console) {
  if (!rung.test.matches(line)) return false;
  show(console, rung.mark);
  ++(record.*rung.counter);
  return true;
}

// Takes one back from a counter that must not go below 0: a counter at 0 or
// below is set to 0.
inline void takeBackWithFloor(std::int64_t& counter) { counter = counter > 0 ? counter - 1 : 0; }

}  // namespace tallyrix::fd
