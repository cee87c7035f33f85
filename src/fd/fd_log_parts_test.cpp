#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fd/fd_log_scanner.h"
#include "platform/posix_files.h"
#include "platform/processors.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

std::vector<std::string> sampleLines() {
  std::ifstream in(std::string(TALLYRIX_SOURCE_DIR) + "/examples/FD/FD.LOG", std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line + "\n");
  return lines;
}

// The sample's lines in a random order, with stretches of nothing but
// failed dials and lost carriers: calls pending and not at every place a
// part may start, and calls taken back below nothing.
std::string shuffledLog(unsigned seed, int lines) {
  const std::vector<std::string> sample = sampleLines();
  const std::vector<std::string> failures = {"= 01:50:41  BUSY\r\n", "= 00:17:23  NO CARRIER\r\n",
                                             "= 01:50:41  NO ANSWER\r\n",
                                             "+ 01:50:09  Calling 2:280/0\r\n"};
  std::mt19937 random(seed);
  std::string log;
  if (seed == 5) {
    // A short log whose first lines tell nothing: the part that starts in
    // them has none pending, as the log's start has none.
    for (int i = 0; i < 30; ++i) {
      log += ": 00:17:11  Rcvd C:\\FD\\INBOUND\\E0443216.MO1; 4143b, 9s, 784 cps\r\n";
    }
    return log + failures[1] + failures[3] + failures[1];
  }
  if (seed == 4) {
    // Calls made and lost around long runs of received files: a part
    // starts inside a call, and its first line that tells is the carrier
    // lost.
    while (static_cast<int>(log.size()) < lines * 30) {
      log += failures[3];
      for (int i = static_cast<int>(random() % 3000); i > 0; --i) {
        log += ": 00:17:11  Rcvd C:\\FD\\INBOUND\\E0443216.MO1; 4143b, 9s, 784 cps\r\n";
      }
      log += random() % 2 == 0 ? failures[1] : failures[0];
    }
    return log;
  }
  for (int i = 0; i < lines; ++i) {
    const bool failing = i / 500 % 4 == 1;
    log += failing ? failures[random() % (random() % 50 == 0 ? 4 : 3)]
                   : sample[random() % sample.size()];
  }
  return log;
}

struct Count {
  std::string counters;
  bool pending = false;
  bool taken = false;
  std::uint64_t lines = 0;
  std::unique_ptr<MarkTape> tape = std::make_unique<MarkTape>();
};

// Counts FD.LOG aside with `processors` and parts of at least `share` bytes.
Count countAside(unsigned processors, std::uint64_t share) {
  PosixFiles files;
  files.fitThreadsTo(FixedProcessors(processors));
  files.setLeastShare(share);
  files.searchLongLinesFor(FdLogScanner::searchedTexts(""));
  const AsideRead aside = files.openReadAside("FD.LOG");
  EXPECT_NE(aside.feed, nullptr);
  Count count;
  if (aside.feed == nullptr) return count;
  StatisticsRecord record;
  const std::atomic<bool> stop{false};
  FdLogScanner::countAside(*aside.feed, record, *count.tape, nullptr, "", stop, nullptr,
                           &count.pending);
  count.counters = describeCounters(record);
  count.taken = files.takeAsRead(aside.file, "FD.LOG");
  count.lines = files.readFacts(aside.file).lines;
  files.closeAll();
  return count;
}

// The log counted in parts counts, marks and ends as the log counted line
// after line: with calls pending where parts start and a part whose first
// line that tells of it is a lost carrier, calls taken back below nothing
// in a part counted from nothing, and a 0x1A that leaves the log to be
// read whole.
TEST(FdLogParts, CountAsTheLinesCountedInTurn) {
  const testing::TempDir dir;
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    std::string log = shuffledLog(seed, 40000);
    if (seed == 3) log[log.size() * 2 / 3] = '\x1a';
    testing::writeFile(dir / "FD.LOG", log);
    const Count inTurn = countAside(2, PartedCount::kLeastShare);
    ASSERT_TRUE(inTurn.taken);
    for (const unsigned parts : {3u, 8u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(parts) + " parts");
      const Count parted = countAside(parts, seed == 5 ? 256 : 4096);
      EXPECT_EQ(parted.counters, inTurn.counters);
      EXPECT_EQ(parted.pending, inTurn.pending);
      EXPECT_TRUE(parted.tape->holdsTheSameAs(*inTurn.tape));
      EXPECT_TRUE(parted.taken);
      EXPECT_EQ(parted.lines, inTurn.lines);
    }
  }
  std::filesystem::current_path(start);
}

}  // namespace
}  // namespace tallyrix
