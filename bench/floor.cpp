// A practical floor for a run: each log read on a thread of its own in
// large blocks, its line ends found 64 bytes at a time as a bitmask (with
// AVX2 where the processor has it, else by the C library's vectorised
// memchr), and one table look-up a line (the byte at the event column). No
// marks, no stamps, no report: what no counting of these logs can go below
// by much.
//
//   floor LOG...   prints the lines and the looked-up sum of each log
#include <fcntl.h>
#include <immintrin.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <functional>
#include <vector>

namespace {

struct Tally {
  std::uint64_t lines = 0;
  std::uint64_t sum = 0;
  bool failed = false;
};

// The lines that end in [p, end), each looked up; returns where the first
// line not ended there begins.
using SplitLines = const char* (*)(const char* p, const char* end, const std::uint8_t* table,
                                   Tally& tally);

const char* splitByMemchr(const char* p, const char* end, const std::uint8_t* table,
                          Tally& tally) {
  for (;;) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (nl == nullptr) return p;
    const char* lineEnd = static_cast<const char*>(nl);
    ++tally.lines;
    if (lineEnd - p > 12) tally.sum += table[static_cast<std::uint8_t>(p[12])];
    p = lineEnd + 1;
  }
}

[[gnu::target("avx2")]] const char* splitBy64Bytes(const char* p, const char* end,
                                                   const std::uint8_t* table, Tally& tally) {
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
      if (lineEnd - line > 12) tally.sum += table[static_cast<std::uint8_t>(line[12])];
      line = lineEnd + 1;
    }
  }
  // The last stride's lines, past the ones found already.
  return splitByMemchr(line, end, table, tally);
}

void countLog(const char* path, Tally& tally) {
  const SplitLines split = __builtin_cpu_supports("avx2") ? splitBy64Bytes : splitByMemchr;
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c % 7);
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    tally.failed = true;
    return;
  }
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> buffer(kBlock + 4096);
  std::size_t held = 0;  // bytes of a line begun in the last block
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data() + held, kBlock);
    if (got <= 0) break;
    const char* end = buffer.data() + held + static_cast<std::size_t>(got);
    const char* p = split(buffer.data(), end, table.data(), tally);
    held = static_cast<std::size_t>(end - p);
    // A line longer than the room left is cut; the floor does not need it whole.
    if (held > 4096) held = 0;
    std::memmove(buffer.data(), p, held);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Tally> tallies(static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
  std::vector<std::thread> threads;
  for (int i = 1; i < argc; ++i) {
    threads.emplace_back(countLog, argv[i], std::ref(tallies[static_cast<std::size_t>(i - 1)]));
  }
  for (std::thread& t : threads) t.join();
  int status = 0;
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    if (tallies[i].failed) status = 1;
    std::printf("%s %llu %llu\n", argv[i + 1], static_cast<unsigned long long>(tallies[i].lines),
                static_cast<unsigned long long>(tallies[i].sum));
  }
  return status;
}
