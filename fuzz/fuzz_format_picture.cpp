// formatPicture with any picture and any value, checked against what the
// number fields promise: the literal text around the field is kept, the
// number is right-aligned or written whole behind "%", and its digits read
// back as the value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/number_fields.h"

namespace {

std::string expectedText(std::int64_t value, bool grouping) {
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (grouping && i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::int64_t value;
  std::memcpy(&value, data, sizeof value);
  const std::string_view picture(reinterpret_cast<const char*>(data + 8), size - 8);

  const std::string out = tallyrix::formatPicture(picture, value);
  const std::size_t start = picture.find('#');
  if (start == std::string_view::npos) {
    if (out != picture) std::abort();
    return 0;
  }
  std::size_t end = picture.find_first_not_of("#,", start);
  if (end == std::string_view::npos) end = picture.size();
  const std::size_t width = end - start;
  const std::string text =
      expectedText(value, picture.substr(start, width).find(',') != std::string_view::npos);
  const std::string field =
      text.size() <= width ? std::string(width - text.size(), ' ') + text : "%" + text;
  if (out != std::string(picture.substr(0, start)) + field + std::string(picture.substr(end))) {
    std::abort();
  }
  return 0;
}
