#include "ra/ra_compact_scanner.h"

namespace tallyrix {

void RaCompactScanner::scan(std::string_view logName, StatisticsRecord&) {
  FileId log = files_.openRead(logName);
  std::string_view line;
  while (files_.nextLine(log, line)) {
  }
  files_.close(log);
  (void)clock_;
  (void)console_;
}

}  // namespace tallyrix
