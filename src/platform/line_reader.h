#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tallyrix {

// Where a LineReader gets its bytes: one call returns up to `size` bytes,
// 0 at the physical end. Failures are raised as RunError.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// Where a LineReader whose lines must outlive its next refill gets its
// blocks: the block it is done with (every line handed out of it lies
// there) for a block of at least `capacity` bytes. `done` must keep its
// bytes until the next exchange, as the unfinished line is copied out of
// it after this returns.
class BlockExchange {
 public:
  virtual ~BlockExchange() = default;
  virtual std::unique_ptr<char[]> exchange(std::unique_ptr<char[]> done, std::size_t capacity) = 0;
};

// Splits a byte stream into text lines the DOS way: a line ends at LF and a
// CR just before the LF is dropped, so CR LF and LF-only files read alike; a
// CR that is the last byte of the text is dropped too. The byte 0x1A ends
// the text. Lines may be of any length and hold any byte, but a line longer
// than kKeptLength is handed out as its first kKeptHead bytes followed by
// its last kKeptTail bytes, so that memory stays bounded whatever the input.
class LineReader {
 public:
  static constexpr std::size_t kDefaultBlockSize = 256 * 1024;
  static constexpr std::size_t kKeptHead = 64 * 1024;
  static constexpr std::size_t kKeptTail = 64;
  static constexpr std::size_t kKeptLength = kKeptHead + kKeptTail;

  // How a block is searched for line ends: with the widest compares the
  // processor has, or 16 bytes at a time whatever it has, so that tests
  // reach that path on any machine.
  enum class Search { Widest, SixteenBytes };

  explicit LineReader(ByteSource& source, std::size_t blockSize = kDefaultBlockSize,
                      Search search = Search::Widest);

  // Sets `line` to the next line without its line end and returns true, or
  // returns false once the text is at its end. The view stays valid until
  // the next call.
  bool next(std::string_view& line);

  // Fills `lines` from the start with the next lines that the block holds,
  // reading a block first only when it holds none, and returns how many: at
  // least one, or 0 once the text is at its end. The views stay valid until
  // the next call.
  std::size_t next(std::span<std::string_view> lines);

  // From now on a refill moves to another block instead of moving the
  // unfinished line to the front of this one, so that lines handed out
  // before it stay valid until `exchange` is given their block again.
  void setBlockExchange(BlockExchange* exchange) { exchange_ = exchange; }

  // The bytes the block holds now; it grows only for a line longer than it.
  std::size_t blockCapacity() const { return capacity_; }
  // The offset from the start of the stream of the 0x1A byte that ended the
  // text, once reading has reached it; empty otherwise.
  std::optional<std::uint64_t> endMarkOffset() const {
    return endMark_ == kNoMark ? std::nullopt : std::optional<std::uint64_t>(endMark_);
  }

 private:
  static constexpr std::uint64_t kNoMark = ~std::uint64_t{0};

  // The next line when it is complete in the block, or the last line of
  // the text; false when the block must be refilled first or the text is at
  // its end.
  bool nextInBlock(std::string_view& line);
  // Fills `lines` with the complete lines that follow in the block, up to
  // the last one that ends before the block's final partial stride; returns
  // how many.
  std::size_t splitBlock(std::span<std::string_view> lines);
  std::size_t splitBlockAvx2(std::span<std::string_view> lines);
  void refill();

  ByteSource& source_;
  BlockExchange* exchange_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;       // start of the unread part
  std::size_t scan_ = 0;        // bytes before this were already searched for LF
  std::size_t end_ = 0;         // end of valid bytes
  bool atEnd_ = false;          // the source is exhausted or 0x1A was seen
  bool useAvx2_;                // the processor has 32-byte compares
  std::uint64_t received_ = 0;  // bytes taken from the source so far
  std::uint64_t endMark_ = kNoMark;
};

}  // namespace tallyrix
