#pragma once

#include <cstddef>
#include <string_view>

// CMake's project version, given to every target (see CMakeLists.txt).
#ifndef TALLYRIX_VERSION_MAJOR
#error "TALLYRIX_VERSION_MAJOR comes from the build"
#endif

namespace tallyrix {

namespace version_detail {

struct Text {
  char bytes[24] = {};
  std::size_t size = 0;

  constexpr void add(char c) { bytes[size++] = c; }
  constexpr void add(unsigned n) {
    char digits[10] = {};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (count != 0) add(digits[--count]);
  }
  constexpr std::string_view view() const { return {bytes, size}; }
};

// The DOS releases were numbered major.minor with the patch level as a
// letter ("1.9c" is 1.9.3), and a beta release ended in the code-page-437
// beta sign.
constexpr Text number(unsigned major, unsigned minor, unsigned patch) {
  Text text;
  text.add(major);
  text.add('.');
  text.add(minor);
  if (patch != 0) text.add(static_cast<char>('a' + patch - 1));
  return text;
}

constexpr Text dosText(unsigned major, unsigned minor, unsigned patch, bool beta) {
  Text text;
  text.add('v');
  const Text n = number(major, minor, patch);
  for (std::size_t i = 0; i < n.size; ++i) text.add(n.bytes[i]);
  if (beta) text.add('\xe1');
  return text;
}

inline constexpr Text kNumber =
    number(TALLYRIX_VERSION_MAJOR, TALLYRIX_VERSION_MINOR, TALLYRIX_VERSION_PATCH);
inline constexpr Text kDosText = dosText(TALLYRIX_VERSION_MAJOR, TALLYRIX_VERSION_MINOR,
                                         TALLYRIX_VERSION_PATCH, TALLYRIX_VERSION_BETA != 0);

static_assert(TALLYRIX_VERSION_PATCH <= 26, "the patch level is written as one letter");

}  // namespace version_detail

// The version as --version prints it ("1.9c").
inline constexpr std::string_view kVersionNumber = version_detail::kNumber.view();
// The version as the screens, stamps and log entries write it ("v1.9c\xe1").
inline constexpr std::string_view kVersionText = version_detail::kDosText.view();

}  // namespace tallyrix
