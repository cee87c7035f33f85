#include "platform/line_reader.h"

#include <cstring>

namespace tallyrix {

LineReader::LineReader(ByteSource& source, std::size_t blockSize)
    : source_(source), buffer_(new char[blockSize < 1 ? 1 : blockSize]),
      capacity_(blockSize < 1 ? 1 : blockSize) {}

bool LineReader::nextInBlock(std::string_view& line) {
  // Lines that lie inside the block are handed out in place: most log
  // lines are short, so this path must not copy or allocate.
  if (scan_ < end_) {
    const void* lf = std::memchr(buffer_.get() + scan_, '\n', end_ - scan_);
    if (lf != nullptr) {
      const char* start = buffer_.get() + begin_;
      std::size_t length = static_cast<const char*>(lf) - start;
      begin_ = scan_ = begin_ + length + 1;
      if (length > 0 && start[length - 1] == '\r') --length;
      line = std::string_view(start, length);
      return true;
    }
    scan_ = end_;
  }
  if (atEnd_ && begin_ < end_) {
    line = std::string_view(buffer_.get() + begin_, end_ - begin_);
    begin_ = scan_ = end_;
    return true;
  }
  return false;
}

bool LineReader::next(std::string_view& line) {
  while (!nextInBlock(line)) {
    if (atEnd_) return false;
    refill();
  }
  return true;
}

std::size_t LineReader::next(std::span<std::string_view> lines) {
  if (lines.empty() || !next(lines[0])) return 0;
  // No refill from here on: it would move the bytes behind the views
  // already handed out.
  std::size_t n = 1;
  while (n < lines.size() && nextInBlock(lines[n])) ++n;
  return n;
}

void LineReader::refill() {
  // Keep the unfinished line at the front of the block, and grow the block
  // only when one line is longer than all of it.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    scan_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {
    std::size_t bigger = capacity_ * 2;
    std::unique_ptr<char[]> grown(new char[bigger]);
    std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = bigger;
  }
  std::size_t got = source_.read(buffer_.get() + end_, capacity_ - end_);
  if (got == 0) {
    atEnd_ = true;
    return;
  }
  // One search per block for the DOS end-of-file byte; nothing behind it is text.
  const void* eof = std::memchr(buffer_.get() + end_, 0x1A, got);
  if (eof != nullptr) {
    got = static_cast<const char*>(eof) - (buffer_.get() + end_);
    atEnd_ = true;
  }
  end_ += got;
}

}  // namespace tallyrix
