// Micro-benchmarks for the two costs of a scan that reading does not set:
// classifying lines (a scanner over a log in memory) and drawing marks (the
// console). Run by bench/run.sh; built with -DTALLYRIX_BENCHMARKS=ON.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/statistics_record.h"
#include "fd/fd_log_scanner.h"
#include "fd/received_files.h"
#include "ra/ra_log_scanner.h"
#include "ra/ra_log_styles.h"
#include "support/fakes.h"
#include "support/memory_files.h"

namespace tallyrix {
namespace {

using testing::FakeClock;
using testing::MemoryFiles;

// A terminal that is never shown, as when standard output is not one.
class HiddenTerminal : public Terminal {
 public:
  void update(const Screen&) override {}
  bool redrawDue() override { return false; }
  void flush(const Screen&) override {}
  void beep() override {}
  void pause(const Screen&, double) override {}
  void finish(const Screen&) override {}
};

// A terminal that wants every redraw it is offered: the most drawing the
// console can be asked for.
class EagerTerminal : public HiddenTerminal {
 public:
  void update(const Screen& screen) override { benchmark::DoNotOptimize(&screen); }
  bool redrawDue() override { return true; }
};

std::string readSample(const char* name) {
  std::ifstream in(std::string(TALLYRIX_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// About 4 MB of the sample log's lines, repeated.
std::string repeatedTo4Mb(const std::string& sample) {
  std::string log;
  while (log.size() < (4u << 20)) log += sample;
  return log;
}

std::size_t lineCount(const std::string& bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

template <typename Scan>
void scanLog(benchmark::State& state, const std::string& log, const Scan& scan) {
  HiddenTerminal terminal;
  FakeClock clock;
  for (auto _ : state) {
    state.PauseTiming();
    MemoryFiles files;
    files.blockSize = 256 * 1024;
    files.addFile("/LOGS/THE.LOG", log);
    files.changeDir("LOGS");
    Console console{terminal};
    console.textMode();
    console.setWindow(6, 20);
    console.setColour(colour::LightCyan, colour::Black);
    StatisticsRecord record;
    state.ResumeTiming();
    scan(files, console, clock, record);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lineCount(log)));
}

void FrontDoorSample(benchmark::State& state) {
  static const std::string log = repeatedTo4Mb(readSample("FD/FD.LOG"));
  scanLog(state, log, [](Files& f, Console& c, Clock& k, StatisticsRecord& r) {
    FdLogScanner(f, c, k).scan("THE.LOG", r, "2:280/428");
  });
}
BENCHMARK(FrontDoorSample)->Unit(benchmark::kMillisecond);

void CompactSample(benchmark::State& state) {
  static const std::string log = repeatedTo4Mb(readSample("RA/RA.LOG"));
  scanLog(state, log, [](Files& f, Console& c, Clock& k, StatisticsRecord& r) {
    RaLogScanner(f, c, k).scan(kCompactStyle, "THE.LOG", r);
  });
}
BENCHMARK(CompactSample)->Unit(benchmark::kMillisecond);

void ExpandedSample(benchmark::State& state) {
  static const std::string log = repeatedTo4Mb(readSample("RA/RAEXP.LOG"));
  scanLog(state, log, [](Files& f, Console& c, Clock& k, StatisticsRecord& r) {
    RaLogScanner(f, c, k).scan(kExpandedStyle, "THE.LOG", r);
  });
}
BENCHMARK(ExpandedSample)->Unit(benchmark::kMillisecond);

// The repeated sample is a short pattern that a processor's branch
// predictor partly learns; a generated log's events come in random order,
// as a real log's do. With TALLYRIX_BENCH_LOGS naming an installation made
// by generate_logs, its first 8 MB of each log are scanned too.
std::string generatedLog(const char* name) {
  const char* dir = std::getenv("TALLYRIX_BENCH_LOGS");
  if (dir == nullptr) return {};
  std::ifstream in(std::string(dir) + "/" + name, std::ios::binary);
  std::string log(8u << 20, '\0');
  in.read(log.data(), static_cast<std::streamsize>(log.size()));
  log.resize(static_cast<std::size_t>(in.gcount()));
  // Whole lines only.
  log.resize(log.rfind('\n') == std::string::npos ? 0 : log.rfind('\n') + 1);
  return log;
}

template <typename Scan>
void scanGenerated(benchmark::State& state, const std::string& log, const Scan& scan) {
  if (log.empty()) {
    state.SkipWithError("set TALLYRIX_BENCH_LOGS to a generated installation");
    return;
  }
  scanLog(state, log, scan);
}

void FrontDoorGenerated(benchmark::State& state) {
  static const std::string log = generatedLog("FD/FD.LOG");
  scanGenerated(state, log, [](Files& f, Console& c, Clock& k, StatisticsRecord& r) {
    FdLogScanner(f, c, k).scan("THE.LOG", r, "2:280/428");
  });
}
BENCHMARK(FrontDoorGenerated)->Unit(benchmark::kMillisecond);

// Compact or Expanded, as the installation was generated.
void RemoteAccessGenerated(benchmark::State& state) {
  static const std::string log = generatedLog("RA/RA.LOG");
  const bool expanded = log.size() > 5 && log[4] == '-';
  scanGenerated(state, log, [expanded](Files& f, Console& c, Clock& k, StatisticsRecord& r) {
    if (expanded) {
      RaLogScanner(f, c, k).scan(kExpandedStyle, "THE.LOG", r);
    } else {
      RaLogScanner(f, c, k).scan(kCompactStyle, "THE.LOG", r);
    }
  });
}
BENCHMARK(RemoteAccessGenerated)->Unit(benchmark::kMillisecond);

// A scan's counting alone, on the generated log's lines in memory: all of
// them in the log's order, or only those of one kind (their text at the
// event column begins with `kind`), gathered in a block of their own. One
// kind at a time, a processor learns the branches that the log's order
// varies from line to line, so the two together tell what each kind of
// line costs in itself and what the mix of kinds adds.
struct LinesInMemory {
  std::string bytes;
  std::vector<std::string_view> lines;
};

LinesInMemory linesOfKind(const std::string& log, std::size_t eventColumn,
                          std::string_view kind) {
  LinesInMemory kept;
  std::vector<std::size_t> sizes;
  std::size_t begin = 0;
  for (std::size_t end = log.find('\n'); end != std::string::npos;
       begin = end + 1, end = log.find('\n', begin)) {
    std::string_view line(log.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= eventColumn - 1 && line.substr(eventColumn - 1).starts_with(kind)) {
      (kept.bytes += line) += '\n';
      sizes.push_back(line.size());
    }
  }
  // The views are made once the bytes no longer move.
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    kept.lines.emplace_back(kept.bytes.data() + at, size);
    at += size + 1;
  }
  return kept;
}

void countLinesOfKind(benchmark::State& state, const char* logName, std::string_view kind) {
  const std::string log = generatedLog(logName);
  if (log.empty()) {
    state.SkipWithError("set TALLYRIX_BENCH_LOGS to a generated installation");
    return;
  }
  const bool mailer = std::string_view(logName).starts_with("FD");
  const RaLogStyle& style = log.size() > 5 && log[4] == '-' ? kExpandedStyle : kCompactStyle;
  const LinesInMemory kept = linesOfKind(log, mailer ? 13 : style.eventColumn, kind);
  StatisticsRecord record;
  MarkTape tape;
  FdLineCounter counter(record, tape, "2:280/428");
  for (auto _ : state) {
    if (mailer) {
      for (const std::string_view line : kept.lines) counter.count(line);
    } else {
      style.countLines(kept.lines, record, tape);
    }
  }
  benchmark::DoNotOptimize(record);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kept.lines.size()));
}
BENCHMARK_CAPTURE(countLinesOfKind, FrontDoorInLogOrder, "FD/FD.LOG", "")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(countLinesOfKind, FrontDoorConnect, "FD/FD.LOG", "CONNECT")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(countLinesOfKind, FrontDoorReceived, "FD/FD.LOG", "Rcvd ")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(countLinesOfKind, FrontDoorSent, "FD/FD.LOG", "Sent ")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(countLinesOfKind, FrontDoorBegin, "FD/FD.LOG", "Begin,")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(countLinesOfKind, RemoteAccessInLogOrder, "RA/RA.LOG", "")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(countLinesOfKind, RemoteAccessMessage, "RA/RA.LOG", "Message #")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(countLinesOfKind, RemoteAccessReading, "RA/RA.LOG", "Reading")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(countLinesOfKind, RemoteAccessBrowsing, "RA/RA.LOG", "Browsing")
    ->Unit(benchmark::kMicrosecond);

// Lines that once cost far more per byte than others: a CONNECT line full
// of "/", received-file lines full of "." and "\".
std::string longLines(const std::string& head, char filler) {
  return repeatedTo4Mb("+ 12:00:00  " + head + std::string(4000, filler) + "\r\n");
}

void ConnectLineOfSlashes(benchmark::State& state) {
  static const std::string log = longLines("CONNECT 2400", '/');
  scanLog(state, log, [](Files& f, Console& c, Clock& k, StatisticsRecord& r) {
    FdLogScanner(f, c, k).scan("THE.LOG", r, "");
  });
}
BENCHMARK(ConnectLineOfSlashes)->Unit(benchmark::kMillisecond);

void ReceivedLineOfDots(benchmark::State& state) {
  static const std::string log = longLines("Rcvd ", '.');
  scanLog(state, log, [](Files& f, Console& c, Clock& k, StatisticsRecord& r) {
    FdLogScanner(f, c, k).scan("THE.LOG", r, "");
  });
}
BENCHMARK(ReceivedLineOfDots)->Unit(benchmark::kMillisecond);

void ReceivedLineOfBackslashes(benchmark::State& state) {
  static const std::string log = longLines("Rcvd ", '\\');
  scanLog(state, log, [](Files& f, Console& c, Clock& k, StatisticsRecord& r) {
    FdLogScanner(f, c, k).scan("THE.LOG", r, "");
  });
}
BENCHMARK(ReceivedLineOfBackslashes)->Unit(benchmark::kMillisecond);

void ReceivedFileSearch(benchmark::State& state) {
  const std::string line = "+ 12:00:00  Rcvd C:\\FD\\INBOUND\\6CEDD15D.MO1; 7245b, 9s, 784 cps";
  const fd::ReceivedFileTable& table = fd::ReceivedFileTable::instance();
  for (auto _ : state) benchmark::DoNotOptimize(table.find(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(ReceivedFileSearch);

// The console: marks as the scanners write them, into the output window.
template <typename TerminalType>
void consoleMarks(benchmark::State& state, bool strips) {
  TerminalType terminal;
  Console console{terminal};
  console.textMode();
  console.setWindow(6, 20);
  console.setColour(colour::LightCyan, colour::Black);
  const MarkStrip& strip = fd::ReceivedFileTable::instance().lineMarks();
  MarkTape& tape = console.tape();
  std::int64_t marks = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      if (strips) {
        tape.write(strip);
        marks += static_cast<std::int64_t>(strip.marks().size());
      } else if (i % 8 == 0) {
        tape.showMark(block(colour::LightRed));
        ++marks;
      } else {
        tape.showMark(kDot);
        ++marks;
      }
    }
  }
  benchmark::DoNotOptimize(console.screen());
  state.SetItemsProcessed(marks);
}

void SingleMarksHidden(benchmark::State& state) { consoleMarks<HiddenTerminal>(state, false); }
BENCHMARK(SingleMarksHidden);
void StripsHidden(benchmark::State& state) { consoleMarks<HiddenTerminal>(state, true); }
BENCHMARK(StripsHidden);
void SingleMarksShownEachBatch(benchmark::State& state) {
  consoleMarks<EagerTerminal>(state, false);
}
BENCHMARK(SingleMarksShownEachBatch);
void StripsShownEachBatch(benchmark::State& state) { consoleMarks<EagerTerminal>(state, true); }
BENCHMARK(StripsShownEachBatch);

}  // namespace
}  // namespace tallyrix

BENCHMARK_MAIN();
