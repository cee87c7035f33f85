#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyrix {

// What a scanner carries from line to line, written as text lines of
// "name value" so that a sysop looking into a history can read it. Bytes
// are written in hexadecimal, numbers in decimal.
class StateWriter {
 public:
  void number(std::string_view name, std::int64_t value);
  void bytes(std::string_view name, std::string_view value);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Reads what StateWriter wrote, field by field in the same order; a field
// that is missing or malformed makes the whole state unreadable (ok()
// turns false and stays so), which the run takes as no state at all.
class StateReader {
 public:
  explicit StateReader(std::string_view text) : text_(text) {}
  std::int64_t number(std::string_view name);
  std::string bytes(std::string_view name);
  bool ok() const { return ok_; }
  // True when every field has been read and none was wrong.
  bool done() const { return ok_ && text_.empty(); }

 private:
  std::optional<std::string_view> field(std::string_view name);

  std::string_view text_;
  bool ok_ = true;
};

}  // namespace tallyrix
