/*
 * Turns named numbers and byte strings into lines of text and back. The reader keeps a view of the
 * unread rest and takes one line off its front per field, after checking the name. A failure stays
 * in ok_, so a caller may read several fields and check once.
 */
#include "base/state_text.h"

#include <charconv>
#include <cstddef>

namespace tallyrix {

void StateWriter::number(std::string_view name, std::int64_t value) {
  text_ += name;
  text_ += ' ';
  text_ += std::to_string(value);
  text_ += '\n';
}

void StateWriter::bytes(std::string_view name, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  text_ += name;
  text_ += ' ';
  for (const char c : value) {
    // Unsigned first, since a negative char would index before the table; '\xe1' gives "e1".
    const auto byte = static_cast<unsigned char>(c);
    text_ += kHex[byte >> 4];
    text_ += kHex[byte & 15];
  }
  text_ += '\n';
}

std::optional<std::string_view> StateReader::field(std::string_view name) {
  if (!ok_) return std::nullopt;
  const std::size_t end = text_.find('\n');
  if (end == std::string_view::npos || text_.size() < name.size() + 1 ||
      text_.substr(0, name.size()) != name || text_[name.size()] != ' ') {
    ok_ = false;
    return std::nullopt;
  }
  const std::string_view value = text_.substr(name.size() + 1, end - name.size() - 1);
  text_.remove_prefix(end + 1);
  return value;
}

std::int64_t StateReader::number(std::string_view name) {
  const std::optional<std::string_view> value = field(name);
  if (!value) return 0;
  std::int64_t n = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), n);
  // from_chars stops at the first byte that is no digit, so "12x" is caught only by comparing the
  // end.
  if (error != std::errc() || end != value->data() + value->size()) ok_ = false;
  return n;
}

std::string StateReader::bytes(std::string_view name) {
  const std::optional<std::string_view> value = field(name);
  std::string out;
  if (!value) return out;
  if (value->size() % 2 != 0) {
    ok_ = false;
    return out;
  }
  const auto nibble = [this](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    ok_ = false;
    return 0;
  };
  // The even length checked above keeps i + 1 inside the value; "e1" gives 14 * 16 + 1 = 225.
  for (std::size_t i = 0; i < value->size(); i += 2)
    out += static_cast<char>(nibble((*value)[i]) * 16 + nibble((*value)[i + 1]));
  return out;
}

}  // namespace tallyrix
