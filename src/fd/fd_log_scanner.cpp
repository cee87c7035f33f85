#include "fd/fd_log_scanner.h"

namespace tallyrix {

void FdLogScanner::scan(std::string_view logName, StatisticsRecord&, std::string_view) {
  FileId log = files_.openRead(logName);
  std::string_view line;
  while (files_.nextLine(log, line)) {
  }
  files_.close(log);
  (void)clock_;
  (void)console_;
}

}  // namespace tallyrix
