// The ANSI copy made from a report of any bytes: one framed line for each
// line the report holds up to its end or its 0x1A, and the report itself
// left as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/report_writer.h"
#include "support/fakes.h"
#include "support/memory_files.h"

namespace {

using namespace tallyrix;

// Stores the input as a report in memory, has ReportWriter make the ANSI copy, then takes that
// copy apart one frame at a time. The number of frames must equal what countLines finds in the
// report by its own simple splitting. Any mismatch aborts, which the fuzzer records as a crash.
constexpr std::string_view kFrameStart = "         \x1b[0;1;33;44m";
constexpr std::string_view kFrameEnd = "         \r\n";

std::size_t countLines(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  std::size_t lines = 0;
  while (!text.empty()) {
    ++lines;
    const std::size_t lf = text.find('\n');
    // An LF at the very end starts no further line: "a\nb" gives 2, "a\n" gives 1.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string report(reinterpret_cast<const char*>(data), size);
  testing::MemoryFiles files;
  // Blocks of 1 to 53 bytes, picked by the input's length, put the block edges in different
  // places.
  files.blockSize = 1 + size % 53;
  files.addFile("/REPORTS/STATS.RPT", report);
  files.changeDir("/REPORTS");
  testing::FakeClock clock;
  testing::RecordingTerminal terminal;
  Console console(terminal);
  testing::FakeClock unusedClock;
  RunState state;
  ProcessLog processLog(files, unusedClock, state);

  if (!ReportWriter(files, console, processLog).writeAnsiReport(report, "STATS.ANS")) {
    std::abort();
  }
  if (files.openCount() != 0) std::abort();
  if (files.contents("/REPORTS/STATS.RPT") != report) std::abort();

  std::string_view ansi = files.contents("/REPORTS/STATS.ANS");
  std::size_t lines = 0;
  while (!ansi.empty()) {
    if (!ansi.starts_with(kFrameStart)) std::abort();
    // The match needs CR LF right behind the frame's blanks, so a surplus blank ends up in the
    // text, where the check below finds it.
    const std::size_t end = ansi.find(kFrameEnd, kFrameStart.size());
    if (end == std::string_view::npos) std::abort();
    const std::string_view text = ansi.substr(kFrameStart.size(), end - kFrameStart.size());
    if (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ')) {
      std::abort();
    }
    ansi.remove_prefix(end + kFrameEnd.size());
    ++lines;
  }
  if (lines != countLines(report)) std::abort();
  return 0;
}
