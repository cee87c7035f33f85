#pragma once

#include <algorithm>
#include <array>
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
  // With `drop`, the marks written from now on are left off the tape, for
  // a run whose screen nobody sees; the counting does not change.
  void dropMarks(bool drop) { dropping_ = drop; }
  bool dropsMarks() const { return dropping_; }

  // Writes the marks of `later`, a tape of its own, after the ones here,
  // as writing them here would have: its kept entries, and the marks
  // before them passed over as the kept ones will scroll them away.
  void append(const MarkTape& later);
  // Starts the tape anew, as if nothing had been written on it.
  void forget() { clear(); }
  // Whether the two tapes hold the same marks since they were made or
  // last started anew.
  bool holdsTheSameAs(const MarkTape& other) const;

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

  // Entry number `n` has just been written.
  void pushed(std::uint64_t n, bool setsMarksColour) {
    // The first entry since the last playing that sets the marks' colour,
    // taken without a branch: which kind a line's mark is varies from line
    // to line.
    firstSetting_ = std::min(firstSetting_, n | (std::uint64_t{0} - !setsMarksColour));
    if (static_cast<std::int64_t>(pushed_) >= tellAt_) [[unlikely]] tell();
  }
  void pushStrip(const MarkStrip* strip, std::uint32_t marks, bool setsMarksColour);
  void push(const Entry& entry, const MarkStrip* strip);
  // The console is told once `marks` more marks have come; its own count
  // of writes decides when. The entry number to tell at is kept less the
  // strips' marks beyond their first, so that a mark needs one compare.
  void tellAfter(int marks) {
    toldAt_ = pushed_ + stripMarks_;
    tellAt_ = static_cast<std::int64_t>(pushed_) + marks;
  }
  int marksSinceTold() const { return static_cast<int>(pushed_ + stripMarks_ - toldAt_); }
  void tell();

  bool empty() const { return pushed_ == start_; }
  std::uint64_t firstKept() const { return pushed_ - start_ > kKept ? pushed_ - kKept : start_; }
  // The marks before the kept entries, which the playing passes over, and
  // whether one of them set the marks' colour.
  std::uint64_t dropped() const;
  bool droppedSetsMarksColour() const { return firstSetting_ < firstKept(); }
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
  // Starts the tape anew once the console has drawn it.
  void clear() {
    start_ = pushed_;
    startMarks_ = pushed_ + stripMarks_;
    firstSetting_ = kNone;
  }

  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  // Entry number n is at n % kKept; those from start_ to pushed_ are on
  // the tape, the last kKept of them kept. The marks are counted as one an
  // entry, and stripMarks_ more for the strips' marks beyond their first.
  std::array<Entry, kKept> entries_{};
  std::array<const MarkStrip*, kKept> strips_{};
  std::uint64_t pushed_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t stripMarks_ = 0;
  std::uint64_t startMarks_ = 0;
  std::uint64_t firstSetting_ = kNone;
  Console* console_ = nullptr;
  // A tape of its own is never told about.
  std::uint64_t toldAt_ = 0;
  std::int64_t tellAt_ = INT64_MAX;
  bool dropping_ = false;
};

// Inline, as a counter writes a mark or two for every line it reads.
inline void MarkTape::showMark(const Mark& mark) {
  if (dropping_) return;
  const bool own = mark.colour != kCurrentColour;
  const std::uint64_t n = pushed_++;
  // All ones, which is kCurrentColour, for a mark in the current colour.
  entries_[static_cast<std::size_t>(n & (kKept - 1))] =
      Entry{1, {mark.text[0], mark.text[1]},
            static_cast<std::int8_t>((mark.colour & 15) | -static_cast<int>(!own)), own};
  pushed(n, own);
}

inline void MarkTape::write(const MarkStrip& strip) {
  // An empty strip writes nothing, and an entry that holds no mark would
  // let too few be kept to pass over the dropped ones.
  if (dropping_ || strip.marks().empty()) return;
  pushStrip(&strip, static_cast<std::uint32_t>(strip.marks().size()), strip.setsMarksColour());
}

inline void showMark(MarkTape& tape, const Mark& mark) { tape.showMark(mark); }

}  // namespace tallyrix
