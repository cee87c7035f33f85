#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "platform/line_parts.h"
#include "platform/posix_files.h"
#include "platform/processors.h"
#include "ra/ra_log_scanner.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

// The sample log's lines in a random order: day headers, and so the title
// date, anywhere, and a last line of any kind for the stamp to copy from.
std::string shuffledLog(const std::string& sample, unsigned seed, int lines, bool lastLineEnded) {
  std::ifstream in(std::string(TALLYRIX_SOURCE_DIR) + "/examples/RA/" + sample, std::ios::binary);
  std::vector<std::string> sampleLines;
  for (std::string line; std::getline(in, line);) sampleLines.push_back(line + "\n");
  std::mt19937 random(seed);
  std::string log;
  for (int i = 0; i < lines; ++i) {
    log += sampleLines[random() % sampleLines.size()];
    // A date no sample line has, for the last part's day header.
    if (i == lines - 3) log += "----------  Fri 04 Jun 93, RA 2.02 line #1\r\n";
  }
  if (!lastLineEnded) log += "> 00:19:17  Michael White on-line at 12000 BPS";
  return log;
}

struct Scan {
  std::string counters;
  std::string titleDate;
  std::string log;
  Screen screen;
  int foreground = 0;
};

Scan scan(const RaLogStyle& style, unsigned processors, std::uint64_t share,
          const std::string& log) {
  testing::writeFile(std::filesystem::current_path() / "RA.LOG", log);
  PosixFiles files;
  files.fitThreadsTo(FixedProcessors(processors));
  files.setLeastShare(share);
  testing::FakeClock clock;
  testing::RecordingTerminal terminal;
  Console console(terminal);
  console.textMode();
  console.setWindow(6, 20);
  console.setColour(11, 0);
  console.locate(9, 7);
  StatisticsRecord record;
  RaLogScanner(files, console, clock).scan(style, "RA.LOG", record);
  Scan result;
  result.counters = describeCounters(record);
  result.titleDate = record.activityAsOf;
  result.log = testing::readFile(std::filesystem::current_path() / "RA.LOG");
  result.screen = console.screen();
  result.foreground = console.foreground();
  return result;
}

// The activity log counted in parts counts, marks, dates and stamps as the
// log read line after line, and a log that a 0x1A ends is read whole.
TEST(RaLogParts, CountAsTheLinesReadInTurn) {
  const testing::TempDir dir;
  const std::filesystem::path start = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const struct {
    const RaLogStyle& style;
    const char* sample;
  } styles[] = {{kCompactStyle, "RA.LOG"}, {kExpandedStyle, "RAEXP.LOG"}};
  for (const auto& [style, sample] : styles) {
    for (const int variant : {0, 1, 2}) {
      const bool lastLineEnded = variant != 1;
      std::string log = shuffledLog(sample, 7, 30000, lastLineEnded);
      // A 0x1A ends the text before its end: read whole after all.
      if (variant == 2) log[log.size() * 2 / 3] = '\x1a';
      const Scan inTurn = scan(style, 1, PartedCount::kLeastShare, log);
      for (const unsigned parts : {2u, 8u}) {
        SCOPED_TRACE(std::string(style.name) + ", " + std::to_string(parts) + " parts" +
                     (variant == 1   ? ", last line unended"
                      : variant == 2 ? ", a 0x1A"
                                     : ""));
        const Scan parted = scan(style, parts, 4096, log);
        EXPECT_EQ(parted.counters, inTurn.counters);
        EXPECT_EQ(parted.titleDate, inTurn.titleDate);
        EXPECT_EQ(parted.log, inTurn.log);
        EXPECT_EQ(parted.foreground, inTurn.foreground);
        EXPECT_EQ(parted.screen.cursorRow, inTurn.screen.cursorRow);
        EXPECT_EQ(parted.screen.cursorColumn, inTurn.screen.cursorColumn);
        for (int row = 1; row <= kScreenRows; ++row) {
          EXPECT_EQ(parted.screen.text(row), inTurn.screen.text(row)) << "row " << row;
          EXPECT_EQ(parted.screen.foregrounds(row), inTurn.screen.foregrounds(row))
              << "row " << row;
        }
      }
    }
  }
  std::filesystem::current_path(start);
}

}  // namespace
}  // namespace tallyrix
