#include "platform/line_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TALLYRIX_AVX2_SPLIT 1
#endif

namespace tallyrix {

namespace {

constexpr std::size_t kStride = 64;

// A line longer than the kept length is handed out as its first bytes and
// its last ones, joined: begins-with tests look at fixed columns near the
// start, ends-with tests at the true end, and nothing else is worth holding
// a line of gigabytes in memory for.
inline std::string_view bounded(char* start, std::size_t length) {
  if (length <= LineReader::kKeptLength) return std::string_view(start, length);
  std::memmove(start + LineReader::kKeptHead, start + length - LineReader::kKeptTail,
               LineReader::kKeptTail);
  return std::string_view(start, LineReader::kKeptLength);
}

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

#if defined(TALLYRIX_AVX2_SPLIT)
[[gnu::target("avx2")]] inline std::uint64_t lineEndsInAvx2(const char* bytes) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
  const auto lowBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)));
  const auto highBits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)));
  return std::uint64_t{highBits} << 32 | lowBits;
}

[[gnu::target("bmi")]] inline std::size_t lowestBitBmi(std::uint64_t bits) {
  return static_cast<std::size_t>(_tzcnt_u64(bits));
}

bool haveAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}
#else
bool haveAvx2() { return false; }
#endif

// A batch is split into at most this many lines, so that the line ends
// found by one more stride fit beside them on the stack.
constexpr std::size_t kMostSplit = 512;

// Fills lines[0..] with the complete lines of the strides from `scan` on,
// as many as `lines` takes (up to kMostSplit), and moves `begin` and
// `scan` past them. A log line is about 45 bytes, so a stride of 64 holds
// one or two line ends, and a loop over its bits would end at a different
// place every stride, which the processor mispredicts about once a
// stride: the ends are written out four at a time without a test instead,
// and the lines are made from them by a loop that runs as long as the
// batch.
template <typename LineEnds, typename LowestBit>
[[gnu::always_inline]] inline std::size_t splitStrides(LineEnds lineEndsAt, LowestBit lowestBit,
                                                       char* data, std::size_t& beginAt,
                                                       std::size_t& scanAt, std::size_t end,
                                                       std::span<std::string_view> lines) {
  // In locals, which the compiler cannot tell apart from the lines stored.
  std::size_t begin = beginAt;
  std::size_t scan = scanAt;
  const std::size_t room = std::min(lines.size(), kMostSplit);
  std::uint32_t ends[kMostSplit + kStride];
  std::size_t found = 0;
  for (; found < room && end - scan >= kStride; scan += kStride) {
    const std::uint64_t bits = lineEndsAt(data + scan);
    const auto inStride = static_cast<std::size_t>(std::popcount(bits));
    std::uint32_t* const out = ends + found;
    std::uint64_t left = bits;
    for (std::size_t k = 0; k < 4; ++k) {
      out[k] = static_cast<std::uint32_t>(scan + lowestBit(left));
      left &= left - 1;
    }
    if (inStride > 4) [[unlikely]] {
      left = bits;
      for (std::size_t k = 0; k < inStride; ++k) {
        out[k] = static_cast<std::uint32_t>(scan + lowestBit(left));
        left &= left - 1;
      }
    }
    found += inStride;
  }
  const std::size_t taken = std::min(found, room);
  for (std::size_t i = 0; i < taken; ++i) {
    const std::size_t lf = ends[i];
    std::size_t length = lf - begin;
    // The CR before the LF, without a branch: an empty line compares its
    // own LF instead.
    const std::size_t nonEmpty = length != 0;
    length -= nonEmpty & (data[lf - nonEmpty] == '\r');
    lines[i] = length <= LineReader::kKeptLength ? std::string_view(data + begin, length)
                                                 : bounded(data + begin, length);
    begin = lf + 1;
  }
  // Line ends found past the room are searched for again by the next call.
  if (found > taken) scan = begin;
  beginAt = begin;
  scanAt = scan;
  return taken;
}

}  // namespace

LineReader::LineReader(ByteSource& source, std::size_t blockSize, Search search)
    : source_(source),
      buffer_(new char[blockSize < 1 ? 1 : blockSize]),
      capacity_(blockSize < 1 ? 1 : blockSize),
      useAvx2_(search == Search::Widest && haveAvx2()) {}

bool LineReader::nextInBlock(std::string_view& line) {
  // Lines that lie inside the block are handed out in place: most log
  // lines are short, so this path must not copy or allocate.
  if (scan_ < end_) {
    const void* lf = std::memchr(buffer_.get() + scan_, '\n', end_ - scan_);
    if (lf != nullptr) {
      char* start = buffer_.get() + begin_;
      std::size_t length = static_cast<const char*>(lf) - start;
      begin_ = scan_ = begin_ + length + 1;
      if (length > 0 && start[length - 1] == '\r') --length;
      line = bounded(start, length);
      return true;
    }
    scan_ = end_;
  }
  if (atEnd_ && begin_ < end_) {
    // A CR that ends the text (a write cut short between CR and LF, or CR
    // just before the 0x1A) is the line end, as before an LF.
    char* start = buffer_.get() + begin_;
    std::size_t length = end_ - begin_;
    if (start[length - 1] == '\r') --length;
    line = bounded(start, length);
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
  // instead, each step giving a bitmask of its line ends.
#if defined(TALLYRIX_AVX2_SPLIT)
  if (useAvx2_) return splitBlockAvx2(lines);
#endif
  const auto lowestBit = [](std::uint64_t bits) {
    return static_cast<std::size_t>(std::countr_zero(bits));
  };
  return splitStrides(lineEndsIn, lowestBit, buffer_.get(), begin_, scan_, end_, lines);
}

#if defined(TALLYRIX_AVX2_SPLIT)
// The same split with 32-byte compares, where the processor has them: the
// stride's mask then takes two compares instead of four, which over every
// byte of a large log is a cost of its own. Only code compiled for AVX2
// itself can inline the 32-byte compare, hence a function of its own.
[[gnu::target("avx2,bmi,popcnt")]] std::size_t LineReader::splitBlockAvx2(
    std::span<std::string_view> lines) {
  // The instruction itself, defined for an empty mask: a compiler that
  // knows std::countr_zero of 0 turns the stores of made-up ends into the
  // very branch they avoid.
  const auto lowestBit = [](std::uint64_t bits) { return lowestBitBmi(bits); };
  return splitStrides([](const char* bytes) { return lineEndsInAvx2(bytes); }, lowestBit,
                      buffer_.get(), begin_, scan_, end_, lines);
}
#endif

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
  if (begin_ > 0 && exchange_ != nullptr) {
    const char* const done = buffer_.get();
    buffer_ = exchange_->exchange(std::move(buffer_), capacity_);
    std::memcpy(buffer_.get(), done + begin_, end_ - begin_);
    scan_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  } else if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    scan_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  // Of a line longer than the kept length only its head and its last bytes
  // are kept (one more for a CR that may precede the LF), so the block
  // never grows past about twice the kept length.
  if (end_ > kKeptLength + 1 && scan_ == end_) {
    std::memmove(buffer_.get() + kKeptHead, buffer_.get() + end_ - (kKeptTail + 1), kKeptTail + 1);
    end_ = scan_ = kKeptLength + 1;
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
  const std::uint64_t blockStart = received_;
  received_ += got;
  if (eof != nullptr) {
    got = static_cast<const char*>(eof) - (buffer_.get() + end_);
    endMark_ = blockStart + got;
    atEnd_ = true;
  }
  end_ += got;
}

}  // namespace tallyrix
