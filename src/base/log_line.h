#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// its first byte occurs: instead the places where both the text's first
// and last bytes stand are found 16 at a time (the last step overlapping
// the one before rather than reading past the line), and only those are
// compared whole.
inline bool contains(std::string_view line, std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0) return true;
  if (line.size() < n) return false;
  const char* const data = line.data();
  const std::size_t lastStart = line.size() - n;
  const auto foundAt = [&](std::size_t p) { return sameBytes(data + p, text.data(), n); };
#if defined(__SSE2__)
  constexpr std::size_t kStep = 16;
  if (lastStart + 1 >= kStep) {
    const __m128i first = _mm_set1_epi8(text.front());
    const __m128i last = _mm_set1_epi8(text.back());
    const std::size_t finalStart = lastStart + 1 - kStep;
    for (std::size_t next = 0;; next += kStep) {
      const std::size_t start = next < finalStart ? next : finalStart;
      const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start));
      const __m128i lasts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start + n - 1));
      // Places before `next` were searched by the step before.
      for (auto places = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(
                             _mm_cmpeq_epi8(firsts, first), _mm_cmpeq_epi8(lasts, last)))) &
                         (~std::uint32_t{0} << (next - start));
           places != 0; places &= places - 1) {
        if (foundAt(start + static_cast<std::size_t>(std::countr_zero(places)))) return true;
      }
      if (start == finalStart) return false;
    }
  }
#endif
  for (std::size_t p = 0; p <= lastStart; ++p) {
    if (data[p] == text.front() && data[p + n - 1] == text.back() && foundAt(p)) return true;
  }
  return false;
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
