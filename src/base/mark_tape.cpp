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

void MarkTape::append(const MarkTape& later) {
  if (dropping_ || later.empty()) return;
  const std::uint64_t first = later.firstKept();
  if (const std::uint64_t passed = first - later.start_; passed > 0) {
    // Only a tape that kept kKept entries passes any over, so the entries
    // written below fill every slot the ones passed over would have taken.
    if (later.droppedSetsMarksColour()) {
      firstSetting_ = std::min(firstSetting_, pushed_ + (later.firstSetting_ - later.start_));
    }
    const std::uint64_t passedMarks = later.dropped();
    pushed_ += passed;
    stripMarks_ += passedMarks - passed;
  }
  later.forEachKept([this](const Entry& entry, const MarkStrip* strip) { push(entry, strip); });
}

bool MarkTape::holdsTheSameAs(const MarkTape& other) const {
  if (pushed_ - start_ != other.pushed_ - other.start_ ||
      pushed_ + stripMarks_ - startMarks_ != other.pushed_ + other.stripMarks_ - other.startMarks_ ||
      dropped() != other.dropped() || droppedSetsMarksColour() != other.droppedSetsMarksColour()) {
    return false;
  }
  std::uint64_t n = other.firstKept();
  bool same = true;
  forEachKept([&](const Entry& entry, const MarkStrip* strip) {
    const auto slot = static_cast<std::size_t>(n++ & (kKept - 1));
    const Entry& theirs = other.entries_[slot];
    const MarkStrip* theirStrip = theirs.colour == kStrip ? other.strips_[slot] : nullptr;
    same = same && entry.marks == theirs.marks && entry.text == theirs.text &&
           entry.colour == theirs.colour && entry.setsMarksColour == theirs.setsMarksColour &&
           strip == theirStrip;
  });
  return same;
}

bool MarkTape::playsInto(Console& console) const { return console.plays(*this); }

bool MarkTape::playInto(Console& console) const { return console.play(*this); }

}  // namespace tallyrix
