#include "platform/line_reader.h"

#include <algorithm>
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
template <typename LineEnds, typename LowestBit, typename Keep>
[[gnu::always_inline]] inline std::size_t splitStrides(LineEnds lineEndsAt, LowestBit lowestBit,
                                                       Keep keep, char* data, std::size_t& beginAt,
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
                                                 : keep(data + begin, length);
    begin = lf + 1;
  }
  // Line ends found past the room are searched for again by the next call.
  if (found > taken) scan = begin;
  beginAt = begin;
  scanAt = scan;
  return taken;
}

}  // namespace

SearchedTexts::SearchedTexts(std::span<const std::string_view> texts) {
  single_.fill(kNone);
  for (const std::string_view text : texts) {
    if (text.empty() || text.find('\n') != std::string_view::npos) continue;
    if (std::find(texts_.begin(), texts_.end(), text) != texts_.end()) continue;
    texts_.emplace_back(text);
  }
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    const std::string& text = texts_[i];
    longest_ = std::max(longest_, text.size());
    room_ += text.size() + 1;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (!leads_[lead]) leadBytes_.push_back({text[0], text[0]});
    leads_[lead] = true;
    if (text.size() == 1) {
      single_[lead] = i;
    } else {
      const auto pair = static_cast<std::uint16_t>(lead | static_cast<unsigned char>(text[1]) << 8);
      ByPair entry{pair, i, 0, 0};
      for (std::size_t k = 0; k < 4 && k < text.size(); ++k) {
        entry.head |= std::uint32_t{static_cast<unsigned char>(text[k])} << (8 * k);
        entry.headMask |= std::uint32_t{0xff} << (8 * k);
      }
      byPair_.push_back(entry);
    }
  }
  std::sort(byPair_.begin(), byPair_.end(), [](const ByPair& a, const ByPair& b) {
    return a.pair != b.pair ? a.pair < b.pair : a.text < b.text;
  });
  runStart_.assign(65537, 0);
  for (const ByPair& entry : byPair_) ++runStart_[entry.pair + 1u];
  for (std::size_t p = 1; p < runStart_.size(); ++p) runStart_[p] += runStart_[p - 1];
}

// Only long lines are searched, but a line of gigabytes is searched for
// every text at once: one pass over its bytes, where a text is compared
// only where its first two bytes stand, by its first four bytes at once
// and then whole (a line of received bundles starts a dozen texts at each
// of its dots). The texts start with a few
// bytes only (the mailer log's with "/", "\" or "."), so the places that
// start one are found 16 bytes at a time, by a compare per lead byte; with
// many lead bytes, a look-up per byte.
void SearchedTexts::find(std::string_view bytes, std::vector<char>& found) const {
  std::size_t left = static_cast<std::size_t>(std::count(found.begin(), found.end(), 0));
  const std::size_t n = bytes.size();
  const auto findAt = [&](std::size_t p) {
    const auto lead = static_cast<unsigned char>(bytes[p]);
    if (const std::size_t i = single_[lead]; i != kNone && !found[i]) {
      found[i] = 1;
      --left;
    }
    if (p + 1 == n) return;
    const auto pair =
        static_cast<std::uint16_t>(lead | static_cast<unsigned char>(bytes[p + 1]) << 8);
    const std::size_t start = runStart_[pair];
    const std::size_t end = runStart_[pair + 1u];
    if (start == end) return;
    std::uint32_t head = 0;
    const std::size_t have = std::min<std::size_t>(4, n - p);
    for (std::size_t k = 0; k < have; ++k) {
      head |= std::uint32_t{static_cast<unsigned char>(bytes[p + k])} << (8 * k);
    }
    for (std::size_t k = start; k < end; ++k) {
      const ByPair& entry = byPair_[k];
      if ((head & entry.headMask) != entry.head || found[entry.text]) continue;
      const std::string& text = texts_[entry.text];
      if (n - p >= text.size() && std::memcmp(bytes.data() + p, text.data(), text.size()) == 0) {
        found[entry.text] = 1;
        --left;
      }
    }
  };
  if (leadBytes_.size() <= kMostCandidatePairs) {
    // A piece at a time, so that the search ends soon after the last text
    // is found, without a test at every place.
    constexpr std::size_t kPiece = 4096;
    for (std::size_t from = 0; from < n && left > 0; from += kPiece) {
      forEachCandidate(bytes.substr(from, kPiece), leadBytes_, 0,
                       [&](std::size_t p) { findAt(from + p); });
    }
    return;
  }
  for (std::size_t p = 0; p < n && left > 0; ++p) {
    if (leads_[static_cast<unsigned char>(bytes[p])]) findAt(p);
  }
}

void SearchedTexts::findPlainly(std::string_view bytes, std::vector<char>& found) const {
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (bytes.find(texts_[i]) != std::string_view::npos) found[i] = 1;
  }
}

LineReader::LineReader(ByteSource& source, std::size_t blockSize, Search search)
    : source_(source),
      buffer_(new char[blockSize < 1 ? 1 : blockSize]),
      capacity_(blockSize < 1 ? 1 : blockSize),
      useAvx2_(search == Search::Widest && haveAvx2()) {}

void LineReader::searchLongLinesFor(std::shared_ptr<const SearchedTexts> texts) {
  texts_ = texts && texts->size() > 0 ? std::move(texts) : nullptr;
  // What is carried of a line being cut must leave room to write the texts
  // found into the line in place, as the line's views must stay in its
  // block, with its tail and a CR; that also holds any text that reaches
  // into what is read next.
  carried_ = texts_ ? kKeptTail + 2 + texts_->room() : kKeptTail + 1;
  found_.assign(texts_ ? texts_->size() : 0, 0);
  shown_.assign(found_.size(), 0);
}

void LineReader::cutSearching() {
  // The first cut searches from as far into the head as a text that ends
  // past it can start; a later one from the carried bytes on, which
  // follow the bytes cut before them. The last byte may be a CR before
  // the LF, no part of the line: it is carried and searched later.
  std::size_t from = kKeptHead;
  if (!cut_) {
    std::fill(found_.begin(), found_.end(), 0);
    from -= std::min(kKeptHead, texts_->longest() - 1);
    cut_ = true;
  }
  texts_->find(std::string_view(buffer_.get() + from, end_ - 1 - from), found_);
}

std::string_view LineReader::keptLine(char* start, std::size_t length) {
  if (!texts_) {
    std::memmove(start + kKeptHead, start + length - kKeptTail, kKeptTail);
    return std::string_view(start, kKeptLength);
  }
  std::size_t from = kKeptHead;
  if (!cut_) {
    std::fill(found_.begin(), found_.end(), 0);
    from -= std::min(kKeptHead, texts_->longest() - 1);
  }
  cut_ = false;
  texts_->find(std::string_view(start + from, length - from), found_);
  // A text that the kept head or tail holds is found there already; only
  // the others are written in, those whose shown_ stays 0.
  for (std::size_t i = 0; i < found_.size(); ++i) shown_[i] = !found_[i];
  texts_->find(std::string_view(start, kKeptHead), shown_);
  texts_->find(std::string_view(start + length - kKeptTail, kKeptTail), shown_);
  std::size_t pieces = 0;
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    if (!shown_[i]) pieces += texts_->text(i).size() + 1;
  }
  const std::size_t kept = kKeptHead + 1 + pieces + kKeptTail;
  // A line cut while it was read always has the room (see carried_).
  if (kept > length) return std::string_view(start, length);
  std::memmove(start + kept - kKeptTail, start + length - kKeptTail, kKeptTail);
  char* out = start + kKeptHead;
  *out++ = '\n';
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    if (shown_[i]) continue;
    const std::string_view text = texts_->text(i);
    std::memcpy(out, text.data(), text.size());
    out += text.size();
    *out++ = '\n';
  }
  return std::string_view(start, kept);
}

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
      line = length <= kKeptLength && !cut_ ? std::string_view(start, length)
                                            : keptLine(start, length);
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
    line =
        length <= kKeptLength && !cut_ ? std::string_view(start, length) : keptLine(start, length);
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
  return splitStrides(
      lineEndsIn, lowestBit,
      [this](char* start, std::size_t length) { return keptLine(start, length); }, buffer_.get(),
      begin_, scan_, end_, lines);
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
                      [this](char* start, std::size_t length) { return keptLine(start, length); },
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
  if (end_ > kKeptHead + carried_ && scan_ == end_) {
    if (texts_) cutSearching();
    std::memmove(buffer_.get() + kKeptHead, buffer_.get() + end_ - carried_, carried_);
    end_ = scan_ = kKeptHead + carried_;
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
  if (got > 0) lastByte_ = buffer_[end_ - 1];
}

LineReader::Stop LineReader::stop() const {
  const std::uint64_t text = endMark_ == kNoMark ? received_ : endMark_;
  if (text == 0 || lastByte_ == '\n') return {text, false};
  return {lastByte_ == '\r' ? text - 1 : text, true};
}

}  // namespace tallyrix
