// A practical floor for a run: each log read on a thread of its own in
// large blocks, its line ends found 64 bytes at a time as a bitmask (with
// AVX2 where the processor has it, else by the C library's vectorised
// memchr), and one table look-up a line (the byte at the event column). No
// marks, no stamps, no report: what no counting of these logs can go below
// by much.
//
// With --count, a floor for the counting itself: each line's event text is
// told as cheaply as the commonest lines can be told. Its first three bytes
// at the event column are looked up in a perfect hash of the texts that the
// mailer log's steps and the Compact activity log's chain test there (the
// program's own tables), the one text filed under them is compared whole,
// and a line that has it raises that text's counter and stores one mark in
// a ring of marks; its last three bytes are looked up likewise among the
// texts a line ends with. No line does more than that: a line whose text
// shares its first three bytes with another's is compared with the first
// alone, and a received file, a connection or a message line does no work
// of its own. What this costs above the floor is a bound that counting
// these logs line by line does not go below.
//
//   floor [--count] LOG...   prints the lines and the looked-up sum (with
//                            --count, the lines counted) of each log
#include <fcntl.h>
#include <immintrin.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/chain_index.h"
#include "fd/fd_log_scanner.h"
#include "ra/ra_log_styles.h"

namespace {

struct Tally {
  std::uint64_t lines = 0;
  std::uint64_t sum = 0;
  bool failed = false;
};

constexpr std::size_t kEventAt = 12;  // the event column, from 0

// The floor's work on a line: the byte at the event column looked up.
struct LookUp {
  std::array<std::uint8_t, 256> table{};
  LookUp() {
    for (std::size_t c = 0; c < table.size(); ++c) table[c] = static_cast<std::uint8_t>(c % 7);
  }
  void operator()(const char* line, const char* lineEnd, Tally& tally) const {
    if (lineEnd - line > static_cast<std::ptrdiff_t>(kEventAt)) {
      tally.sum += table[static_cast<std::uint8_t>(line[kEventAt])];
    }
  }
};

// The counting floor's tables: texts filed by a three-byte key, each slot
// holding one text, whose bytes are kept padded so that they compare as
// two 16-byte words under a mask of the text's length.
class Counting {
 public:
  static constexpr std::size_t kSlots = 512;
  static constexpr std::size_t kLongest = 32;

  Counting() {
    std::vector<std::string_view> leads, ends;
    const auto file = [&](std::span<const tallyrix::LineTest> tests) {
      for (const tallyrix::LineTest& test : tests) {
        if (test.text.size() < 3 || test.text.size() > kLongest) continue;
        if (test.kind == tallyrix::TestKind::BeginsWith && test.column == 0) leads.push_back(test.text);
        if (test.kind == tallyrix::TestKind::EndsWith) ends.push_back(test.text);
      }
    };
    file(tallyrix::FdLineCounter::lineTests());
    file(tallyrix::raLogStyleNamed("Compact").lineTests);
    texts_.assign(1, Text{});
    fileAll(leads, leadSlots_, leadMultiplier_, [](std::string_view t) { return t.data(); });
    fileAll(ends, endSlots_, endMultiplier_,
            [](std::string_view t) { return t.data() + t.size() - 3; });
    counts_.assign(texts_.size(), 0);
  }

  [[gnu::always_inline]] void operator()(const char* line, const char* lineEnd, Tally& tally) {
    if (lineEnd > line && lineEnd[-1] == '\r') --lineEnd;
    const std::size_t size = static_cast<std::size_t>(lineEnd - line);
    if (size < kEventAt + 3) return;
    const std::uint16_t lead = leadSlots_[slotOf(keyAt(line + kEventAt), leadMultiplier_)];
    if (lead != 0 && matches(texts_[lead], line + kEventAt, size - kEventAt)) count(lead, tally);
    const std::uint16_t end = endSlots_[slotOf(keyAt(lineEnd - 3), endMultiplier_)];
    if (end != 0 && matches(texts_[end], lineEnd - texts_[end].size, texts_[end].size)) {
      count(end, tally);
    }
  }

 private:
  struct Text {
    alignas(16) std::array<char, kLongest> bytes{};
    std::uint32_t key = 0;
    std::size_t size = 0;
  };

  static std::uint32_t keyAt(const char* p) {
    return std::uint32_t{static_cast<std::uint8_t>(p[0])} |
           std::uint32_t{static_cast<std::uint8_t>(p[1])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(p[2])} << 16;
  }
  static std::size_t slotOf(std::uint32_t key, std::uint64_t multiplier) {
    return static_cast<std::size_t>((key * multiplier) >> 55);
  }
  static_assert(kSlots == std::size_t{1} << (64 - 55));

  // Whether the `room` bytes at p begin with the text: two 16-byte
  // compares under a mask of the text's length, as bytes past the line
  // may be read (the block has room behind its last line) but not counted.
  static bool matches(const Text& text, const char* p, std::size_t room) {
    if (room < text.size) return false;
    const auto* bytes = reinterpret_cast<const __m128i*>(text.bytes.data());
    const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bytes[0])));
    const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), bytes[1])));
    const std::uint64_t wanted = (std::uint64_t{1} << text.size) - 1;
    return ((low | std::uint64_t{high} << 16) & wanted) == wanted;
  }

  void count(std::uint16_t text, Tally& tally) {
    ++counts_[text];
    ring_[marks_++ % ring_.size()] = text;
    ++tally.sum;
  }

  // Files each text under its key's slot, the first text of a key alone,
  // with a multiplier that gives every key a slot of its own.
  template <typename KeyBytes>
  void fileAll(const std::vector<std::string_view>& texts, std::array<std::uint16_t, kSlots>& slots,
               std::uint64_t& multiplier, KeyBytes keyBytes) {
    std::vector<std::uint32_t> keys;
    for (std::string_view text : texts) {
      const std::uint32_t key = keyAt(keyBytes(text));
      bool known = false;
      for (std::uint32_t k : keys) known = known || k == key;
      if (known) continue;
      keys.push_back(key);
      Text filed;
      std::memcpy(filed.bytes.data(), text.data(), text.size());
      filed.key = key;
      filed.size = text.size();
      texts_.push_back(filed);
    }
    const std::size_t first = texts_.size() - keys.size();
    for (;; multiplier += 0x2545F4914F6CDD1Dull) {
      slots.fill(0);
      bool clash = false;
      for (std::size_t i = 0; i < keys.size() && !clash; ++i) {
        std::uint16_t& slot = slots[slotOf(keys[i], multiplier)];
        clash = slot != 0;
        slot = static_cast<std::uint16_t>(first + i);
      }
      if (!clash) return;
    }
  }

  std::vector<Text> texts_;
  std::array<std::uint16_t, kSlots> leadSlots_{};
  std::array<std::uint16_t, kSlots> endSlots_{};
  std::uint64_t leadMultiplier_ = 0x9E3779B97F4A7C15ull;
  std::uint64_t endMultiplier_ = 0x9E3779B97F4A7C15ull;
  std::vector<std::int64_t> counts_;
  // A mark is an eight-byte store, as on the program's tape.
  std::array<std::uint64_t, 8192> ring_{};
  std::uint64_t marks_ = 0;
};

// The lines that end in [p, end), each given to `work`; returns where the
// first line not ended there begins.
template <typename Work>
const char* splitByMemchr(const char* p, const char* end, Work& work, Tally& tally) {
  for (;;) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (nl == nullptr) return p;
    const char* lineEnd = static_cast<const char*>(nl);
    ++tally.lines;
    work(p, lineEnd, tally);
    p = lineEnd + 1;
  }
}

template <typename Work>
[[gnu::target("avx2")]] const char* splitBy64Bytes(const char* p, const char* end, Work& work,
                                                   Tally& tally) {
  const char* line = p;
  const __m256i lf = _mm256_set1_epi8('\n');
  const char* at = p;
  for (; end - at >= 64; at += 64) {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), lf)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), lf)));
    for (std::uint64_t ends = low | std::uint64_t{high} << 32; ends != 0; ends &= ends - 1) {
      const char* lineEnd = at + __builtin_ctzll(ends);
      ++tally.lines;
      work(line, lineEnd, tally);
      line = lineEnd + 1;
    }
  }
  // The last stride's lines, past the ones found already.
  return splitByMemchr(line, end, work, tally);
}

template <typename Work>
void countLog(const char* path, Tally& tally) {
  const bool avx2 = __builtin_cpu_supports("avx2");
  Work work;
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    tally.failed = true;
    return;
  }
  constexpr std::size_t kBlock = 1 << 20;
  // The room behind the last line lets a compare read 32 bytes from
  // anywhere in a line.
  std::vector<char> buffer(kBlock + 4096 + 2 * Counting::kLongest);
  std::size_t held = 0;  // bytes of a line begun in the last block
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data() + held, kBlock);
    if (got <= 0) break;
    const char* end = buffer.data() + held + static_cast<std::size_t>(got);
    const char* p = avx2 ? splitBy64Bytes(buffer.data(), end, work, tally)
                         : splitByMemchr(buffer.data(), end, work, tally);
    held = static_cast<std::size_t>(end - p);
    // A line longer than the room left is cut; the floor does not need it whole.
    if (held > 4096) held = 0;
    std::memmove(buffer.data(), p, held);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool counting = argc > 1 && std::string_view(argv[1]) == "--count";
  if (counting) ++first;
  const auto logs = static_cast<std::size_t>(argc > first ? argc - first : 0);
  std::vector<Tally> tallies(logs);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < logs; ++i) {
    threads.emplace_back(counting ? countLog<Counting> : countLog<LookUp>,
                         argv[first + static_cast<int>(i)], std::ref(tallies[i]));
  }
  for (std::thread& t : threads) t.join();
  int status = 0;
  for (std::size_t i = 0; i < logs; ++i) {
    if (tallies[i].failed) status = 1;
    std::printf("%s %llu %llu\n", argv[first + static_cast<int>(i)],
                static_cast<unsigned long long>(tallies[i].lines),
                static_cast<unsigned long long>(tallies[i].sum));
  }
  return status;
}
