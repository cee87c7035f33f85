#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/log_line.h"

namespace tallyrix {

enum class TestKind : std::uint8_t { BeginsWith, EndsWith, Contains };

// One test on a log line, byte-exact and case-sensitive: the bytes from a
// column on begin with `text` (a line too short for them does not match),
// the line ends with it, or it occurs anywhere. A begins-with test with
// column 0 is made at the log's event column.
struct LineTest {
  TestKind kind;
  std::string_view text;
  std::size_t column = 0;

  bool matches(std::string_view line, std::size_t eventColumn) const {
    if (kind == TestKind::BeginsWith) {
      const std::size_t at = (column == 0 ? eventColumn : column) - 1;
      // Most begins-with tests are made on lines they do not match: one
      // byte compare turns those away before any call.
      return line.size() >= at + text.size() && line[at] == text.front() &&
             sameBytes(line.data() + at, text.data(), text.size());
    }
    return kind == TestKind::EndsWith ? endsWith(line, text) : contains(line, text);
  }
};

inline constexpr LineTest beginsWith(std::string_view text) { return {TestKind::BeginsWith, text}; }
inline constexpr LineTest beginsWithAtColumn(std::size_t column, std::string_view text) {
  return {TestKind::BeginsWith, text, column};
}
inline constexpr LineTest endingWith(std::string_view text) { return {TestKind::EndsWith, text}; }
inline constexpr LineTest containing(std::string_view text) { return {TestKind::Contains, text}; }

// Which bytes of a line the index files its tests by: the byte at the
// event column and the bytes `laterOffsets` places after it (an offset
// left 0 repeats the first). A log whose texts come in families sharing a
// long start ("Using: FrontDoor 2.10", "Using: FrontDoor 2.02", "Security
// level altered" beside "Security level 100") is best told apart by bytes
// past that start.
struct IndexKeys {
  static constexpr std::size_t kLater = 4;
  std::size_t eventColumn;
  std::array<std::size_t, kLater> laterOffsets;
};

// For the bytes of a line, the tests that can match it, as bits (bit i for
// test i): a begins-with test can only match a line that has its text's
// first byte at its column and its text's bytes at the later offsets, and
// an ends-with test only a line whose last byte is its text's last and
// whose byte kEndOffset before the last is its text's too (lines that end
// in "CPS" are then no candidates for "BPS"). Most log lines match no test
// or one; a few look-ups and an OR leave them at most a test or two to
// make, instead of every rung of every chain.
//
// A line that ends before a later offset has its last byte looked up
// there instead: a text that reaches that offset cannot match such a line
// anyway, so this only ever adds a candidate, which its own test then
// turns away, and it spares short lines a check per byte.
struct ChainIndex {
  using Bits = std::uint64_t;
  static constexpr std::size_t kCapacity = 64;
  // The key of a byte past the line's end.
  static constexpr std::size_t kTooShort = 256;
  static constexpr std::size_t kEndOffset = 2;
  static constexpr std::size_t kLater = IndexKeys::kLater;

  IndexKeys keys{};
  // The column of the begins-with tests made elsewhere than at the event
  // column (0: none); they are filed by their first byte alone.
  std::size_t otherColumn = 0;
  std::array<Bits, 257> byLead{};
  std::array<std::array<Bits, 257>, kLater> byLater{};
  std::array<Bits, 256> byLast{};
  std::array<Bits, 257> byBeforeLast{};
  std::array<Bits, 257> byOther{};
  // Tests that no byte rules out (contains tests).
  Bits always = 0;

  Bits candidates(std::string_view line) const {
    const std::size_t at = keys.eventColumn - 1;
    // Nearly every line reaches the event column: those are looked up
    // without a length check per byte.
    if (line.size() > std::max(at, kEndOffset) && line.size() >= otherColumn) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
      const std::size_t last = line.size() - 1;
      Bits bits = byLead[bytes[at]];
      for (std::size_t k = 0; k < kLater; ++k) {
        // The nearer of the keyed place and the last byte, chosen by a mask
        // rather than a branch, as which it is varies from line to line.
        const std::size_t place = at + keys.laterOffsets[k];
        const std::size_t nearer = last ^ ((place ^ last) & -std::size_t{place < last});
        bits &= byLater[k][bytes[nearer]];
      }
      bits |= byLast[bytes[last]] & byBeforeLast[bytes[last - kEndOffset]];
      if (otherColumn != 0) bits |= byOther[bytes[otherColumn - 1]];
      return bits | always;
    }
    const auto key = [line](std::size_t k) {
      return k < line.size() ? static_cast<unsigned char>(line[k]) : kTooShort;
    };
    Bits bits = byLead[key(at)];
    for (std::size_t k = 0; k < kLater; ++k) bits &= byLater[k][key(at + keys.laterOffsets[k])];
    if (!line.empty()) {
      const std::size_t last = line.size() - 1;
      bits |= byLast[static_cast<unsigned char>(line.back())] &
              byBeforeLast[last >= kEndOffset ? key(last - kEndOffset) : kTooShort];
    }
    if (otherColumn != 0) bits |= byOther[key(otherColumn - 1)];
    return bits | always;
  }
};

// A rung's test as the indexed walk makes it: the column already worked
// out, no compare of the first byte, which the index has checked, and a
// begins-with and an ends-with test made alike, as a compare at a place in
// the line, so that which of them a line's candidate is costs no branch.
struct FiledTest {
  std::string_view text;
  std::size_t at = 0;  // where a begins-with text starts, from 0; 0 otherwise
  bool fromEnd = false;
  bool anywhere = false;

  bool matches(std::string_view line) const {
    if (anywhere) [[unlikely]]
      return contains(line, text);
    if (line.size() < at + text.size()) return false;
    const std::size_t start = fromEnd ? line.size() - text.size() : at;
    return sameBytes(line.data() + start, text.data(), text.size());
  }
};

// A log's steps: each a chain of rungs (any struct with a LineTest `test`),
// run in order on every line, where only a chain's first matching rung
// acts. The chains stay tables of their own; this adds the index of all
// their rungs, derived from them at compile time.
template <typename Rung, std::size_t Steps, std::size_t Rungs>
struct StepTable {
  std::array<std::span<const Rung>, Steps> steps{};
  std::size_t eventColumn = 0;
  // Every step's rungs one after the other, in step and chain order, so
  // that the bits of a line's candidates, taken upwards, are in the order
  // the steps run.
  std::array<Rung, Rungs> rungs{};
  // For each rung, the bits of its step's rungs: once one acts, the rest of
  // its chain is passed over.
  std::array<ChainIndex::Bits, Rungs> stepBits{};
  // The rungs' tests, in the same order.
  std::array<LineTest, Rungs> tests{};
  std::array<FiledTest, Rungs> filed{};
  ChainIndex index{};

  // Calls act(rung) for the first matching rung of each step, in step
  // order, testing only the rungs the index leaves.
  template <typename Act>
  void forEachMatch(std::string_view line, Act&& act) const {
    for (ChainIndex::Bits left = index.candidates(line); left != 0;) {
      const auto i = static_cast<std::size_t>(std::countr_zero(left));
      if (filed[i].matches(line)) {
        act(rungs[i]);
        left &= ~stepBits[i];
      } else {
        left &= left - 1;
      }
    }
  }

  // The same, walking every chain rung by rung: the plain reading of the
  // tables, which the tests hold forEachMatch to.
  template <typename Act>
  void forEachMatchByWalking(std::string_view line, Act&& act) const {
    for (std::span<const Rung> chain : steps) {
      for (const Rung& rung : chain) {
        if (rung.test.matches(line, eventColumn)) {
          act(rung);
          break;
        }
      }
    }
  }
};

template <typename Rung, std::size_t Steps>
constexpr std::size_t rungCount(const std::array<std::span<const Rung>, Steps>& steps) {
  std::size_t count = 0;
  for (std::span<const Rung> chain : steps) count += chain.size();
  return count;
}

// Builds a log's step table; Rungs is rungCount(steps). A test that the
// index cannot file (an empty text, begins-with tests at two columns other
// than the event column) makes this fail to compile.
template <std::size_t Rungs, typename Rung, std::size_t Steps>
constexpr StepTable<Rung, Steps, Rungs> makeStepTable(
    const std::array<std::span<const Rung>, Steps>& steps, IndexKeys keys) {
  static_assert(Rungs <= ChainIndex::kCapacity,
                "the index has one bit per rung: too many rungs for one log");
  StepTable<Rung, Steps, Rungs> table;
  table.steps = steps;
  table.eventColumn = keys.eventColumn;
  ChainIndex& index = table.index;
  index.keys = keys;
  if (rungCount(steps) != Rungs) throw "Rungs must be rungCount(steps)";
  std::size_t i = 0;
  for (std::span<const Rung> chain : steps) {
    const std::size_t first = i;
    for (const Rung& rung : chain) table.rungs[i++] = rung;
    ChainIndex::Bits chainBits = 0;
    for (std::size_t k = first; k < i; ++k) chainBits |= ChainIndex::Bits{1} << k;
    for (std::size_t k = first; k < i; ++k) table.stepBits[k] = chainBits;
  }
  for (i = 0; i < Rungs; ++i) {
    const LineTest& test = table.rungs[i].test;
    table.tests[i] = test;
    table.filed[i] = {
        .text = test.text,
        .at = test.kind == TestKind::BeginsWith
                  ? (test.column == 0 ? keys.eventColumn : test.column) - 1
                  : 0,
        .fromEnd = test.kind == TestKind::EndsWith,
        .anywhere = test.kind == TestKind::Contains,
    };
    const ChainIndex::Bits bit = ChainIndex::Bits{1} << i;
    if (test.text.empty()) throw "a test needs a text to be filed by";
    const auto byte = [](char c) { return static_cast<unsigned char>(c); };
    switch (test.kind) {
      case TestKind::Contains:
        index.always |= bit;
        break;
      case TestKind::EndsWith:
        index.byLast[byte(test.text.back())] |= bit;
        if (test.text.size() > ChainIndex::kEndOffset) {
          index.byBeforeLast[byte(test.text[test.text.size() - 1 - ChainIndex::kEndOffset])] |= bit;
        } else {
          for (ChainIndex::Bits& filed : index.byBeforeLast) filed |= bit;
        }
        break;
      case TestKind::BeginsWith:
        if (test.column != 0 && test.column != keys.eventColumn) {
          if (index.otherColumn != 0 && index.otherColumn != test.column) {
            throw "begins-with tests at two other columns than the event column";
          }
          index.otherColumn = test.column;
          index.byOther[byte(test.text.front())] |= bit;
          break;
        }
        index.byLead[byte(test.text.front())] |= bit;
        for (std::size_t k = 0; k < ChainIndex::kLater; ++k) {
          const std::size_t offset = keys.laterOffsets[k];
          if (test.text.size() > offset) {
            index.byLater[k][byte(test.text[offset])] |= bit;
          } else {
            for (ChainIndex::Bits& filed : index.byLater[k]) filed |= bit;
          }
        }
        break;
    }
  }
  return table;
}

}  // namespace tallyrix
