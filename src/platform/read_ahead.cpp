#include "platform/read_ahead.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/interrupt.h"

namespace tallyrix {

namespace {

// Enough chunks that neither side waits for the other while both keep
// pace, few enough that memory stays a few megabytes.
constexpr std::size_t kChunks = 4;
constexpr std::size_t kLinesPerChunk = 8192;
constexpr std::size_t kBatch = 512;
// Besides the reader's own block: one for each chunk that may hold lines
// of a block of its own while the reader reads the next.
constexpr std::size_t kSpareBlocks = kChunks - 1;

}  // namespace

ReadAheadLines::ReadAheadLines(ByteSource& source, ReadProgress* progress, std::size_t blockSize,
                               std::shared_ptr<const SearchedTexts> texts)
    : progress_(progress), counted_(source), reader_(counted_, blockSize), chunks_(kChunks) {
  reader_.searchLongLinesFor(std::move(texts));
  for (Chunk& chunk : chunks_) {
    chunk.lines.resize(kLinesPerChunk);
    free_.push_back(&chunk);
  }
  for (std::size_t i = 0; i < kSpareBlocks; ++i) {
    const std::size_t capacity = reader_.blockCapacity();
    blocks_.push_back({std::unique_ptr<char[]>(new char[capacity]), capacity});
  }
  reader_.setBlockExchange(this);
  thread_ = startThreadWithoutSignals([this] { readAhead(); });
}

ReadAheadLines::~ReadAheadLines() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  emptied_.notify_all();
  thread_.join();
}

std::size_t ReadAheadLines::CountingSource::read(char* buffer, std::size_t size) {
  const std::size_t got = inner.read(buffer, size);
  bytes += got;
  return got;
}

void ReadAheadLines::passOn(bool last) {
  filling_->sourceBytes = counted_.bytes;
  filling_->last = last;
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(filling_);
  }
  filled_.notify_one();
  filling_ = nullptr;
  if (last) return;
  std::unique_lock lock(mutex_);
  emptied_.wait(lock, [this] { return stopping_ || !free_.empty(); });
  if (stopping_) throw Stopping{};
  filling_ = free_.front();
  free_.pop_front();
  filling_->count = 0;
  filling_->done.reset();
  filling_->last = false;
  filling_->failure = nullptr;
  filling_->endMark.reset();
  filling_->stop = {};
}

std::unique_ptr<char[]> ReadAheadLines::exchange(std::unique_ptr<char[]> done,
                                                 std::size_t capacity) {
  // The chunk being filled takes the block the reader is done with, and is
  // passed on once the lines the reader goes on to give are added: its
  // lines lie in that block and the next, and no later chunk's lie in the
  // one it is done with.
  if (filling_->done) passOn(false);
  filling_->done = std::move(done);
  filling_->doneCapacity = capacity;
  Block block;
  {
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
    if (stopping_) throw Stopping{};
    block = std::move(blocks_.front());
    blocks_.pop_front();
  }
  if (block.capacity < capacity) return std::unique_ptr<char[]>(new char[capacity]);
  return std::move(block.bytes);
}

void ReadAheadLines::readAhead() {
  {
    std::unique_lock lock(mutex_);
    filling_ = free_.front();
    free_.pop_front();
  }
  try {
    for (;;) {
      const std::size_t room = std::min(kBatch, kLinesPerChunk - filling_->count);
      const std::size_t n = reader_.next(std::span(filling_->lines.data() + filling_->count, room));
      if (n == 0) {
        filling_->endMark = reader_.endMarkOffset();
        filling_->stop = reader_.stop();
        passOn(true);
        return;
      }
      filling_->count += n;
      if (filling_->count == kLinesPerChunk || filling_->done) passOn(false);
    }
  } catch (const Stopping&) {
  } catch (...) {
    if (filling_ != nullptr) {
      filling_->failure = std::current_exception();
      passOn(true);
    }
  }
}

void ReadAheadLines::giveBack(Chunk* chunk) {
  {
    std::lock_guard lock(mutex_);
    if (chunk->done) blocks_.push_back({std::move(chunk->done), chunk->doneCapacity});
    free_.push_back(chunk);
  }
  emptied_.notify_all();
}

bool ReadAheadLines::takeChunk() {
  if (current_ != nullptr) {
    giveBack(current_);
    current_ = nullptr;
  }
  for (;;) {
    if (failure_) std::rethrow_exception(failure_);
    if (ended_) return false;
    // Taking a chunk is where a run asked to stop stops, as reading a
    // block is without reading ahead.
    checkInterrupt();
    Chunk* chunk = nullptr;
    {
      std::unique_lock lock(mutex_);
      filled_.wait(lock, [this] { return !ready_.empty(); });
      chunk = ready_.front();
      ready_.pop_front();
    }
    bytesTaken_ = chunk->sourceBytes;
    if (progress_ != nullptr) progress_->bytesRead = chunk->sourceBytes;
    if (chunk->last) {
      ended_ = true;
      endMark_ = chunk->endMark;
      stop_ = chunk->stop;
      failure_ = chunk->failure;
    }
    if (chunk->count > 0) {
      current_ = chunk;
      taken_ = 0;
      return true;
    }
    giveBack(chunk);
  }
}

bool ReadAheadLines::next(std::string_view& line) {
  if ((current_ == nullptr || taken_ == current_->count) && !takeChunk()) return false;
  line = current_->lines[taken_++];
  return true;
}

std::size_t ReadAheadLines::next(std::span<std::string_view> lines) {
  if (lines.empty()) return 0;
  if ((current_ == nullptr || taken_ == current_->count) && !takeChunk()) return 0;
  const std::size_t n = std::min(lines.size(), current_->count - taken_);
  std::copy_n(current_->lines.begin() + static_cast<std::ptrdiff_t>(taken_), n, lines.begin());
  taken_ += n;
  return n;
}

std::span<const std::string_view> ReadAheadLines::nextLines() {
  if ((current_ == nullptr || taken_ == current_->count) && !takeChunk()) return {};
  const std::span<const std::string_view> lines(current_->lines.data() + taken_,
                                                current_->count - taken_);
  taken_ = current_->count;
  return lines;
}

}  // namespace tallyrix
