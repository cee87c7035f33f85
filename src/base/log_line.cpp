#include "base/log_line.h"

#include <string>

namespace tallyrix {

void appendStampLine(Files& files, std::string_view logName, std::string_view stamp) {
  FileId log = files.openAppend(logName);
  std::string bytes;
  if (files.lacksFinalLineEnd(log)) bytes = "\r\n";
  bytes.append(stamp);
  bytes.append("\r\n");
  files.write(log, bytes);
  files.close(log);
}

}  // namespace tallyrix
