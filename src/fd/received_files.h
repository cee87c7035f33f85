#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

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

  // The 86 marks every received file's line shows: its own " o", then each
  // entry's mark in table order.
  const MarkStrip& lineMarks() const { return lineMarks_; }

  ReceivedFileTable(const ReceivedFileTable&) = delete;
  ReceivedFileTable& operator=(const ReceivedFileTable&) = delete;

 private:
  ReceivedFileTable();

  static constexpr std::size_t kKeyLength = 5;
  static std::uint64_t keyAt(const char* bytes);
  // Twice the texts' number of slots or more keeps the probes short.
  static constexpr std::size_t kSlots = 256;
  static std::size_t slotOf(std::uint64_t key);

  std::array<std::array<char, kKeyLength>, 70> bundleTexts_{};
  std::array<Entry, kEntries> entries_{};
  // Entries by the key of their first five bytes, sorted by key.
  std::array<std::pair<std::uint64_t, std::size_t>, kEntries> byKey_{};
  // By slotOf(key): 1 + the position in byKey_ of the first entry with
  // that key, or 0 for an empty slot.
  std::array<std::uint8_t, kSlots> firstWithKey_{};
  // By position in byKey_, for the first entry of each key: the key is the
  // whole of the only text that has it, so finding the key finds the text.
  std::array<bool, kEntries> keyIsText_{};
  // How many keys found already a search of one line remembers.
  static constexpr std::size_t kFoundKeys = 16;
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
