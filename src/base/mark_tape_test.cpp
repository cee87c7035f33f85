#include "base/mark_tape.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "support/fakes.h"

namespace tallyrix {
namespace {

using testing::RecordingTerminal;

// Tells the console a redraw is due on every `every`-th question (never
// for 0), and keeps the screens it was given to draw.
class FrameKeepingTerminal : public RecordingTerminal {
 public:
  explicit FrameKeepingTerminal(int every) : every_(every) {}
  bool redrawDue() override { return every_ > 0 && ++asked_ % every_ == 0; }
  void update(const Screen& screen) override { frames.push_back(screen); }
  std::vector<Screen> frames;

 private:
  int every_;
  int asked_ = 0;
};

// A received file's strip: a dot, then a mark of its own colour for each
// kind of file, filling two rows.
MarkStrip receivedFilesStrip() {
  MarkStrip strip;
  strip.add(kDot.text, kDot.colour);
  for (int i = 1; i < 80; ++i) strip.add(" \xfe", i % 16);
  return strip;
}

MarkStrip plainStrip() {
  MarkStrip strip;
  for (int i = 0; i < 45; ++i) strip.add(i % 2 == 0 ? " o" : " #", kCurrentColour);
  return strip;
}

MarkStrip dotStrip() {
  MarkStrip strip;
  for (int i = 0; i < 1000; ++i) strip.add(kDot.text, kDot.colour);
  return strip;
}

// Where the marks go: onto a tape, or drawn at once by the console.
struct OntoTape {
  MarkTape& tape;
  void mark(const Mark& m) { tape.showMark(m); }
  void strip(const MarkStrip& s) { tape.write(s); }
};
struct AtOnce {
  Console& console;
  void mark(const Mark& m) { console.drawMark(m); }
  void strip(const MarkStrip& s) { console.drawMarks(s); }
};

// The marks and strips a counter might write, made once for a test.
struct Writer {
  MarkStrip coloured = receivedFilesStrip();
  MarkStrip plain = plainStrip();
  MarkStrip dots = dotStrip();
  MarkStrip empty;

  // Writes `entries` of them: marks in the current colour, now and then a
  // strip, and before entry `colouredUntil` also blocks of their own
  // colours, marks with colours above 15 and the received files' strip
  // instead of the plain one; with `dotStrips`, mostly strips of a
  // thousand dots, a large log's worth.
  template <typename Target>
  void write(Target target, int entries, int colouredUntil, bool dotStrips, int from = 0) const {
    for (int i = from; i < entries; ++i) {
      const bool ownColours = i < colouredUntil;
      if (dotStrips && i % 5 != 0) {
        target.strip(dots);
      } else if (i % 53 == 0) {
        target.strip(ownColours ? coloured : plain);
      } else if (i % 89 == 0) {
        target.strip(empty);
      } else if (ownColours && i % 7 == 0) {
        target.mark(block(i % 16));
      } else if (ownColours && i % 101 == 0) {
        target.mark(Mark{"ab", 16 + colour::Red});
      } else {
        const char text[] = {static_cast<char>('A' + i % 26), static_cast<char>('a' + i / 26 % 26)};
        target.mark(Mark{{text, 2}});
      }
    }
  }
};

struct Start {
  int top, bottom, row, column, foreground, background;
};

void prepare(Console& console, const Start& start) {
  console.textMode();
  console.setColour(colour::Yellow, colour::Black);
  console.locate(1, 1);
  console.write("above");
  console.locate(25, 70);
  console.write("below");
  console.setWindow(start.top, start.bottom);
  console.setColour(start.foreground, start.background);
  console.locate(start.row, start.column);
}

void expectSameScreens(const Screen& p, const Screen& w, const std::string& what) {
  for (int r = 1; r <= kScreenRows; ++r) {
    ASSERT_EQ(p.text(r), w.text(r)) << what << " row " << r;
    ASSERT_EQ(p.foregrounds(r), w.foregrounds(r)) << what << " row " << r;
    ASSERT_EQ(p.backgrounds(r), w.backgrounds(r)) << what << " row " << r;
  }
  ASSERT_EQ(p.cursorRow, w.cursorRow) << what;
  ASSERT_EQ(p.cursorColumn, w.cursorColumn) << what;
}

void expectSameConsoles(Console& played, Console& drawn, const std::string& what) {
  expectSameScreens(played.screen(), drawn.screen(), what);
  EXPECT_EQ(played.foreground(), drawn.foreground()) << what;
  EXPECT_EQ(played.background(), drawn.background()) << what;
}

// The tape is held to the plain reading of its marks: whatever the
// console's window and cursor, whether someone looks at the screen after
// every few marks or only at the end, whether a redraw is due often or
// never, with a transcript or not, and whether the marks were written onto
// the console's own tape or onto one of their own played onto it later,
// the tape leaves the screen, the cursor, the colours, every redrawn frame
// and the transcript as drawing each mark at once does. (A tape of its own
// that dropped marks counts them towards a redraw all at once, so its
// cases ask for none.) Enough entries to
// drop marks many times over, from starts inside, above and below the
// window and from odd, even and the last columns.
TEST(MarkTapeTest, PlaysWhatDrawingEachMarkAtOnceWould) {
  const Writer writer;
  constexpr int kKept = static_cast<int>(MarkTape::kKept);
  struct Case {
    Start start;
    int entries, colouredUntil;
    bool dotStrips = false;
    int lookEvery = 0;
    int redrawEvery = 0;
    bool transcript = false;
    bool aside = false;
  };
  std::vector<Case> cases = {
      {{6, 20, 12, 7, colour::LightGreen, colour::Blue}, 0, 0},
      {{6, 20, 12, 7, colour::LightGreen, colour::Blue}, 1, 1},
      {{6, 20, 12, 7, colour::LightGreen, colour::Blue}, 300, 300, false, 0, 0, true},
      {{6, 20, 12, 7, colour::LightGreen, colour::Blue}, kKept, kKept, false, 0, 0, true, true},
      {{6, 20, 12, 7, colour::LightGreen, colour::Blue}, 3 * kKept + 5, 3 * kKept + 5},
      {{6, 20, 12, 7, colour::LightGreen, colour::Blue}, 3 * kKept + 5, 3 * kKept + 5, false, 0,
       0, false, true},
      {{6, 20, 20, 80, colour::LightGreen, colour::Black}, 3 * kKept + 5, 0},
      {{6, 20, 20, 80, colour::LightCyan, colour::Black}, 3 * kKept + 5, 2 * kKept},
      {{6, 20, 20, 81, colour::LightCyan, colour::Black}, 3 * kKept + 5, 2 * kKept, false, 0, 0,
       false, true},
      {{6, 20, 6, 2, colour::Yellow, colour::Black}, kKept + 1, 1},
      {{6, 20, 6, 2, colour::Yellow, colour::Black}, kKept + 1, 0, false, 0, 0, false, true},
      {{6, 20, 20, 1, colour::LightCyan, colour::Black}, 12000, 12000, false, 1},
      {{6, 20, 20, 2, colour::LightCyan, colour::Black}, 12000, 12000, false, 37, 9},
      {{6, 20, 7, 79, colour::LightCyan, colour::Black}, 12000, 12000, false, 5000, 1},
      {{6, 20, 20, 1, colour::LightCyan, colour::Black}, 40000, 40000, false, 0, 9},
      {{6, 20, 6, 1, colour::LightCyan, colour::Black}, 40000, 40000, false, 0, 0, false, true},
      {{6, 20, 23, 1, colour::LightCyan, colour::Black}, 3 * kKept, 3 * kKept},
      {{6, 20, 3, 5, colour::LightCyan, colour::Black}, 3 * kKept, 3 * kKept, false, 0, 7},
      {{6, 20, 12, 81, colour::LightCyan, colour::Black}, 3 * kKept, 3 * kKept, false, 61},
      {{6, 20, 12, 1, colour::LightCyan, colour::Black}, 3 * kKept, 3 * kKept, false, 0, 0, true},
      {{12, 12, 12, 1, colour::Yellow, colour::Black}, 40000, 40000},
      {{12, 12, 12, 44, colour::Yellow, colour::Black}, 40000, 40000, false, 0, 0, false, true},
      {{1, 25, 1, 1, colour::LightGreen, colour::Black}, 40000, 30000},
      {{6, 20, 7, 1, colour::LightCyan, colour::Black}, 2000, 2000, true},
      {{6, 20, 20, 80, colour::LightGreen, colour::Blue}, 2000, 0, true, 0, 7, false, true},
  };
  // A strip from every column, on black and on blue.
  for (int background : {colour::Black, colour::Blue}) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      cases.push_back({{6, 20, 19, column, colour::LightCyan, background}, 160, 160});
    }
  }
  for (const Case& c : cases) {
    const std::string what =
        std::to_string(c.start.top) + "-" + std::to_string(c.start.bottom) + " at " +
        std::to_string(c.start.row) + "," + std::to_string(c.start.column) + " on " +
        std::to_string(c.start.background) + ", " + std::to_string(c.entries) +
        " coloured until " + std::to_string(c.colouredUntil) + (c.dotStrips ? " dots" : "") +
        ", looked at every " + std::to_string(c.lookEvery) + ", redrawn every " +
        std::to_string(c.redrawEvery) + (c.transcript ? ", transcript" : "") +
        (c.aside ? ", aside" : "");
    FrameKeepingTerminal playedTerminal(c.redrawEvery), drawnTerminal(c.redrawEvery);
    Console played{playedTerminal}, drawn{drawnTerminal};
    std::string playedTranscript, drawnTranscript;
    prepare(played, c.start);
    prepare(drawn, c.start);
    if (c.transcript) {
      played.setTranscript(&playedTranscript);
      drawn.setTranscript(&drawnTranscript);
    }
    if (c.aside) {
      MarkTape aside;
      writer.write(OntoTape{aside}, c.entries, c.colouredUntil, c.dotStrips);
      EXPECT_TRUE(aside.playsInto(played)) << what;
      ASSERT_TRUE(aside.playInto(played)) << what;
    } else if (c.lookEvery == 0) {
      writer.write(OntoTape{played.tape()}, c.entries, c.colouredUntil, c.dotStrips);
    } else {
      for (int done = 0; done < c.entries; done += c.lookEvery) {
        writer.write(OntoTape{played.tape()}, std::min(c.lookEvery, c.entries - done),
                     c.colouredUntil - done, c.dotStrips);
        played.screen();
      }
    }
    if (c.lookEvery == 0 || c.aside) {
      writer.write(AtOnce{drawn}, c.entries, c.colouredUntil, c.dotStrips);
    } else {
      for (int done = 0; done < c.entries; done += c.lookEvery) {
        writer.write(AtOnce{drawn}, std::min(c.lookEvery, c.entries - done),
                     c.colouredUntil - done, c.dotStrips);
      }
    }
    expectSameConsoles(played, drawn, what);
    EXPECT_EQ(playedTranscript, drawnTranscript) << what;
    ASSERT_EQ(playedTerminal.frames.size(), drawnTerminal.frames.size()) << what;
    for (std::size_t f = 0; f < playedTerminal.frames.size(); ++f) {
      expectSameScreens(playedTerminal.frames[f], drawnTerminal.frames[f],
                        what + ", frame " + std::to_string(f));
    }
  }
}

// A tape of its own that dropped marks is refused, and leaves the console
// as it was, where the console cannot pass over them exactly: its cursor
// outside the window, or a transcript that must record every mark.
// A log counted in parts writes each part's marks onto a tape of its own;
// the tapes appended in order play as the one tape that all the marks
// written in turn make, whether a piece is short or drops marks itself.
TEST(MarkTapeTest, TapesAppendedInOrderPlayAsOneWrittenThrough) {
  const Writer writer;
  const int kept = static_cast<int>(MarkTape::kKept);
  const int total = 3 * kept;
  const std::vector<std::vector<int>> splits = {
      {total / 2}, {0, total / 2}, {100, 200, kept + 5}, {2 * kept + 7}, {1, 2, 3, total - 1},
      {kept, 2 * kept}};
  for (const std::vector<int>& split : splits) {
    for (const int colouredUntil : {0, kept / 4, total}) {
      for (const bool dotStrips : {false, true}) {
        const std::string what = "split at " + std::to_string(split[0]) + "..., colours " +
                                 std::to_string(colouredUntil) + (dotStrips ? ", strips" : "");
        std::vector<std::unique_ptr<MarkTape>> pieces;
        int from = 0;
        for (std::size_t k = 0; k <= split.size(); ++k) {
          const int to = k < split.size() ? split[k] : total;
          pieces.push_back(std::make_unique<MarkTape>());
          writer.write(OntoTape{*pieces.back()}, to, colouredUntil, dotStrips, from);
          from = to;
        }
        for (std::size_t k = 1; k < pieces.size(); ++k) pieces[0]->append(*pieces[k]);
        MarkTape through;
        writer.write(OntoTape{through}, total, colouredUntil, dotStrips);
        EXPECT_TRUE(through.holdsTheSameAs(*pieces[0])) << what;

        RecordingTerminal playedTerminal, drawnTerminal;
        Console played{playedTerminal}, drawn{drawnTerminal};
        const Start start{6, 20, 12, 7, colour::LightGreen, colour::Blue};
        prepare(played, start);
        prepare(drawn, start);
        ASSERT_TRUE(pieces[0]->playInto(played)) << what;
        writer.write(AtOnce{drawn}, total, colouredUntil, dotStrips);
        expectSameConsoles(played, drawn, what);
      }
    }
  }
  MarkTape one, other;
  writer.write(OntoTape{one}, 50, 50, false);
  writer.write(OntoTape{other}, 49, 50, false);
  EXPECT_FALSE(one.holdsTheSameAs(other));
  other.showMark(kDot);
  EXPECT_FALSE(one.holdsTheSameAs(other));
}

TEST(MarkTapeTest, RefusesAPlayItCannotMakeExactly) {
  const Writer writer;
  const struct {
    const char* what;
    int row;
    bool transcript;
  } cases[] = {
      {"cursor below the window", 22, false},
      {"cursor above the window", 3, false},
      {"a transcript", 12, true},
  };
  for (const auto& c : cases) {
    MarkTape tape;
    writer.write(OntoTape{tape}, 2 * static_cast<int>(MarkTape::kKept), 0, false);
    RecordingTerminal playedTerminal, untouchedTerminal;
    Console played{playedTerminal}, untouched{untouchedTerminal};
    std::string transcript;
    const Start start{6, 20, c.row, 7, colour::LightGreen, colour::Blue};
    prepare(played, start);
    prepare(untouched, start);
    if (c.transcript) played.setTranscript(&transcript);
    EXPECT_FALSE(tape.playsInto(played)) << c.what;
    EXPECT_FALSE(tape.playInto(played)) << c.what;
    expectSameConsoles(played, untouched, c.what);
    EXPECT_EQ(transcript, "") << c.what;
  }
}

}  // namespace
}  // namespace tallyrix
