#include "platform/line_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tallyrix {

namespace {

constexpr std::size_t kStride = 64;

// Bit i is set when bytes[i] is LF, for the kStride bytes from `bytes`.
inline std::uint64_t lineEndsIn(const char* bytes) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
    mask |= std::uint64_t{bits} << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < kStride; ++i) mask |= std::uint64_t{bytes[i] == '\n'} << i;
  return mask;
#endif
}

}  // namespace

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

std::size_t LineReader::splitBlock(std::span<std::string_view> lines) {
  // A log line is about 45 bytes, so a search call per line costs about as
  // much as the search itself. The block is searched 64 bytes at a time
  // instead, each step giving a bitmask of its line ends, and every set bit
  // hands out one line.
  // Kept in locals while the lines are stored, which the compiler could
  // not otherwise tell apart from the members.
  const char* const data = buffer_.get();
  std::size_t begin = begin_;
  std::size_t scan = scan_;
  std::size_t n = 0;
  while (end_ - scan >= kStride) {
    for (std::uint64_t ends = lineEndsIn(data + scan); ends != 0; ends &= ends - 1) {
      if (n == lines.size()) {
        // The rest of this stride is searched again by the next call.
        begin_ = scan_ = begin;
        return n;
      }
      const std::size_t lf = scan + static_cast<std::size_t>(std::countr_zero(ends));
      std::size_t length = lf - begin;
      if (length > 0 && data[lf - 1] == '\r') --length;
      lines[n++] = std::string_view(data + begin, length);
      begin = lf + 1;
    }
    scan += kStride;
  }
  begin_ = begin;
  scan_ = scan;
  return n;
}

std::size_t LineReader::next(std::span<std::string_view> lines) {
  if (lines.empty() || !next(lines[0])) return 0;
  // No refill from here on: it would move the bytes behind the views
  // already handed out.
  std::size_t n = 1 + splitBlock(lines.subspan(1));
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
