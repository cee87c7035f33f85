#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/mark.h"
#include "base/palette.h"
#include "platform/screen.h"

namespace tallyrix {

class Console;

// A fixed run of two-character progress marks, as a scanner shows them one
// after the other: a mark with a colour is written in it and followed by a
// return to the marks' colour; a mark with kCurrentColour is written in the
// current colour. Prepared once, it goes onto a tape as one entry.
class MarkStrip {
 public:
  using Mark = tallyrix::Mark;

  // `text` must be two bytes, neither of them a CR.
  void add(std::string_view text, int colour);

  std::span<const Mark> marks() const { return marks_; }
  // The marks' cells as they stand on the screen when they are written in
  // the marks' colour on black.
  std::span<const Cell> cells() const { return cells_; }
  // Some mark has a colour of its own, so the strip leaves the current
  // colour the marks' colour.
  bool setsMarksColour() const { return setsMarksColour_; }

 private:
  std::vector<Mark> marks_;
  std::vector<Cell> cells_;
  bool setsMarksColour_ = false;
};

// The one store of progress marks. A scanner writes its marks onto a tape,
// by the hundred million, and almost none is ever seen: a terminal shows
// the screen some 30 times a second, and without one only the final screen
// is printed. A console plays the tape when someone looks at the screen:
// only the last kKept entries are kept, and the marks before them are only
// counted, as the kept ones scroll them out of any window before it is
// seen; the console passes over the counted marks and draws the kept ones.
//
// A tape of a console (Console::tape()) tells it as the marks come in, so
// that a redraw that is due shows them. A tape of its own holds the marks
// of a log counted where no screen can show them yet (on a thread of its
// own while the console shows another log), to be played onto the console
// later as if they had been written there then.
class MarkTape {
 public:
  static constexpr std::size_t kKept = 8192;

  MarkTape() = default;
  MarkTape(const MarkTape&) = delete;
  MarkTape& operator=(const MarkTape&) = delete;

  void showMark(const Mark& mark);
  // The strip must outlive the tape's playing.
  void write(const MarkStrip& strip);

  // Plays the marks onto the console, as writing them onto its own tape
  // then would, and returns true; or, when marks were dropped and the
  // console cannot pass over them exactly (its cursor stands outside the
  // window, or it keeps a transcript), plays nothing and returns false.
  bool playInto(Console& console) const;
  // Whether playInto would play the marks onto the console as it stands.
  bool playsInto(Console& console) const;

 private:
  friend class Console;
  static_assert((kKept & (kKept - 1)) == 0, "the entries are a ring");
  static_assert(kCurrentColour == -1, "a mark's colour is masked to it");
  // A window's marks can be passed over only when the kept ones reach its
  // last row from anywhere in it and then scroll every row in anew; one row
  // ends at least every 40 marks, and every entry holds a mark or more.
  static_assert(kKept / (kScreenColumns / 2) >= 2 * kScreenRows - 1);

  // A mark or a strip, with what dropping it would drop: a mark's own
  // colour is kept as the console uses it (0 to 15), or kCurrentColour, or
  // kStrip for a strip, which is then in strips_ at the same place. Eight
  // bytes, so that a mark costs one store.
  static constexpr std::int8_t kStrip = -2;
  struct Entry {
    std::uint32_t marks = 0;
    std::array<char, 2> text{};
    std::int8_t colour = kCurrentColour;
    bool setsMarksColour = false;
  };
  static_assert(sizeof(Entry) == 8);

  explicit MarkTape(Console& console) : console_(&console) {}

  std::size_t push() {
    const auto slot = static_cast<std::size_t>(pushed_++ & (kKept - 1));
    const Entry& dropped = entries_[slot];
    dropped_ += dropped.marks;
    droppedSetsMarksColour_ |= dropped.setsMarksColour;
    return slot;
  }
  void push(const Entry& entry, const MarkStrip* strip);
  // The console is told once `marks` more marks have come; its own count
  // of writes decides when.
  void tellAfter(int marks) { untilTold_ = toldAfter_ = marks; }
  int marksSinceTold() const { return toldAfter_ - untilTold_; }
  void counted(int marks) {
    untilTold_ -= marks;
    if (untilTold_ <= 0) [[unlikely]] tell();
  }
  void tell();

  bool empty() const { return pushed_ == 0; }
  std::uint64_t firstKept() const { return pushed_ < kKept ? 0 : pushed_ - kKept; }
  // Calls play(entry, strip) for each kept entry in turn, with the strip
  // of a strip's entry and null for a mark's.
  template <typename Play>
  void forEachKept(Play play) const {
    for (std::uint64_t n = firstKept(); n != pushed_; ++n) {
      const auto slot = static_cast<std::size_t>(n & (kKept - 1));
      const Entry& entry = entries_[slot];
      play(entry, entry.colour == kStrip ? strips_[slot] : nullptr);
    }
  }
  // Forgets the entries once the console has drawn them.
  void clear();

  // Entry number n is at n % kKept; the unused ones count no marks, so a
  // push adds what it overwrites to the dropped count without asking.
  std::array<Entry, kKept> entries_{};
  std::array<const MarkStrip*, kKept> strips_{};
  std::uint64_t pushed_ = 0;
  std::uint64_t dropped_ = 0;
  bool droppedSetsMarksColour_ = false;
  Console* console_ = nullptr;
  // A tape of its own is never told about; the count only wraps.
  int untilTold_ = INT_MAX;
  int toldAfter_ = INT_MAX;
};

// Inline, as a counter writes a mark or two for every line it reads.
inline void MarkTape::showMark(const Mark& mark) {
  const bool own = mark.colour != kCurrentColour;
  // All ones, which is kCurrentColour, for a mark in the current colour:
  // which kind a line's mark is varies from line to line.
  entries_[push()] = Entry{1, {mark.text[0], mark.text[1]},
                           static_cast<std::int8_t>((mark.colour & 15) | -static_cast<int>(!own)),
                           own};
  counted(1);
}

inline void MarkTape::write(const MarkStrip& strip) {
  // An empty strip writes nothing, and an entry that holds no mark would
  // let too few be kept to pass over the dropped ones.
  if (strip.marks().empty()) return;
  const std::size_t slot = push();
  entries_[slot] = Entry{static_cast<std::uint32_t>(strip.marks().size()), {}, kStrip,
                         strip.setsMarksColour()};
  strips_[slot] = &strip;
  counted(static_cast<int>(strip.marks().size()));
}

inline void showMark(MarkTape& tape, const Mark& mark) { tape.showMark(mark); }

}  // namespace tallyrix
