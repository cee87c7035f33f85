#include "platform/terminal_caps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tallyrix {

TerminalCaps terminalCaps(bool outputIsTerminal, const char* term, const char* noColour, int rows,
                          int columns) {
  TerminalCaps caps;
  caps.colour = noColour == nullptr || noColour[0] == '\0';
  if (rows > 0 && columns > 0) {
    caps.rows = rows;
    caps.columns = columns;
  }
  // A dumb terminal cannot position the cursor, but "\r" takes it back to
  // the start of its line. A session that does not say what it is might be
  // anything and is treated as no terminal at all.
  if (!outputIsTerminal || term == nullptr || term[0] == '\0') {
    caps.display = Display::Plain;
  } else if (std::strcmp(term, "dumb") == 0) {
    caps.display = Display::ProgressLine;
    caps.controls = false;
  } else if (caps.rows < kScreenRows || caps.columns < kScreenColumns) {
    caps.display = Display::ProgressLine;
  } else {
    caps.display = Display::FullScreen;
  }
  return caps;
}

namespace {

// Bytes in the unit that suits the total, so both numbers read alike.
struct Unit {
  double size;
  const char* name;
};

Unit unitFor(std::uint64_t total) {
  if (total >= (1ull << 30)) return {double(1ull << 30), "GB"};
  if (total >= (1ull << 20)) return {double(1ull << 20), "MB"};
  return {1024.0, "KB"};
}

}  // namespace

std::string progressLine(const ReadProgress& progress, double secondsReading, int width) {
  const Unit unit = unitFor(progress.totalBytes);
  const std::uint64_t read = std::min(progress.bytesRead, progress.totalBytes);
  const int percent =
      progress.totalBytes == 0 ? 100 : static_cast<int>(read * 100 / progress.totalBytes);
  char buffer[160];
  int n = std::snprintf(buffer, sizeof buffer, "%.1f of %.1f %s  %d%%", double(read) / unit.size,
                        double(progress.totalBytes) / unit.size, unit.name, percent);
  std::string line = progress.name + "  " + std::string(buffer, static_cast<std::size_t>(n));
  if (secondsReading > 0.05 && read > 0) {
    const double rate = double(read) / secondsReading;
    const auto left = static_cast<long>(std::ceil(double(progress.totalBytes - read) / rate));
    n = std::snprintf(buffer, sizeof buffer, "  %.1f MB/s  %ld:%02ld left", rate / double(1 << 20),
                      left / 60, left % 60);
    line.append(buffer, static_cast<std::size_t>(n));
  }
  if (width >= 0 && line.size() > static_cast<std::size_t>(width))
    line.resize(static_cast<std::size_t>(width));
  return line;
}

}  // namespace tallyrix
