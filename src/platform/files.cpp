#include "platform/files.h"

#include "platform/run_error.h"

namespace tallyrix {

std::string_view Files::readLine(FileId file) {
  std::string_view line;
  if (!nextLine(file, line)) throw RunError(errnum::InputPastEnd);
  return line;
}

void Files::writeLine(FileId file, std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 2);
  bytes.append(text);
  bytes.append("\r\n");
  write(file, bytes);
}

}  // namespace tallyrix
