#include "ra/ra_expanded_scanner.h"

namespace tallyrix {

void RaExpandedScanner::scan(std::string_view logName, StatisticsRecord&) {
  FileId log = files_.openRead(logName);
  std::string_view line;
  while (files_.nextLine(log, line)) {
  }
  files_.close(log);
  (void)clock_;
  (void)console_;
}

}  // namespace tallyrix
