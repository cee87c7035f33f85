#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fd/fd_line.h"
#include "base/mark_tape.h"
#include "base/statistics_record.h"

namespace tallyrix::fd {

// The 85 texts a received file's line is searched for, in the order their
// marks are shown: the day-coded mail bundles ".MO0;" to ".SU9;" (70,
// digits 0 to 9 within each day, MO first), then the nodelist files and
// the archive kinds.
class ReceivedFileTable {
 public:
  static constexpr std::size_t kEntries = 85;

  struct Entry {
    std::string_view text;
    Mark mark;
    Counter counter;
    // Found: take one back from the counter, not below 0, instead of adding.
    bool takesBack = false;
  };

  using Found = std::bitset<kEntries>;

  // The one table of the run, built on first use.
  static const ReceivedFileTable& instance();

  std::span<const Entry> entries() const { return entries_; }

  // Which entries' texts occur somewhere in the line.
  Found find(std::string_view line) const;
  // The same as two words, entry i at bit i % 64 of word i / 64: what a
  // count walks, without the set made between.
  using FoundWords = std::array<std::uint64_t, 2>;
  FoundWords findWords(std::string_view line) const;

  // The 86 marks every received file's line shows: its own " o", then each
  // entry's mark in table order.
  const MarkStrip& lineMarks() const { return lineMarks_; }

  ReceivedFileTable(const ReceivedFileTable&) = delete;
  ReceivedFileTable& operator=(const ReceivedFileTable&) = delete;

 private:
  ReceivedFileTable();

  static constexpr std::size_t kKeyLength = 5;
  // A place is keyed by its first four bytes. The lead pair has put the
  // text's fifth byte four bytes on, so a key of a five-byte text is the
  // whole of it.
  static std::uint32_t keyAt(const char* bytes);
  static constexpr std::size_t kSlots = 256;
  std::size_t slotOf(std::uint32_t key) const {
    return static_cast<std::size_t>((key * multiplier_) >> 56);
  }

  std::array<std::array<char, kKeyLength>, 70> bundleTexts_{};
  std::array<Entry, kEntries> entries_{};
  // Every key has a slot of its own (the multiplier is chosen so), which
  // holds the key and the entry whose text it is, or kLonger for the key
  // of texts longer than five bytes, which are then searched for whole.
  static constexpr std::uint8_t kNoEntry = 0xFF;
  static constexpr std::uint8_t kLonger = 0xFE;
  static_assert(kEntries < kLonger);
  struct Slot {
    std::uint32_t key = 0;
    std::uint8_t entry = kNoEntry;
  };
  std::array<Slot, kSlots> slots_{};
  std::uint64_t multiplier_ = 0x9E3779B97F4A7C15u;
  MarkStrip lineMarks_;
};

// The line begins with "Rcvd ": one " o" and 1 for the file, then every
// table entry's mark, and the entry's count where its text occurs.
void countReceivedFile(std::string_view line, StatisticsRecord& record, MarkTape& marks);

// The same, searching the line for each entry's text in table order and
// showing each mark on its own: the plain reading of the table, which
// countReceivedFile is tested against.
void countReceivedFileByWalking(std::string_view line, StatisticsRecord& record, MarkTape& marks);

}  // namespace tallyrix::fd
