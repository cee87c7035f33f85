/*
 * Turns a finished report into its ANSI copy: TextSource feeds the report's bytes to a LineReader,
 * and each line read is framed and appended. Whether a copy is wanted is decided separately, from
 * the report name alone.
 */
#include "report/ansi_copy.h"

#include <algorithm>

#include "platform/line_reader.h"

namespace tallyrix {

namespace {
constexpr std::string_view kAnsiIndent = "         ";
constexpr std::string_view kAnsiColours = "\x1b[0;1;33;44m";
// An 8.3 DOS name at its longest.
constexpr std::size_t kLongestAnsiName = 12;

// Views the text without owning it, so the text must outlive the source. Once it is used up,
// read() returns 0.
class TextSource : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size());
    text_.copy(buffer, n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
};
}  // namespace

bool wantsAnsiCopy(std::string_view ansiReportName) {
  return ansiReportName != ";" && ansiReportName.size() <= kLongestAnsiName;
}

std::string frameAnsiLine(std::string_view reportLine) {
  const std::size_t first = reportLine.find_first_not_of(" \t");
  std::string_view text;
  // A blank line keeps its empty text and still gets a full frame. Otherwise the text starts with
  // a non-blank, so the search for its last one succeeds; a trailing tab stays.
  if (first != std::string_view::npos) {
    text = reportLine.substr(first);
    text = text.substr(0, text.find_last_not_of(' ') + 1);
  }
  std::string out;
  out.reserve(2 * kAnsiIndent.size() + kAnsiColours.size() + text.size() + 2);
  out += kAnsiIndent;
  out += kAnsiColours;
  out += text;
  out += kAnsiIndent;
  out += "\r\n";
  return out;
}

std::string formatAnsiCopy(std::string_view report) {
  // Read as lines, not as comma-separated fields, so that a count of 1,000
  // or more keeps its line.
  TextSource source(report);
  LineReader lines(source);
  std::string copy;
  std::string_view line;
  while (lines.next(line)) copy += frameAnsiLine(line);
  return copy;
}

}  // namespace tallyrix
