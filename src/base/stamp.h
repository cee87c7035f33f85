#pragma once

#include <cstddef>
#include <string_view>

#include "base/version.h"

namespace tallyrix {

namespace stamp_detail {

struct Text {
  char bytes[64] = {};
  std::size_t size = 0;

  constexpr void add(std::string_view text) {
    for (const char c : text) bytes[size++] = c;
  }
  constexpr std::string_view view() const { return {bytes, size}; }
};

constexpr Text sign() {
  Text text;
  text.add("Tallyrix ");
  text.add(kVersionText);
  text.add(" processed this log");
  return text;
}

inline constexpr Text kSign = sign();

}  // namespace stamp_detail

// The words that end the line stamped on every log the program has read
// ("Tallyrix v1.9c\xe1 processed this log"); each log's stamp puts its own
// time and fields before them, in the log's own columns.
inline constexpr std::string_view kStampSign = stamp_detail::kSign.view();

}  // namespace tallyrix
