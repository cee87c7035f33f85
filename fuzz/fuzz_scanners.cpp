// Each scanner fed a log of any bytes. The first input byte picks the
// scanner and the reader's block size; the rest is the log. Whatever the
// log holds, the scan ends, counts only upwards, and leaves the log as it
// was with one stamp line after it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fd/binkd_log.h"
#include "fd/fd_log_scanner.h"
#include "ra/ra_log_scanner.h"
#include "support/fakes.h"
#include "support/memory_files.h"

namespace {

using namespace tallyrix;

bool endsLikeAStamp(const std::string& added) {
  return added.ends_with(" processed this log\r\n") && added.find('\n') == added.size() - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  const std::string log(reinterpret_cast<const char*>(data + 1), size - 1);

  testing::MemoryFiles files;
  files.blockSize = 1 + (choice >> 2) % 97;
  files.addFile("/LOGS/THE.LOG", log);
  files.changeDir("/LOGS");
  testing::FakeClock clock;
  testing::RecordingTerminal terminal;
  Console console(terminal);
  StatisticsRecord record;

  switch (choice % 4) {
    case 0:
      RaLogScanner(files, console, clock).scan(kCompactStyle, "THE.LOG", record);
      break;
    case 1:
      RaLogScanner(files, console, clock).scan(kExpandedStyle, "THE.LOG", record);
      break;
    case 3: {
      // With the calls tallied, so that the dates' years are worked out too.
      CallTally calls;
      BinkdLogScanner scanner(files, console, clock);
      scanner.tallyCallsInto(&calls);
      scanner.scan("THE.LOG", record, "2026-01-01");
      break;
    }
    default:
      // The netmail match text comes from the log's own first bytes, so that
      // an empty one and one that occurs are both reached.
      FdLogScanner(files, console, clock).scan("THE.LOG", record, log.substr(0, choice % 7));
      break;
  }

  if (files.openCount() != 0) std::abort();
  const std::string& after = files.contents("/LOGS/THE.LOG");
  if (after.compare(0, log.size(), log) != 0) std::abort();
  std::string added = after.substr(log.size());
  if (!log.empty() && log.back() != '\n') {
    if (!added.starts_with("\r\n")) std::abort();
    added.erase(0, 2);
  }
  if (!endsLikeAStamp(added)) std::abort();
  return 0;
}
