/*
 * Finds the numeric field in a picture, turns the value into text with its sign and any commas,
 * and puts that text between the unchanged parts on either side.
 */
#include "base/number_fields.h"

namespace tallyrix {

namespace {

std::string groupedDigits(std::uint64_t magnitude, bool grouping) {
  std::string digits = std::to_string(magnitude);
  if (!grouping) return digits;
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Groups are counted from the right: 1234567 gets its commas before indexes 1 and 4, giving
    // 1,234,567. The test for index 0 keeps 999 from starting with a comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string formatPicture(std::string_view picture, std::int64_t value) {
  const std::size_t start = picture.find('#');
  if (start == std::string_view::npos) return std::string(picture);
  std::size_t end = picture.find_first_not_of("#,", start);
  if (end == std::string_view::npos) end = picture.size();
  const std::string_view field = picture.substr(start, end - start);

  // Taken in unsigned arithmetic so that the most negative value has a
  // magnitude too.
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text = groupedDigits(magnitude, field.find(',') != std::string_view::npos);
  if (value < 0) text.insert(text.begin(), '-');

  std::string out(picture.substr(0, start));
  // The sign and commas count towards the width, so -1,000 takes six characters and overflows
  // "#,###".
  if (text.size() <= field.size()) {
    out.append(field.size() - text.size(), ' ');
  } else {
    out += '%';
  }
  out += text;
  out.append(picture.substr(end));
  return out;
}

}  // namespace tallyrix
