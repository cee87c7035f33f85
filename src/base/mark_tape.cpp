#include "base/mark_tape.h"

#include <algorithm>

#include "base/console.h"

namespace tallyrix {

void MarkStrip::add(std::string_view text, int colour) {
  marks_.push_back({text, colour});
  const auto fg =
      static_cast<unsigned char>(colour == kCurrentColour ? palette::kMarksOnBlack.foreground
                                                          : colour & 15);
  const auto bg = static_cast<unsigned char>(palette::kMarksOnBlack.background);
  for (char c : text) cells_.push_back(Cell{static_cast<unsigned char>(c), fg, bg});
  if (colour != kCurrentColour) setsMarksColour_ = true;
}

void MarkTape::push(const Entry& entry, const MarkStrip* strip) {
  const std::size_t slot = push();
  entries_[slot] = entry;
  strips_[slot] = strip;
  counted(static_cast<int>(entry.marks));
}

void MarkTape::tell() {
  if (console_ == nullptr) {
    tellAfter(INT_MAX);
    return;
  }
  console_->marksCame();
}

void MarkTape::clear() {
  std::fill_n(entries_.begin(), std::min<std::uint64_t>(pushed_, kKept), Entry{});
  pushed_ = 0;
  dropped_ = 0;
  droppedSetsMarksColour_ = false;
}

bool MarkTape::playsInto(Console& console) const { return console.plays(*this); }

bool MarkTape::playInto(Console& console) const { return console.play(*this); }

}  // namespace tallyrix
