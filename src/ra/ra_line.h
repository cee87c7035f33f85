#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/chain_index.h"
#include "base/mark_tape.h"
#include "base/mark.h"
#include "base/statistics_record.h"

namespace tallyrix {

// What both RemoteAccess log styles share: three steps every line runs
// through (the speed suffix, the event chain, the message-base utility),
// with the columns, chain and marks of one style as data.

enum class RungWork : std::uint8_t {
  Count,          // mark, then one more for `counter`
  TakeDate,       // mark, then the day header's date becomes `activityAsOf`
  MessageNumber,  // the three marks and the posted/deleted searches
  SpeedSuffix,    // a logon's speed: mark, and a local logon at 0 BPS
  Utility,        // a message-base utility's line: mark, then packed or relinked
};

using Counter = std::int64_t StatisticsRecord::*;

struct RaRung {
  LineTest test;
  RungWork work = RungWork::Count;
  Counter counter = nullptr;
  Mark mark = kDot;
};

constexpr RaRung counts(LineTest test, Counter counter, Mark mark = kDot) {
  return {test, RungWork::Count, counter, mark};
}
constexpr RaRung dayHeader(std::string_view weekday) {
  return {beginsWith(weekday), RungWork::TakeDate};
}
constexpr RaRung messageNumber() { return {beginsWith("Message #"), RungWork::MessageNumber}; }

// The first and the last step, each a rung of its own. "RAMSG" stands at a
// column of its own in the Expanded style.
inline constexpr RaRung kSpeedSuffixStep[] = {{endingWith("BPS"), RungWork::SpeedSuffix}};
constexpr RaRung utilityStep(std::size_t column) {
  return {beginsWithAtColumn(column, "RAMSG"), RungWork::Utility};
}

struct MessageMarks {
  Mark first;    // before the searches
  Mark posted;   // with the search for "posted"
  Mark deleted;  // with the search for "deleted"
};

// One style's columns (1-based) and marks beyond its chain's.
struct RaLayout {
  std::size_t eventColumn;
  Mark localLogOnMark;
  MessageMarks messageMarks;
  std::size_t packingColumn;  // where "Packing message" stands on a utility's line
  Mark packedMark;
  Mark linkedMark;
};

// What a "Message #" line is searched for anywhere in it.
inline constexpr std::string_view kPostedText = "posted";
inline constexpr std::string_view kDeletedText = "deleted";

// Every text that a step searches a line for anywhere in it, for the file
// layer to keep findable in lines too long to keep whole. `tests` are every
// test of the style's tables.
inline std::vector<std::string_view> searchedTexts(std::span<const LineTest> tests) {
  std::vector<std::string_view> texts = {kPostedText, kDeletedText};
  for (const LineTest& test : tests) {
    if (test.kind == TestKind::Contains) texts.push_back(test.text);
  }
  return texts;
}

// A rung whose test matched: shows its marks and counts into `record`.
// Allocates nothing except when a day header's date outgrows
// `activityAsOf`.
void doRaWork(const RaLayout& layout, const RaRung& rung, std::string_view line,
              StatisticsRecord& record, MarkTape& marks);

// Runs the three steps on one line, in order, printing their marks and
// counting into `record`. `steps` is the style's StepTable of RaRung.
//
// Most lines of a log match none of the steps. Inlined, this tells them by
// three table look-ups, so that they cost no call.
template <typename Steps>
inline void countRaLine(const Steps& steps, const RaLayout& layout, std::string_view line,
                        StatisticsRecord& record, MarkTape& marks) {
  steps.forEachMatch(line, [&](const RaRung& rung) {
    // Most matching rungs only count: that work is done here, without a
    // call.
    if (rung.work == RungWork::Count) [[likely]] {
      marks.showMark(rung.mark);
      ++(record.*rung.counter);
      return;
    }
    doRaWork(layout, rung, line, record, marks);
  });
}

// The same by a plain walk of the steps' tables, rung by rung.
template <typename Steps>
void countRaLineByWalking(const Steps& steps, const RaLayout& layout, std::string_view line,
                          StatisticsRecord& record, MarkTape& marks) {
  steps.forEachMatchByWalking(
      line, [&](const RaRung& rung) { doRaWork(layout, rung, line, record, marks); });
}

}  // namespace tallyrix
