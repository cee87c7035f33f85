#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/line_reader.h"

namespace tallyrix::testing {

// The bytes of a string from `from` on, as a file would give them.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes, std::size_t from = 0)
      : bytes_(std::move(bytes)), offset_(from) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - offset_);
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

}  // namespace tallyrix::testing
