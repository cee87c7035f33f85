#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/line_reader.h"

namespace tallyrix {

// The least share of a file's bytes worth a thread of its own, unless the
// file says otherwise (ByteRanges::leastShare).
inline constexpr std::uint64_t kLeastShareOfParts = 16 << 20;

// What reading a file's text in parts found at its end, as a reader that
// read it whole would have: its lines, the bytes read, the 0x1A that ended
// the text if one did, and where the text stopped (offsets from the file's
// start).
struct PartsEnd {
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> endMark;
  LineReader::Stop stop;
};

// A regular file read aside whose bytes may also be read at any offset, by
// several threads at once.
class ByteRanges {
 public:
  virtual ~ByteRanges() = default;
  // Its size as it stands now.
  virtual std::uint64_t size() = 0;
  // Up to `size` bytes at `offset`, 0 past the physical end; safe on
  // several threads at once. Failures, a signal that stops the run
  // included, are raised as RunError and Interrupted.
  virtual std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
  // How many threads the run may keep busy.
  virtual unsigned threads() = 0;
  // What its long lines are searched for, as the file layer reads it
  // whole (see LineReader::searchLongLinesFor).
  virtual std::shared_ptr<const SearchedTexts> longLineTexts() = 0;
  // The least share of its bytes worth a thread of its own.
  virtual std::uint64_t leastShare() { return kLeastShareOfParts; }
  // Every line of the text has been taken through the parts: the file is
  // then read to its end as if its feed had given them all.
  virtual void readThrough(const PartsEnd& end) = 0;
};

// Bytes that end where a part's lines begin, and whether they begin at the
// file's start.
struct BytesBefore {
  std::string_view bytes;
  bool fromFileStart = false;
};

// The counting of one part of a file's lines. A part starts where the
// lines before it may have left the counting in any state; a count that
// comes to a line whose counting depends on that state tells it from the
// lines just before the part (bytesBefore), or waits for the parts before
// it to be done (waitForPartsBefore) and takes it from them.
class PartCount {
 public:
  virtual ~PartCount() = default;
  virtual void count(std::span<const std::string_view> lines) = 0;

 protected:
  // Returns once every part before this one has counted all it will.
  void waitForPartsBefore() const { waitBefore_(); }
  // The last bytes before the part's first line, as many as `room` holds
  // or as there are. Failures are raised as ByteRanges::readAt raises them.
  using Before = BytesBefore;
  Before bytesBefore(std::span<char> room) const { return bytesBefore_(room); }

 private:
  friend class PartedCount;
  std::function<void()> waitBefore_ = [] {};
  std::function<Before(std::span<char>)> bytesBefore_ = [](std::span<char>) {
    return Before{{}, true};
  };
};

// Counts every line of a file, in order within each part, on a thread a
// part. Part 0 starts at the file's start, every other part at the first
// line that begins in its share of the bytes (a share in which none
// begins joins the part before), and each part ends where the next one
// that starts does. The lines each part is given are exactly those a
// LineReader reading the whole file gives, with the texts long lines are
// searched for; past a 0x1A that ends the text, none.
class PartedCount {
 public:
  static constexpr std::uint64_t kLeastShare = kLeastShareOfParts;
  static constexpr std::size_t kMostParts = 8;
  // What a part reads at a time looking for its first line.
  static constexpr std::size_t kWindow = 64 << 10;
  // A part's reader's block: a part reads an eighth of the file or less.
  static constexpr std::size_t kBlock = 128 << 10;

  // How many parts the file is counted in.
  static std::size_t partsFor(ByteRanges& file);

  // Counts the file with counts[i] counting part i. True when the parts
  // counted every line of the text, and the file was read through
  // (ByteRanges::readThrough); used[i] then says whether part i took lines,
  // a part that found no line to start at taking none. False, with nothing
  // to be taken from the counts, when `stop` was set (looked at between
  // batches), a 0x1A ended the text or the file was shorter than it was,
  // so that the file is to be read whole. A part's failure is raised: the
  // first in the order of the lines, with used[i] set for the parts up to
  // it, whose counts hold the lines before it.
  static bool count(ByteRanges& file, std::span<PartCount* const> counts,
                    const std::atomic<bool>& stop, std::span<bool> used);
};

}  // namespace tallyrix
