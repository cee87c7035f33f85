#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/line_reader.h"
#include "platform/read_progress.h"

namespace tallyrix {

// The lines of a LineReader, read and split on a thread of its own while
// the caller works on the lines before them: on a large log, reading and
// splitting are a third of a scan, and this way they cost the scan nothing
// but handing the lines over. The lines, their order and the end of the
// text are exactly the LineReader's, and so is every failure: one raised
// while reading ahead (RunError, Interrupted) is raised to the caller only
// once it has taken every line before it.
//
// The source must not block for long (a regular file), as stopping waits
// for its read in progress; it is read on the other thread only, until
// this is destroyed.
class ReadAheadLines : private BlockExchange {
 public:
  // `progress`, when given, has bytesRead set as the lines are taken, not
  // as they are read ahead, so that it says how far the scan has come.
  // `texts` are what long lines are searched for (see LineReader).
  explicit ReadAheadLines(ByteSource& source, ReadProgress* progress = nullptr,
                          std::size_t blockSize = LineReader::kDefaultBlockSize,
                          std::shared_ptr<const SearchedTexts> texts = nullptr);
  ~ReadAheadLines() override;
  ReadAheadLines(const ReadAheadLines&) = delete;
  ReadAheadLines& operator=(const ReadAheadLines&) = delete;

  // As LineReader's.
  bool next(std::string_view& line);
  std::size_t next(std::span<std::string_view> lines);
  // The next lines as they are held here, at least one, or none at the end
  // of the text; valid until the next call.
  std::span<const std::string_view> nextLines();
  std::optional<std::uint64_t> endMarkOffset() const { return endMark_; }
  // As LineReader's, once every line has been taken.
  LineReader::Stop stop() const { return stop_; }

  // The bytes the source had given when the lines taken so far were read.
  std::uint64_t bytesTaken() const { return bytesTaken_; }

 private:
  // Lines of the reader, in order, with what was known when the last of
  // them was read. The lines lie in the reader's blocks; `done` is the
  // block the reader had moved on from when this chunk was finished, which
  // no later chunk's lines lie in, so it is free again once these are taken.
  struct Chunk {
    std::vector<std::string_view> lines;
    std::size_t count = 0;
    std::unique_ptr<char[]> done;
    std::size_t doneCapacity = 0;
    std::uint64_t sourceBytes = 0;
    bool last = false;  // the text ends after these lines
    std::exception_ptr failure;
    std::optional<std::uint64_t> endMark;
    LineReader::Stop stop;
  };
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
  };
  // The reader's source, counting what it gives on the reading thread.
  struct CountingSource : ByteSource {
    explicit CountingSource(ByteSource& source) : inner(source) {}
    std::size_t read(char* buffer, std::size_t size) override;
    ByteSource& inner;
    std::uint64_t bytes = 0;
  };
  // Raised on the reading thread to leave the reader when this is destroyed.
  struct Stopping {};

  std::unique_ptr<char[]> exchange(std::unique_ptr<char[]> done, std::size_t capacity) override;
  void readAhead();
  // Hands the chunk being filled over and takes an empty one, waiting for
  // the taker to give one back; false when stopping.
  void passOn(bool last);
  void giveBack(Chunk* chunk);
  // Makes current_ a chunk with lines to take, or returns false at the end
  // of the text; raises a failure met while reading.
  bool takeChunk();

  ReadProgress* progress_;
  CountingSource counted_;
  LineReader reader_;  // used by the reading thread only
  std::vector<Chunk> chunks_;

  std::mutex mutex_;
  std::condition_variable filled_;
  std::condition_variable emptied_;
  std::deque<Chunk*> ready_;  // filled, in order
  std::deque<Chunk*> free_;
  std::deque<Block> blocks_;  // blocks no line handed out lies in
  bool stopping_ = false;

  Chunk* filling_ = nullptr;  // the reading thread's

  Chunk* current_ = nullptr;  // the chunk the caller is taking lines from
  std::size_t taken_ = 0;     // of current_'s lines
  bool ended_ = false;
  std::exception_ptr failure_;
  std::uint64_t bytesTaken_ = 0;
  std::optional<std::uint64_t> endMark_;
  LineReader::Stop stop_;
  std::thread thread_;
};

}  // namespace tallyrix
