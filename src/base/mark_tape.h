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
  // The strip must outlive playInto.
  void write(const MarkStrip& strip);

  // Writes the marks onto the console, as the same showMark and write
  // calls would have, and returns true; or, when marks were dropped and the
  // console cannot pass over them exactly (see Console::passOver), writes
  // nothing and returns false.
  bool playInto(Console& console) const;

 private:
  static_assert((kKept & (kKept - 1)) == 0, "the entries are a ring");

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

  // Entry number n is at n % kKept; the unused ones count no marks, so a
  // push adds what it overwrites to the dropped count without asking.
  std::array<Entry, kKept> entries_{};
  std::uint64_t pushed_ = 0;
  std::uint64_t dropped_ = 0;
  bool droppedSetsLightCyan_ = false;
};

inline void showMark(MarkTape& tape, const Mark& mark) { tape.showMark(mark); }

}  // namespace tallyrix
