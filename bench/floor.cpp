// A practical floor for a run: each log read on a thread of its own in
// large blocks, its lines split by the C library's vectorised memchr, and
// one table look-up a line (the byte at the event column). No marks, no
// stamps, no report: what no counting of these logs can go below by much.
//
//   floor LOG...   prints the lines and the looked-up sum of each log
#include <fcntl.h>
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

void countLog(const char* path, Tally& tally) {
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
    const char* p = buffer.data();
    const char* end = buffer.data() + held + static_cast<std::size_t>(got);
    for (;;) {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (nl == nullptr) break;
      const char* lineEnd = static_cast<const char*>(nl);
      ++tally.lines;
      if (lineEnd - p > 12) tally.sum += table[static_cast<std::uint8_t>(p[12])];
      p = lineEnd + 1;
    }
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
