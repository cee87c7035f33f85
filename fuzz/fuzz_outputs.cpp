// The mailer scanner fed a log of any bytes with its calls counted, then the
// JSON object and the web page made of the counts. Whatever the log holds,
// the tally agrees with itself, the JSON is well-formed UTF-8 (no overlong
// form, no surrogate, nothing above U+10FFFF) with every control byte
// escaped, and the page holds no raw markup from the log.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/call_tally.h"
#include "fd/fd_log_scanner.h"
#include "platform/utf8.h"
#include "report/html_output.h"
#include "report/json_output.h"
#include "support/fakes.h"
#include "support/memory_files.h"

namespace {

using namespace tallyrix;

bool validUtf8WithoutControls(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\n') return false;
    const std::size_t size = utf8SequenceAt(text, i);
    if (size == 0) return false;
    i += size;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string log(reinterpret_cast<const char*>(data + 1), size - 1);

  testing::MemoryFiles files;
  files.blockSize = 1 + data[0] % 97;
  files.addFile("/LOGS/THE.LOG", log);
  files.changeDir("/LOGS");
  testing::FakeClock clock;
  testing::RecordingTerminal terminal;
  Console console(terminal);
  StatisticsRecord record;
  CallTally calls;
  FdLogScanner scanner(files, console, clock);
  scanner.tallyCallsInto(&calls);
  scanner.scan("THE.LOG", record, "");

  std::uint64_t bySpeed = 0;
  for (const auto& [speed, count] : calls.bySpeed()) {
    bySpeed += count.calls;
    for (std::uint64_t typeCount : count.types) {
      if (typeCount > count.calls) std::abort();
    }
  }
  std::uint64_t byHour = calls.untimed().received + calls.untimed().made;
  for (const auto& hour : calls.byHour()) byHour += hour.received + hour.made;
  std::uint64_t byDate = calls.undated().received + calls.undated().made;
  for (const auto& day : calls.byDate()) byDate += day.received + day.made;
  if (bySpeed != calls.calls() || byHour != calls.calls() || byDate != calls.calls()) std::abort();

  RunSummary run;
  run.systemName = log.substr(0, 40);
  record.activityAsOf = log.substr(0, 13);
  run.logs.push_back(
      {"mailer", log.substr(0, 12), "FrontDoor", {log.substr(0, 20), log.size(), 0}});
  run.record = &record;
  run.calls = &calls;
  if (!validUtf8WithoutControls(formatJson(run))) std::abort();
  const std::string html = formatHtml(run);
  if (html.find("<script") != std::string::npos) std::abort();
  return 0;
}
