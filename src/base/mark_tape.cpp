#include "base/mark_tape.h"

#include <string_view>

namespace tallyrix {

void MarkTape::play(const Entry& entry, Console& console) const {
  if (entry.strip != nullptr) {
    console.write(*entry.strip);
  } else {
    console.showMark(Mark{std::string_view(entry.text.data(), entry.text.size()), entry.colour});
  }
}

bool MarkTape::playsInto(const Console& console) const {
  if (dropped_ == 0) return true;
  // The dropped marks' cells must all scroll out of the window: from
  // wherever in it the cursor stands, the kept marks must reach the last
  // row and then scroll every row in anew. Any run of marks ends a row
  // at least once every 40 marks.
  const int rows = console.windowBottom() - console.windowTop() + 1;
  if (rows < 1 || !console.canPassOver()) return false;
  std::uint64_t keptMarks = 0;
  for (std::uint64_t n = firstKept(); n != pushed_; ++n) {
    keptMarks += entries_[static_cast<std::size_t>(n & (kKept - 1))].marks;
  }
  const auto rowEndsNeeded = static_cast<std::uint64_t>(2 * rows - 1);
  return keptMarks / (kScreenColumns / 2) >= rowEndsNeeded;
}

bool MarkTape::playInto(Console& console) const {
  if (!playsInto(console)) return false;
  if (dropped_ != 0 && !console.passOver(dropped_, droppedSetsLightCyan_)) return false;
  for (std::uint64_t n = firstKept(); n != pushed_; ++n) {
    play(entries_[static_cast<std::size_t>(n & (kKept - 1))], console);
  }
  return true;
}

}  // namespace tallyrix
