/*
 * Built on the virtual calls alone, so a layer that supplies nextLine and write gets these for
 * free.
 */
#include "platform/files.h"

#include "platform/run_error.h"

namespace tallyrix {

std::string_view Files::readLine(FileId file) {
  std::string_view line;
  if (!nextLine(file, line)) failPastEnd(file);
  return line;
}

void Files::failPastEnd(FileId) { throw RunError(errnum::InputPastEnd); }

std::size_t Files::nextLines(FileId file, std::span<std::string_view> lines) {
  // One line at most: a second nextLine would end the life of the first view.
  if (lines.empty() || !nextLine(file, lines[0])) return 0;
  return 1;
}

void Files::writeLine(FileId file, std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 2);
  bytes.append(text);
  bytes.append("\r\n");
  write(file, bytes);
}

}  // namespace tallyrix
