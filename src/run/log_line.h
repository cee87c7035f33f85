#pragma once

#include <cstddef>
#include <string_view>

#include "platform/files.h"

namespace tallyrix {

// The three tests every scanner makes on a log line. All are byte-exact and
// case-sensitive, and none reads outside the line.

// The bytes from 1-based `column` on start with `text`; a line too short to
// hold them does not match.
inline bool beginsWithAt(std::string_view line, std::size_t column, std::string_view text) {
  const std::size_t offset = column - 1;
  if (line.size() < offset + text.size()) return false;
  // Compared in place rather than by memcmp: the texts are short and most
  // tests fail on their first byte or two, where a library call per test
  // would cost more than the compare.
  const char* const at = line.data() + offset;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (at[i] != text[i]) return false;
  }
  return true;
}

// The last bytes of the line are `text`; trailing blanks count.
inline bool endsWith(std::string_view line, std::string_view text) {
  if (line.size() < text.size()) return false;
  // From the last byte backwards, where lines that do not end so differ.
  const char* const end = line.data() + line.size();
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (end[-static_cast<std::ptrdiff_t>(i)] != text[text.size() - i]) return false;
  }
  return true;
}

// `text` occurs anywhere in the line.
inline bool contains(std::string_view line, std::string_view text) {
  return line.find(text) != std::string_view::npos;
}

// The bytes at 1-based columns first..last, or as many of them as the line
// has (possibly none).
inline std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
  if (line.size() < first) return {};
  return line.substr(first - 1, last - first + 1);
}

// Appends `stamp` and CR LF to the log with one write. When the log does not
// end with a line end, CR LF goes first, so the stamp stands on a line of
// its own and the log's last line keeps what it matched.
void appendStampLine(Files& files, std::string_view logName, std::string_view stamp);

}  // namespace tallyrix
