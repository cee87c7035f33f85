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
  // Whether playInto would write the marks onto the console as it stands.
  bool playsInto(const Console& console) const;
};

inline void showMark(MarkTape& tape, const Mark& mark) { tape.showMark(mark); }

}  // namespace tallyrix
