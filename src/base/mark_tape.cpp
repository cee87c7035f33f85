#include "base/mark_tape.h"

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

void MarkTape::pushStrip(const MarkStrip* strip, std::uint32_t marks, bool setsMarksColour) {
  const std::uint64_t n = pushed_++;
  const auto slot = static_cast<std::size_t>(n & (kKept - 1));
  entries_[slot] = Entry{marks, {}, kStrip, setsMarksColour};
  strips_[slot] = strip;
  stripMarks_ += marks - 1;
  tellAt_ -= static_cast<std::int64_t>(marks) - 1;
  pushed(n, setsMarksColour);
}

void MarkTape::push(const Entry& entry, const MarkStrip* strip) {
  if (dropping_) return;
  if (strip != nullptr) {
    pushStrip(strip, entry.marks, entry.setsMarksColour);
    return;
  }
  const std::uint64_t n = pushed_++;
  entries_[static_cast<std::size_t>(n & (kKept - 1))] = entry;
  pushed(n, entry.setsMarksColour);
}

void MarkTape::tell() {
  if (console_ == nullptr) {
    tellAt_ = INT64_MAX;
    return;
  }
  console_->marksCame();
}

std::uint64_t MarkTape::dropped() const {
  if (pushed_ - start_ <= kKept) return 0;
  std::uint64_t kept = 0;
  forEachKept([&kept](const Entry& entry, const MarkStrip*) { kept += entry.marks; });
  return pushed_ + stripMarks_ - startMarks_ - kept;
}

bool MarkTape::playsInto(Console& console) const { return console.plays(*this); }

bool MarkTape::playInto(Console& console) const { return console.play(*this); }

}  // namespace tallyrix
