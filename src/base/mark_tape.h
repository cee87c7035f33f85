#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/console.h"
#include "base/mark.h"

namespace tallyrix {

// Marks written where no screen can show them yet (a log counted on a
// thread of its own while the console shows another's), to be written onto
// the console later as if they had been written there then. Only the last
// kKept entries are kept; the marks before them are only counted, as any
// console they are played onto scrolls them away.
class MarkTape {
 public:
  static constexpr std::size_t kKept = 8192;

  void showMark(const Mark& mark);
  // The strip must outlive playInto and the console's drawing of the marks
  // played (see Console::write).
  void write(const MarkStrip& strip);

  // Writes the marks onto the console, as the same showMark and write
  // calls would have, and returns true; or, when marks were dropped and the
  // console cannot pass over them exactly (see Console::passOver), writes
  // nothing and returns false.
  bool playInto(Console& console) const;
  // Whether playInto would write the marks onto the console as it stands.
  bool playsInto(const Console& console) const;

 private:
  static_assert((kKept & (kKept - 1)) == 0, "the entries are a ring");
  static_assert(kCurrentColour == -1, "a mark's colour is masked to it");

  // A mark or a strip, with what dropping it would drop: a mark's own
  // colour is kept as the console uses it (0 to 15), or kCurrentColour.
  struct Entry {
    const MarkStrip* strip = nullptr;
    std::uint32_t marks = 0;
    std::array<char, 2> text{};
    std::int8_t colour = kCurrentColour;
    bool setsLightCyan = false;
  };

  void play(const Entry& entry, Console& console) const;
  std::uint64_t firstKept() const { return pushed_ < kKept ? 0 : pushed_ - kKept; }

  // Entry number n is at n % kKept; the unused ones count no marks, so a
  // push adds what it overwrites to the dropped count without asking.
  std::array<Entry, kKept> entries_{};
  std::uint64_t pushed_ = 0;
  std::uint64_t dropped_ = 0;
  bool droppedSetsLightCyan_ = false;
};

// Inline, as a counter pushes a mark or two for every line it reads.
inline void MarkTape::showMark(const Mark& mark) {
  Entry& entry = entries_[static_cast<std::size_t>(pushed_++ & (kKept - 1))];
  dropped_ += entry.marks;
  droppedSetsLightCyan_ |= entry.setsLightCyan;
  const bool own = mark.colour != kCurrentColour;
  entry.strip = nullptr;
  entry.marks = 1;
  entry.text = {mark.text[0], mark.text[1]};
  // All ones, which is kCurrentColour, for a mark in the current colour:
  // which kind a line's mark is varies from line to line.
  entry.colour = static_cast<std::int8_t>((mark.colour & 15) | -static_cast<int>(!own));
  entry.setsLightCyan = own;
}

inline void MarkTape::write(const MarkStrip& strip) {
  Entry& entry = entries_[static_cast<std::size_t>(pushed_++ & (kKept - 1))];
  dropped_ += entry.marks;
  droppedSetsLightCyan_ |= entry.setsLightCyan;
  entry.strip = &strip;
  entry.marks = static_cast<std::uint32_t>(strip.marks().size());
  entry.setsLightCyan = strip.setsLightCyan();
}

inline void showMark(MarkTape& tape, const Mark& mark) { tape.showMark(mark); }

}  // namespace tallyrix
