#include "base/mark_tape.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fakes.h"

namespace tallyrix {
namespace {

using testing::RecordingTerminal;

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

// The marks and strips a counter might write, made once for a test.
struct Writer {
  MarkStrip coloured = receivedFilesStrip();
  MarkStrip plain = plainStrip();

  // Writes `entries` of them to the tape or the console: marks in the
  // current colour, now and then a strip, and before entry `colouredUntil`
  // also blocks of their own colours, marks with colours above 15 and the
  // received files' strip instead of the plain one.
  template <typename Target>
  void write(Target& target, int entries, int colouredUntil) const {
    for (int i = 0; i < entries; ++i) {
      const bool ownColours = i < colouredUntil;
      if (i % 53 == 0) {
        target.write(ownColours ? coloured : plain);
      } else if (ownColours && i % 7 == 0) {
        showMark(target, block(i % 16));
      } else if (ownColours && i % 101 == 0) {
        showMark(target, Mark{"ab", 16 + colour::Red});
      } else {
        const char text[] = {static_cast<char>('A' + i % 26), static_cast<char>('a' + i / 26 % 26)};
        showMark(target, Mark{{text, 2}});
      }
    }
  }
};

struct Start {
  int top, bottom, row, column, foreground;
};

void prepare(Console& console, const Start& start) {
  console.textMode();
  console.locate(1, 1);
  console.write("above");
  console.locate(25, 1);
  console.write("below");
  console.setWindow(start.top, start.bottom);
  console.setColour(start.foreground, colour::Blue);
  console.locate(start.row, start.column);
}

void expectSameConsoles(Console& played, Console& written, const std::string& what) {
  const Screen& p = played.screen();
  const Screen& w = written.screen();
  for (int r = 1; r <= kScreenRows; ++r) {
    EXPECT_EQ(p.text(r), w.text(r)) << what << " row " << r;
    EXPECT_EQ(p.foregrounds(r), w.foregrounds(r)) << what << " row " << r;
    EXPECT_EQ(p.backgrounds(r), w.backgrounds(r)) << what << " row " << r;
  }
  EXPECT_EQ(p.cursorRow, w.cursorRow) << what;
  EXPECT_EQ(p.cursorColumn, w.cursorColumn) << what;
  EXPECT_EQ(played.foreground(), written.foreground()) << what;
  EXPECT_EQ(played.background(), written.background()) << what;
}

// Played without a mark dropped, the tape makes the very calls the marks
// were written with: the transcripts match, and the screens.
TEST(MarkTapeTest, PlaysEveryMarkWhenNoneWasDropped) {
  const Writer writer;
  for (int entries : {0, 1, 300, static_cast<int>(MarkTape::kKept)}) {
    MarkTape tape;
    writer.write(tape, entries, entries);
    RecordingTerminal playedTerminal, writtenTerminal;
    Console played{playedTerminal}, written{writtenTerminal};
    std::string playedTranscript, writtenTranscript;
    const Start start{6, 20, 12, 7, colour::LightGreen};
    prepare(played, start);
    prepare(written, start);
    played.setTranscript(&playedTranscript);
    written.setTranscript(&writtenTranscript);
    EXPECT_TRUE(tape.playsInto(played)) << entries;
    ASSERT_TRUE(tape.playInto(played)) << entries;
    writer.write(written, entries, entries);
    EXPECT_EQ(playedTranscript, writtenTranscript) << entries;
    expectSameConsoles(played, written, std::to_string(entries));
  }
}

// With most marks dropped, the console is left as writing them all would
// leave it: the colour light cyan after the dropped marks when one of them
// had a colour of its own, and the current one otherwise.
TEST(MarkTapeTest, PlaysAsWrittenWhenMarksWereDropped) {
  const Writer writer;
  constexpr int kKept = static_cast<int>(MarkTape::kKept);
  const struct {
    Start start;
    int entries, colouredUntil;
  } cases[] = {
      {{6, 20, 12, 7, colour::LightGreen}, 3 * kKept + 5, 3 * kKept + 5},
      {{6, 20, 20, 80, colour::LightGreen}, 3 * kKept + 5, 0},
      {{6, 20, 20, 80, colour::LightGreen}, 3 * kKept + 5, 2 * kKept},
      {{6, 20, 6, 2, colour::Yellow}, kKept + 1, 1},
      {{6, 20, 6, 2, colour::Yellow}, kKept + 1, 0},
      {{12, 12, 12, 1, colour::Yellow}, 40000, 40000},
      {{1, 25, 1, 1, colour::LightGreen}, 40000, 30000},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.start.top) + "-" + std::to_string(c.start.bottom) +
                             " at " + std::to_string(c.start.row) + "," +
                             std::to_string(c.start.column) + ", " + std::to_string(c.entries) +
                             " coloured until " + std::to_string(c.colouredUntil);
    MarkTape tape;
    writer.write(tape, c.entries, c.colouredUntil);
    RecordingTerminal playedTerminal, writtenTerminal;
    Console played{playedTerminal}, written{writtenTerminal};
    prepare(played, c.start);
    prepare(written, c.start);
    EXPECT_TRUE(tape.playsInto(played)) << what;
    ASSERT_TRUE(tape.playInto(played)) << what;
    writer.write(written, c.entries, c.colouredUntil);
    expectSameConsoles(played, written, what);
  }
}

// A tape that cannot be played exactly leaves the console as it was: the
// cursor outside the window, or too few marks kept after the dropped ones
// to scroll them out of it.
TEST(MarkTapeTest, RefusesAPlayItCannotMakeExactly) {
  const Writer writer;
  const MarkStrip empty;
  const struct {
    const char* what;
    int row;
    bool fewKept;
  } cases[] = {
      {"cursor below the window", 22, false},
      {"cursor above the window", 3, false},
      {"few marks kept", 12, true},
  };
  for (const auto& c : cases) {
    MarkTape tape;
    if (c.fewKept) {
      writer.write(tape, 100, 100);
      for (std::size_t i = 0; i < MarkTape::kKept - 10; ++i) tape.write(empty);
      writer.write(tape, 10, 10);
    } else {
      writer.write(tape, 2 * static_cast<int>(MarkTape::kKept), 0);
    }
    RecordingTerminal playedTerminal, untouchedTerminal;
    Console played{playedTerminal}, untouched{untouchedTerminal};
    const Start start{6, 20, c.row, 7, colour::LightGreen};
    prepare(played, start);
    prepare(untouched, start);
    EXPECT_FALSE(tape.playsInto(played)) << c.what;
    EXPECT_FALSE(tape.playInto(played)) << c.what;
    expectSameConsoles(played, untouched, c.what);
  }
}

}  // namespace
}  // namespace tallyrix
