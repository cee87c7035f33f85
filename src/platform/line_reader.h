#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/candidate_search.h"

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

// The texts that the lines of a file are searched for anywhere in them,
// for a LineReader to keep findable in the lines it cannot keep whole.
// Empty texts (found in every line) and texts holding an LF (found in
// none) are left out, as are repeats.
class SearchedTexts {
 public:
  explicit SearchedTexts(std::span<const std::string_view> texts);

  std::size_t size() const { return texts_.size(); }
  std::string_view text(std::size_t i) const { return texts_[i]; }
  std::size_t longest() const { return longest_; }
  // What all the texts take with an LF after each.
  std::size_t room() const { return room_; }

  // Sets found[i] for every text i not marked found yet that occurs
  // within `bytes`; `found` holds one flag per text.
  void find(std::string_view bytes, std::vector<char>& found) const;
  // The same, one library search per text: the plain reading that find is
  // held to.
  void findPlainly(std::string_view bytes, std::vector<char>& found) const;

 private:
  std::vector<std::string> texts_;
  std::size_t longest_ = 0;
  std::size_t room_ = 0;
  static constexpr std::size_t kNone = ~std::size_t{0};
  // Whether some text starts with byte b, and which one-byte text is b;
  // the bytes that start a text, each as a pair with itself, no gap apart.
  std::array<bool, 256> leads_{};
  std::vector<BytePair> leadBytes_;
  std::array<std::size_t, 256> single_;
  // The texts of two bytes or more by their first two bytes, sorted, each
  // with its first four bytes (as many as it has) and their mask, to be
  // told apart from the others of its pair by one compare; and where each
  // pair's run starts (first byte low), in the order of the pairs, so that
  // pair p's run ends where p + 1's starts.
  struct ByPair {
    std::uint16_t pair;
    std::size_t text;
    std::uint32_t head;
    std::uint32_t headMask;
  };
  std::vector<ByPair> byPair_;
  std::vector<std::uint32_t> runStart_;
};

// Splits a byte stream into text lines the DOS way: a line ends at LF and a
// CR just before the LF is dropped, so CR LF and LF-only files read alike; a
// CR that is the last byte of the text is dropped too. The byte 0x1A ends
// the text. Lines may be of any length and hold any byte, but a line longer
// than kKeptLength is handed out as its first kKeptHead bytes followed by
// its last kKeptTail bytes, so that memory stays bounded whatever the input.
//
// A reader told the texts its lines are searched for (searchLongLinesFor)
// keeps those findable: it searches the part of a long line that it does
// not keep, and hands the line out as its first kKeptHead bytes, an LF,
// each text that the line holds but those bytes and the last ones do not
// (in the order given), each followed by an LF, and its last kKeptTail
// bytes. No line and no text holds an LF, so each text occurs in that
// line exactly when it occurs in the line read, and no text can match
// across the joins; a line that this would make longer is handed out
// whole.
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

  // Before the first line is read: the texts that long lines are searched
  // for (see above); none, the default, keeps a long line's head and tail
  // joined as they are.
  void searchLongLinesFor(std::shared_ptr<const SearchedTexts> texts);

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

  // Once the text is at its end: the offset from the start of the stream
  // where a line after the last one would begin, and whether the last line
  // lacked its line end (an LF). A CR that ended the text, though dropped
  // from the last line, is no line end: that line stops before it, where
  // the CR LF that would end the line as it was handed out begins. What is
  // appended to a last line without its line end joins it, so reading on
  // from `offset` gives what a whole read gives only once a CR LF stands
  // there.
  struct Stop {
    std::uint64_t offset = 0;
    bool lastLineUnended = false;
  };
  Stop stop() const;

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
  // The line of `length` bytes at `start` that is longer than the kept
  // length, or was cut while it was read, as it is handed out.
  std::string_view keptLine(char* start, std::size_t length);
  // Searches the bytes that cutting the line being read takes out of the
  // block.
  void cutSearching();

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
  char lastByte_ = 0;  // of the text received so far
  std::shared_ptr<const SearchedTexts> texts_;
  // Of a line being read that is longer than the block can keep: its
  // bytes after the head that the block keeps while the rest is read
  // (kKeptTail and a CR without texts searched for); whether it has been
  // cut; which texts were found in what was cut from it; which texts the
  // line as handed out shows without being written in.
  std::size_t carried_ = kKeptTail + 1;
  bool cut_ = false;
  std::vector<char> found_;
  std::vector<char> shown_;
};

}  // namespace tallyrix
