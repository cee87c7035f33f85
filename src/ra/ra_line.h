#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/console.h"
#include "base/statistics_record.h"

namespace tallyrix {

// What both RemoteAccess log styles share: the three steps every line runs
// through, with the columns, chain and marks of one style as data.

// A progress mark: kPlainMark is " o" in the current colour; any other value
// is a colour number N, shown as " \xfe" in N followed by a return to light
// cyan.
inline constexpr int kPlainMark = -1;

inline void printMark(Console& console, int mark) {
  if (mark == kPlainMark) {
    console.write(" o");
    return;
  }
  console.setColour(mark);
  console.write(" \xfe");
  console.setColour(colour::LightCyan);
}

enum class RungTest {
  BeginsWith,  // the event text starts with `text`
  EndsWith,    // the line ends with `text`
};

enum class RungWork {
  Count,          // mark, then one more for `counter`
  TakeDate,       // mark, then the day header's date becomes `activityAsOf`
  MessageNumber,  // the three marks and the posted/deleted searches
};

using Counter = std::int64_t StatisticsRecord::*;

struct Rung {
  RungTest test;
  std::string_view text;
  RungWork work;
  Counter counter;
  int mark;
};

constexpr Rung beginsWith(std::string_view text, Counter counter, int mark) {
  return {RungTest::BeginsWith, text, RungWork::Count, counter, mark};
}
constexpr Rung endsWith(std::string_view text, Counter counter, int mark) {
  return {RungTest::EndsWith, text, RungWork::Count, counter, mark};
}
constexpr Rung dayHeader(std::string_view weekday) {
  return {RungTest::BeginsWith, weekday, RungWork::TakeDate, nullptr, kPlainMark};
}
constexpr Rung messageNumber() {
  return {RungTest::BeginsWith, "Message #", RungWork::MessageNumber, nullptr, kPlainMark};
}

// For every byte that can stand at the event column, the begins-with rungs
// that can match a line with that byte there, and for every byte that can
// end a line, the ends-with rungs that can (bit i for rung i, so walking
// the bits upwards keeps the chain's order). The last entry of `byLead` is
// for lines that end before the event column. Most log lines match no rung
// or one; this leaves them a test or two after two table look-ups instead
// of up to thirty compares.
//
// Several rungs share a first byte ("Sat", "Sun", "Sorting user", "Security
// level altered", "Sysop paged"), so a begins-with rung is also filed by
// its second and third bytes (under every byte, when its text is shorter),
// which leaves most lines at most one rung to compare.
struct ChainIndex {
  static constexpr std::size_t kTooShort = 256;
  static constexpr std::size_t kLaterBytes = 2;
  std::array<std::uint64_t, 257> byLead{};
  // byLater[k] is for the byte k + 1 places after the event column.
  std::array<std::array<std::uint64_t, 257>, kLaterBytes> byLater{};
  std::array<std::uint64_t, 256> byLast{};
};

constexpr ChainIndex indexChain(std::span<const Rung> chain) {
  ChainIndex index;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const std::string_view text = chain[i].text;
    if (chain[i].test == RungTest::EndsWith) {
      index.byLast[static_cast<unsigned char>(text.back())] |= bit;
      continue;
    }
    index.byLead[static_cast<unsigned char>(text[0])] |= bit;
    for (std::size_t k = 0; k < ChainIndex::kLaterBytes; ++k) {
      if (text.size() > k + 1) {
        index.byLater[k][static_cast<unsigned char>(text[k + 1])] |= bit;
      } else {
        for (std::uint64_t& keys : index.byLater[k]) keys |= bit;
      }
    }
  }
  return index;
}

// Checks a chain at compile time: the index has a bit per rung, and a
// begins-with rung needs a first byte to be filed under.
constexpr bool chainFitsIndex(std::span<const Rung> chain) {
  if (chain.size() > 64) return false;
  for (const Rung& r : chain) {
    if (r.text.empty()) return false;
  }
  return true;
}

struct MessageMarks {
  int first;   // before the searches
  int posted;  // with the search for "posted"
  int deleted;  // with the search for "deleted"
};

// One style's layout. Columns are 1-based.
struct RaLayout {
  std::size_t eventColumn;
  std::span<const Rung> chain;
  const ChainIndex* index;
  int localLogOnMark;
  MessageMarks messageMarks;
  std::size_t utilityColumn;  // where "RAMSG" stands
  std::size_t packingColumn;  // where "Packing message" stands on such a line
  int packedMark;
  int linkedMark;
};

inline constexpr std::string_view kSpeedSuffix = "BPS";
inline constexpr std::string_view kUtilityName = "RAMSG";

// The chain's rungs whose first bytes or last byte fit the line, as bits.
inline std::uint64_t chainCandidates(const RaLayout& layout, std::string_view line) {
  const auto keyAt = [line](std::size_t at) {
    return line.size() > at ? static_cast<unsigned char>(line[at]) : ChainIndex::kTooShort;
  };
  const std::size_t at = layout.eventColumn - 1;
  std::uint64_t candidates = layout.index->byLead[keyAt(at)];
  for (std::size_t k = 0; k < ChainIndex::kLaterBytes; ++k) {
    candidates &= layout.index->byLater[k][keyAt(at + k + 1)];
  }
  if (!line.empty()) candidates |= layout.index->byLast[static_cast<unsigned char>(line.back())];
  return candidates;
}

// The three steps on a line that may match one of them; `candidates` is
// chainCandidates() of the line.
void countRaSteps(const RaLayout& layout, std::string_view line, std::uint64_t candidates,
                  StatisticsRecord& record, Console& console);

// Runs the speed-suffix step, the event chain and the message-base utility
// step on one line, in that order, printing their marks and counting into
// `record`. Allocates nothing except when a day header's date outgrows
// `activityAsOf`.
//
// Most lines of a log match none of the steps. Inlined, this tells them by
// a byte or two and two table look-ups, so that they cost no call.
inline void countRaLine(const RaLayout& layout, std::string_view line, StatisticsRecord& record,
                        Console& console) {
  if (line.empty()) return;
  const std::uint64_t candidates = chainCandidates(layout, line);
  const bool mayHaveSpeed = line.back() == kSpeedSuffix.back();
  const bool mayBeUtility =
      line.size() >= layout.utilityColumn && line[layout.utilityColumn - 1] == kUtilityName.front();
  if (candidates == 0 && !mayHaveSpeed && !mayBeUtility) return;
  countRaSteps(layout, line, candidates, record, console);
}

}  // namespace tallyrix
