#pragma once

#include <string_view>

namespace tallyrix {

// The colour value of a mark written in the current colour.
inline constexpr int kCurrentColour = -1;

// A progress mark: two bytes, neither of them a CR, and the colour they are
// written in before the console goes back to the marks' colour; with
// kCurrentColour they are written in the current colour and the colour
// stays as it is. Scanners write them onto a MarkTape (mark_tape.h).
struct Mark {
  std::string_view text;
  int colour = kCurrentColour;
};

inline constexpr Mark kDot{" o"};
inline constexpr Mark kBlock{" \xfe"};
inline constexpr Mark block(int colour) { return {" \xfe", colour}; }

}  // namespace tallyrix
