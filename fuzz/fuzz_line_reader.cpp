// The line reader against a plain splitter written for this check. The
// first two input bytes pick the block size and how many bytes each read of
// the source returns, so that line ends, CR LF pairs and 0x1A fall on every
// block edge; the rest is the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_reader.h"

namespace {

using namespace tallyrix;

class ChoppySource : public ByteSource {
 public:
  ChoppySource(std::string_view bytes, std::size_t step) : bytes_(bytes), step_(step) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, step_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t step_;
  std::size_t offset_ = 0;
};

std::vector<std::string> expectedLines(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // A CR before the LF, or the CR that is the last byte of the text, is
    // part of the line end.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t blockSize = data[0] % 64;
  const std::size_t step = 1 + data[1] % 32;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  ChoppySource source(text, step);
  LineReader reader(source, blockSize);
  const std::vector<std::string> expected = expectedLines(text);
  std::size_t count = 0;
  std::string_view line;
  while (reader.next(line)) {
    if (count >= expected.size() || line != expected[count]) std::abort();
    ++count;
  }
  if (count != expected.size()) std::abort();
  // The end stays the end.
  if (reader.next(line)) std::abort();
  return 0;
}
