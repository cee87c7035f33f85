#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/candidate_search.h"
#include "platform/files.h"

namespace tallyrix {

// The three tests every scanner makes on a log line. All are byte-exact and
// case-sensitive, and none reads outside the line.

// The n bytes at a and at b are the same. The texts compared are short and
// most compares fail early, where a library call would cost more than the
// compare: eight bytes are compared at a time, and a last part shorter than
// eight is compared as an overlapping word, so no byte outside either range
// is read.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
  const auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const auto half = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      if (word(a + i) != word(b + i)) return false;
    }
    return word(a + n - 8) == word(b + n - 8);
  }
  if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The bytes from 1-based `column` on start with `text`; a line too short to
// hold them does not match.
inline bool beginsWithAt(std::string_view line, std::size_t column, std::string_view text) {
  const std::size_t offset = column - 1;
  if (line.size() < offset + text.size()) return false;
  return sameBytes(line.data() + offset, text.data(), text.size());
}

// The last bytes of the line are `text`; trailing blanks count.
inline bool endsWith(std::string_view line, std::string_view text) {
  if (line.size() < text.size()) return false;
  return sameBytes(line.data() + line.size() - text.size(), text.data(), text.size());
}

// `text` occurs anywhere in the line. The lines searched are short and
// the texts shorter, where a library search costs a call for each place
// its first byte occurs: instead only the places where both the text's
// first and last bytes stand are compared whole.
[[gnu::always_inline]] inline bool contains(std::string_view line, std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0) return true;
  const BytePair ends[] = {{text.front(), text.back()}};
  return forEachCandidate(
      line, ends, n - 1, [&](std::size_t p) { return sameBytes(line.data() + p, text.data(), n); });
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
