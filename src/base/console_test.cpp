#include "base/console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fakes.h"

namespace tallyrix {
namespace {

using testing::RecordingTerminal;

std::string trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    console.textMode();
    console.clearScreen();
  }
  RecordingTerminal terminal;
  Console console{terminal};
};

TEST_F(ConsoleTest, AMarkThatDoesNotFitTheRestOfTheRowStartsOnTheNext) {
  console.locate(7, 80);
  console.write(" o");
  EXPECT_EQ(trimmed(console.screen().text(7)), "");
  EXPECT_EQ(trimmed(console.screen().text(8)), " o");
  EXPECT_EQ(console.screen().cursorRow, 8);
  EXPECT_EQ(console.screen().cursorColumn, 3);
}

TEST_F(ConsoleTest, AMarkThatFitsExactlyStaysAndTheCursorMovesOn) {
  console.locate(7, 79);
  console.write(" o");
  EXPECT_EQ(console.screen().text(7).substr(78), " o");
  EXPECT_EQ(console.screen().cursorRow, 8);
  EXPECT_EQ(console.screen().cursorColumn, 1);
}

TEST_F(ConsoleTest, TextLongerThanARowWrapsFromColumnOne) {
  console.locate(3, 1);
  console.write(std::string(85, 'x'));
  EXPECT_EQ(console.screen().text(3), std::string(80, 'x'));
  EXPECT_EQ(trimmed(console.screen().text(4)), "xxxxx");
  console.locate(5, 10);
  console.write(std::string(85, 'y'));
  EXPECT_EQ(trimmed(console.screen().text(5)), "");
  EXPECT_EQ(console.screen().text(6), std::string(80, 'y'));
}

TEST_F(ConsoleTest, OnlyTheWindowScrolls) {
  console.locate(1, 1);
  console.write("title");
  console.locate(21, 1);
  console.write("below");
  console.setWindow(6, 20);
  console.locate(6, 1);
  for (int i = 0; i < 16; ++i) console.writeLine("row " + std::to_string(i));
  EXPECT_EQ(trimmed(console.screen().text(1)), "title");
  EXPECT_EQ(trimmed(console.screen().text(21)), "below");
  // Sixteen line ends from row 6 scroll the window twice.
  EXPECT_EQ(trimmed(console.screen().text(6)), "row 2");
  EXPECT_EQ(trimmed(console.screen().text(19)), "row 15");
  EXPECT_EQ(trimmed(console.screen().text(20)), "");
  EXPECT_EQ(console.screen().cursorRow, 20);
}

TEST_F(ConsoleTest, MarksScrollTheWindowWhenTheyPassItsLastRow) {
  console.setWindow(6, 20);
  console.locate(20, 1);
  for (int i = 0; i < 41; ++i) console.write(" o");
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += " o";
  EXPECT_EQ(console.screen().text(19), forty);
  EXPECT_EQ(trimmed(console.screen().text(20)), " o");
}

TEST_F(ConsoleTest, ScrolledInRowsTakeTheCurrentBackground) {
  console.setWindow(6, 20);
  console.setColour(14, 1);
  console.locate(20, 1);
  console.writeLine("x");
  EXPECT_EQ(console.screen().backgrounds(20), std::string(80, '1'));
}

TEST_F(ConsoleTest, FrameOfTheStartUpTitle) {
  console.setColour(14, 1);
  console.drawFrame(1, 27, 5, 54);
  const Screen& s = console.screen();
  EXPECT_EQ(s.text(1).substr(26, 28), "\xd5" + std::string(26, '\xcd') + "\xb8");
  for (int r = 2; r <= 4; ++r) {
    EXPECT_EQ(s.text(r).substr(26, 28), "\xb3" + std::string(26, ' ') + "\xb3") << r;
    EXPECT_EQ(s.backgrounds(r).substr(26, 28), std::string(28, '1')) << r;
  }
  EXPECT_EQ(s.text(5).substr(26, 28), "\xd4" + std::string(26, '\xcd') + "\xbe");
  EXPECT_EQ(s.text(1).substr(0, 26), std::string(26, ' '));
  EXPECT_EQ(s.foregrounds(3).substr(26, 1), "e");
}

TEST_F(ConsoleTest, CentringRoundsHalvesToTheEvenColumn) {
  struct Case {
    int length;
    int column;
  } cases[] = {{16, 33}, {24, 29}, {23, 30}, {25, 28}, {51, 16}, {18, 32}};
  for (const Case& c : cases) {
    console.printCentred(10, std::string(static_cast<std::size_t>(c.length), 'c'));
    std::string row = console.screen().text(10);
    EXPECT_EQ(row.find('c'), static_cast<std::size_t>(c.column - 1)) << c.length;
    console.clearScreen();
  }
}

TEST_F(ConsoleTest, TextModeClearsOnlyWhenFirstSelected) {
  console.locate(2, 2);
  console.write("kept");
  console.textMode();
  EXPECT_EQ(trimmed(console.screen().text(2)), " kept");
}

TEST_F(ConsoleTest, ClearWindowLeavesTheRestOfTheScreen) {
  console.locate(1, 1);
  console.write("title");
  console.setWindow(6, 20);
  console.locate(8, 1);
  console.write("marks");
  console.setColour(7, 2);
  console.clearWindow();
  EXPECT_EQ(trimmed(console.screen().text(1)), "title");
  EXPECT_EQ(trimmed(console.screen().text(8)), "");
  EXPECT_EQ(console.screen().backgrounds(8), std::string(80, '2'));
  EXPECT_EQ(console.screen().backgrounds(5), std::string(80, '0'));
  EXPECT_EQ(console.screen().cursorRow, 6);
}

TEST_F(ConsoleTest, WhatIsClearedIsShownFirst) {
  console.setWindow(6, 20);
  console.locate(7, 1);
  console.write("Reading TALLYRIX.CTL");
  console.clearWindow();
  ASSERT_FALSE(terminal.flushed.empty());
  EXPECT_EQ(trimmed(terminal.flushed.back().text(7)), "Reading TALLYRIX.CTL");
  EXPECT_EQ(trimmed(console.screen().text(7)), "");
}

TEST_F(ConsoleTest, CarriageReturnGoesBackToColumnOne) {
  console.locate(9, 5);
  console.writeLine("\r");
  console.writeLine("\r");
  EXPECT_EQ(console.screen().cursorRow, 11);
  EXPECT_EQ(console.screen().cursorColumn, 1);
  EXPECT_EQ(trimmed(console.screen().text(9)), "");
}

TEST_F(ConsoleTest, TranscriptTagsColoursOtherThanLightCyan) {
  std::string marks;
  console.setTranscript(&marks);
  console.setColour(11, 0);
  console.write(" o");
  console.setColour(10);
  console.write(" \xfe");
  console.setColour(14, 1);
  console.write("x");
  EXPECT_EQ(marks, " o \xfe(10)x(14/1)");
}

// A mark of its own colour is written in it and leaves the console in
// light cyan on the same background; a plain mark is written in the
// current colours and leaves them. Expected cells by the rule, from a
// start in light grey on blue at column 77, so the third mark starts the
// next row.
TEST_F(ConsoleTest, ShowMarkWritesAMarksOwnColourAndGoesBackToLightCyan) {
  console.setColour(colour::LightGrey, colour::Blue);
  console.locate(10, 77);
  showMark(console, kDot);
  showMark(console, block(colour::Yellow));
  showMark(console, kDot);
  showMark(console, Mark{"ab", 16 + colour::Red});
  const Screen& screen = console.screen();
  const struct {
    int row, column;
    unsigned char ch, fg;
  } cells[] = {
      {10, 77, ' ', colour::LightGrey}, {10, 78, 'o', colour::LightGrey},
      {10, 79, ' ', colour::Yellow},    {10, 80, 0xfe, colour::Yellow},
      {11, 1, ' ', colour::LightCyan},  {11, 2, 'o', colour::LightCyan},
      {11, 3, 'a', colour::Red},        {11, 4, 'b', colour::Red},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(screen.at(c.row, c.column), (Cell{c.ch, c.fg, colour::Blue}))
        << c.row << "," << c.column;
  }
  EXPECT_EQ(screen.cursorRow, 11);
  EXPECT_EQ(screen.cursorColumn, 5);
  EXPECT_EQ(console.foreground(), colour::LightCyan);
  EXPECT_EQ(console.background(), colour::Blue);
}

TEST_F(ConsoleTest, AStripOfMarksKeepsEachMarkWholeAndScrolls) {
  MarkStrip strip;
  strip.add(" o", kCurrentColour);
  strip.add(" \xfe", 13);
  strip.add(" o", kCurrentColour);
  console.setWindow(6, 20);
  console.setColour(11, 0);
  console.locate(20, 78);
  console.write(strip);
  // The first mark fills columns 78 and 79; the second does not fit in the
  // one column left and starts the scrolled-in row.
  EXPECT_EQ(console.screen().text(19).substr(76), "  o ");
  EXPECT_EQ(trimmed(console.screen().text(20)), " \xfe o");
  EXPECT_EQ(console.screen().foregrounds(20).substr(0, 4), "ddbb");
  EXPECT_EQ(console.screen().cursorRow, 20);
  EXPECT_EQ(console.screen().cursorColumn, 5);
  EXPECT_EQ(console.foreground(), 11);
}

TEST_F(ConsoleTest, AStripInAnotherColourWritesItsPlainMarksInThatColour) {
  MarkStrip strip;
  strip.add(" o", kCurrentColour);
  strip.add(" \xfe", 12);
  strip.add(" o", kCurrentColour);
  console.setColour(14, 0);
  console.locate(7, 1);
  console.write(strip);
  EXPECT_EQ(trimmed(console.screen().text(7)), " o \xfe o");
  EXPECT_EQ(console.screen().foregrounds(7).substr(0, 6), "eeccbb");
  EXPECT_EQ(console.foreground(), 11);
}

// The strip is written row by row; mark by mark is the rule it must keep,
// from every column and across scrolls of the window.
TEST(ConsoleStripTest, WritesWhatItsMarksWrittenOneByOneWould) {
  MarkStrip strip;
  for (int i = 0; i < 86; ++i) {
    if (i % 9 == 4) {
      strip.add(" \xfe", i % 16);
    } else {
      strip.add(i % 2 == 0 ? " o" : " \xfe", kCurrentColour);
    }
  }
  for (int background : {0, 1}) {
    for (int column = 1; column <= 80; ++column) {
      RecordingTerminal bulkTerminal, singleTerminal;
      Console bulk{bulkTerminal}, single{singleTerminal};
      for (Console* c : {&bulk, &single}) {
        c->textMode();
        c->setWindow(6, 20);
        c->setColour(11, background);
        c->locate(19, column);
      }
      for (int repeat = 0; repeat < 3; ++repeat) {
        bulk.write(strip);
        for (const MarkStrip::Mark& mark : strip.marks()) {
          if (mark.colour == kCurrentColour) {
            single.write(mark.text);
          } else {
            single.setColour(mark.colour);
            single.write(mark.text);
            single.setColour(11);
          }
        }
      }
      for (int r = 1; r <= kScreenRows; ++r) {
        EXPECT_EQ(bulk.screen().text(r), single.screen().text(r)) << column << " row " << r;
        EXPECT_EQ(bulk.screen().foregrounds(r), single.screen().foregrounds(r))
            << column << " row " << r;
        EXPECT_EQ(bulk.screen().backgrounds(r), single.screen().backgrounds(r))
            << column << " row " << r;
      }
      EXPECT_EQ(bulk.screen().cursorRow, single.screen().cursorRow) << column;
      EXPECT_EQ(bulk.screen().cursorColumn, single.screen().cursorColumn) << column;
      EXPECT_EQ(bulk.foreground(), single.foreground()) << column;
    }
  }
}

// The screen's rules applied mark by mark to a plain copy of the window,
// as a reference for the console's queued marks.
struct ReferenceScreen {
  int top = 6, bottom = 20, row = 20, column = 1;
  // Rows 1 to 25 as cells; only the window and the rows below it change.
  std::vector<std::vector<Cell>> rows = std::vector<std::vector<Cell>>(
      kScreenRows + 1, std::vector<Cell>(kScreenColumns + 1, Cell{' ', 7, 0}));

  void newLine(unsigned char foreground) {
    column = 1;
    if (row == bottom) {
      for (int r = top; r < bottom; ++r) rows[r] = rows[r + 1];
      rows[bottom].assign(kScreenColumns + 1, Cell{' ', foreground, 0});
    } else if (row < kScreenRows) {
      ++row;
    }
  }
  void mark(std::string_view text, unsigned char foreground) {
    if (column >= kScreenColumns) newLine(foreground);
    for (char c : text) rows[row][column++] = Cell{static_cast<unsigned char>(c), foreground, 0};
    if (column > kScreenColumns) newLine(foreground);
  }
};

// Tells the console a redraw is due on every `every`-th question, and
// keeps the screens it was given to draw.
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

MarkStrip mixedStrip() {
  MarkStrip strip;
  for (int i = 0; i < 86; ++i)
    strip.add(i % 11 == 3 ? " \xfe" : " o", i % 11 == 3 ? i % 16 : kCurrentColour);
  return strip;
}

// Thousands of windows' worth of marks, single and in strips, some
// coloured, from rows inside and below the window and from odd and even
// columns: the screen is the same whether it is looked at after every
// mark, now and then, or only at the end, and the same as the rules give
// mark by mark.
TEST(ConsoleQueueTest, QueuedMarksLandWhereTheRulesPutThem) {
  const MarkStrip strip = mixedStrip();
  struct Start {
    int row, column;
  } starts[] = {{20, 1}, {20, 2}, {7, 79}, {23, 1}, {12, 81}};
  for (const Start& start : starts) {
    for (int lookEvery : {1, 37, 5000, 0}) {
      const std::string what = std::to_string(start.row) + "," + std::to_string(start.column) +
                               " looked at every " + std::to_string(lookEvery);
      FrameKeepingTerminal terminal(0);
      Console console{terminal};
      ReferenceScreen reference;
      console.textMode();
      console.setWindow(6, 20);
      console.setColour(11, 0);
      console.locate(start.row, start.column);
      reference.row = start.row;
      reference.column = start.column;
      for (int i = 0; i < 12000; ++i) {
        if (i % 97 == 0) {
          console.write(strip);
          unsigned char foreground = 11;
          for (const MarkStrip::Mark& m : strip.marks()) {
            reference.mark(m.text, m.colour == kCurrentColour
                                       ? foreground
                                       : static_cast<unsigned char>(m.colour));
          }
        } else {
          const char text[] = {static_cast<char>('A' + i % 26),
                               static_cast<char>('a' + i / 26 % 26)};
          const std::string_view mark(text, 2);
          if (i % 7 == 0) {
            console.setColour(i % 16);
            console.writeMark(mark);
            console.setColour(11);
            reference.mark(mark, static_cast<unsigned char>(i % 16));
          } else {
            console.write(mark);
            reference.mark(mark, 11);
          }
        }
        if (lookEvery != 0 && i % lookEvery == 0) console.screen();
      }
      const Screen& screen = console.screen();
      for (int r = 6; r <= kScreenRows; ++r) {
        for (int c = 1; c <= kScreenColumns; ++c) {
          ASSERT_EQ(screen.at(r, c), reference.rows[r][c]) << what << " at " << r << "," << c;
        }
      }
      EXPECT_EQ(screen.cursorRow, reference.row) << what;
      EXPECT_EQ(screen.cursorColumn, reference.column) << what;
      EXPECT_EQ(console.foreground(), 11) << what;
    }
  }
}

// A terminal that wants a redraw only now and then is given, each time,
// the screen as it would stand had every mark been drawn at once.
TEST(ConsoleQueueTest, EachRedrawShowsEveryMarkWrittenSoFar) {
  const MarkStrip strip = mixedStrip();
  FrameKeepingTerminal lazyTerminal(9), drawnTerminal(9);
  Console lazy{lazyTerminal}, drawn{drawnTerminal};
  for (Console* c : {&lazy, &drawn}) {
    c->textMode();
    c->setWindow(6, 20);
    c->setColour(11, 0);
    c->locate(6, 1);
  }
  for (int i = 0; i < 40000; ++i) {
    for (Console* c : {&lazy, &drawn}) {
      if (i % 61 == 0) {
        c->write(strip);
      } else if (i % 5 == 0) {
        c->setColour(12);
        c->write(" \xfe");
        c->setColour(11);
      } else {
        c->write(i % 2 == 0 ? " o" : " #");
      }
    }
    drawn.screen();
  }
  ASSERT_EQ(lazyTerminal.frames.size(), drawnTerminal.frames.size());
  ASSERT_GT(lazyTerminal.frames.size(), 30u);
  for (std::size_t f = 0; f < lazyTerminal.frames.size(); ++f) {
    for (int r = 1; r <= kScreenRows; ++r) {
      ASSERT_EQ(lazyTerminal.frames[f].text(r), drawnTerminal.frames[f].text(r))
          << f << " row " << r;
      ASSERT_EQ(lazyTerminal.frames[f].foregrounds(r), drawnTerminal.frames[f].foregrounds(r)) << f;
    }
    EXPECT_EQ(lazyTerminal.frames[f].cursorColumn, drawnTerminal.frames[f].cursorColumn) << f;
  }
}

// What is about to be cleared is shown first, marks included.
TEST_F(ConsoleTest, QueuedMarksAreShownBeforeTheWindowIsCleared) {
  console.setWindow(6, 20);
  console.locate(6, 1);
  console.write(" o");
  console.setColour(12);
  console.write(" \xfe");
  console.clearWindow();
  ASSERT_FALSE(terminal.flushed.empty());
  EXPECT_EQ(trimmed(terminal.flushed.back().text(6)), " o \xfe");
  EXPECT_EQ(terminal.flushed.back().foregrounds(6).substr(0, 4), "77cc");
}

// A transcript records the marks as written and leaves the screen as it is
// without one.
TEST(ConsoleTranscriptTest, RecordsBesideTheScreen) {
  MarkStrip strip;
  strip.add(" o", kCurrentColour);
  strip.add(" \xfe", 13);
  strip.add(" o", kCurrentColour);
  RecordingTerminal plainTerminal, recordedTerminal;
  Console plain{plainTerminal}, recorded{recordedTerminal};
  std::string transcript;
  recorded.setTranscript(&transcript);
  for (Console* c : {&plain, &recorded}) {
    c->textMode();
    c->setWindow(6, 20);
    c->setColour(14, 0);
    c->locate(20, 75);
    c->write(strip);
    c->setColour(10);
    c->writeMark(" \xe8");
    c->setColour(11);
    c->write(" o");
  }
  EXPECT_EQ(transcript, " o(14) \xfe(13) o \xe8(10) o");
  for (int r = 1; r <= kScreenRows; ++r) {
    EXPECT_EQ(recorded.screen().text(r), plain.screen().text(r)) << r;
    EXPECT_EQ(recorded.screen().foregrounds(r), plain.screen().foregrounds(r)) << r;
  }
  // The strip fills columns 75 to 80 and scrolls the window; the two
  // marks after it start the new last row.
  EXPECT_EQ(plain.screen().text(19).substr(74), " o \xfe o");
  EXPECT_EQ(plain.screen().foregrounds(19).substr(74), "eeddbb");
  EXPECT_EQ(trimmed(plain.screen().text(20)), " \xe8 o");
  EXPECT_EQ(plain.screen().foregrounds(20).substr(0, 4), "aabb");
}

// Passing over marks and writing enough after them to scroll the window
// whole leaves what writing every mark would: the same cells on the whole
// screen, cursor and colours. The marks passed over are written in light
// green on blue, or, for those said to set light cyan, begin with one of
// their own colour; the marks after are in the current colour, so they
// show which it is.
TEST(ConsolePassOverTest, LeavesWhatWritingTheMarksWould) {
  struct Case {
    int top, bottom, row, column;
    std::uint64_t marks;
    bool setsLightCyan;
  } cases[] = {
      // Mid-window, from odd, even and the last columns, up to a row's end.
      {6, 20, 12, 1, 0, false},
      {6, 20, 12, 1, 1, false},
      {6, 20, 12, 1, 1, true},
      {6, 20, 12, 2, 39, false},
      {6, 20, 12, 3, 40, true},
      {6, 20, 12, 80, 41, false},
      {6, 20, 12, 81, 0, false},
      // On the last row, where a row's end scrolls.
      {6, 20, 20, 1, 39, true},
      {6, 20, 20, 1, 40, false},
      {6, 20, 20, 1, 41, false},
      {6, 20, 20, 2, 40, false},
      {6, 20, 20, 79, 1, false},
      {6, 20, 20, 78, 1, true},
      {6, 20, 20, 80, 1, false},
      {6, 20, 20, 80, 40, true},
      {6, 20, 20, 81, 41, false},
      // Windows' worth, and a large log's worth.
      {6, 20, 12, 33, 3 * 15 * 40 + 7, false},
      {6, 20, 20, 50, 3 * 15 * 40 + 21, true},
      {6, 20, 7, 1, 100000000, true},
      {6, 20, 20, 80, 100000000, false},
      {1, 25, 1, 1, 25 * 40 + 39, false},
      // A window of one row.
      {12, 12, 12, 1, 0, false},
      {12, 12, 12, 1, 40, true},
      {12, 12, 12, 2, 39, false},
      {12, 12, 12, 80, 41, true},
      {12, 12, 12, 5, 1, false},
      {12, 12, 12, 44, 3 * 40 + 1, true},
  };
  // A hundred million marks are written in strips of plain dots, which
  // write what as many dots one by one would.
  MarkStrip dots;
  for (int i = 0; i < 10000; ++i) dots.add(kDot.text, kDot.colour);
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.top) + "-" + std::to_string(c.bottom) + " at " +
                             std::to_string(c.row) + "," + std::to_string(c.column) + ", " +
                             std::to_string(c.marks) + (c.setsLightCyan ? " cyan" : "");
    FrameKeepingTerminal passedTerminal(0), writtenTerminal(0);
    Console passed{passedTerminal}, written{writtenTerminal};
    for (Console* console : {&passed, &written}) {
      console->textMode();
      console->setColour(colour::Yellow, colour::Black);
      console->locate(1, 1);
      console->write("above");
      console->locate(25, 70);
      console->write("below");
      console->setWindow(c.top, c.bottom);
      console->setColour(colour::LightGreen, colour::Blue);
      console->locate(c.row, c.column);
    }
    ASSERT_TRUE(passed.passOver(c.marks, c.setsLightCyan)) << what;
    for (std::uint64_t i = 0; i < c.marks;) {
      if (c.marks - i >= dots.marks().size() && i != 0) {
        written.write(dots);
        i += dots.marks().size();
      } else {
        showMark(written, c.setsLightCyan && i == 0 ? block(colour::LightRed) : kDot);
        ++i;
      }
    }
    EXPECT_EQ(passed.screen().cursorRow, written.screen().cursorRow) << what;
    EXPECT_EQ(passed.screen().cursorColumn, written.screen().cursorColumn) << what;
    EXPECT_EQ(passed.foreground(), written.foreground()) << what;
    const int rows = c.bottom - c.top + 1;
    for (int i = 0; i < 40 * (2 * rows + 1) + 13; ++i) {
      const char text[] = {static_cast<char>('A' + i % 26), static_cast<char>('a' + i / 26 % 26)};
      for (Console* console : {&passed, &written}) showMark(*console, Mark{{text, 2}});
    }
    const Screen& p = passed.screen();
    const Screen& w = written.screen();
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int col = 1; col <= kScreenColumns; ++col) {
        ASSERT_EQ(p.at(r, col), w.at(r, col)) << what << " at " << r << "," << col;
      }
    }
    EXPECT_EQ(p.cursorRow, w.cursorRow) << what;
    EXPECT_EQ(p.cursorColumn, w.cursorColumn) << what;
    EXPECT_EQ(passed.foreground(), written.foreground()) << what;
    EXPECT_EQ(passed.background(), written.background()) << what;
  }
}

// Rows that marks passed over scroll up but do not write on stand where
// the marks written would have moved them; nothing outside the window
// moves.
TEST(ConsolePassOverTest, ScrollsTheRestOfTheWindowAsTheMarksWould) {
  RecordingTerminal passedTerminal, writtenTerminal;
  Console passed{passedTerminal}, written{writtenTerminal};
  for (Console* console : {&passed, &written}) {
    console->textMode();
    console->locate(25, 1);
    console->write("below");
    console->setWindow(6, 20);
    for (int r = 6; r <= 20; ++r) {
      console->locate(r, 1);
      console->write("line " + std::to_string(r));
    }
  }
  // After "line 20" the cursor is in column 8: 36 marks take the row up
  // to column 79, the next starts a new row and 40 fill it, so the window
  // scrolls twice and the cursor stands at the start of its last row.
  ASSERT_TRUE(passed.passOver(76, false));
  for (int i = 0; i < 76; ++i) showMark(written, kDot);
  const Screen& p = passed.screen();
  const Screen& w = written.screen();
  EXPECT_EQ(trimmed(p.text(6)), "line 8");
  EXPECT_EQ(trimmed(p.text(17)), "line 19");
  EXPECT_EQ(trimmed(p.text(25)), "below");
  for (int r : {1, 5, 6, 12, 17, 20, 21, 25}) {
    EXPECT_EQ(p.text(r), w.text(r)) << r;
    EXPECT_EQ(p.foregrounds(r), w.foregrounds(r)) << r;
  }
  EXPECT_EQ(p.cursorRow, 20);
  EXPECT_EQ(p.cursorColumn, 1);
  EXPECT_EQ(w.cursorRow, 20);
  EXPECT_EQ(w.cursorColumn, 1);
}

// Where the cursor is outside the window, or a transcript must record every
// mark, passing over them is refused and nothing changes.
TEST(ConsolePassOverTest, RefusesWhatItCannotPassOverExactly) {
  struct Case {
    int row;
    bool transcript;
  } cases[] = {{5, false}, {21, false}, {25, false}, {12, true}};
  for (const Case& c : cases) {
    RecordingTerminal terminal;
    Console console{terminal};
    std::string transcript;
    console.textMode();
    console.setWindow(6, 20);
    console.setColour(colour::LightGreen, colour::Blue);
    console.locate(c.row, 7);
    if (c.transcript) console.setTranscript(&transcript);
    showMark(console, kDot);
    const Screen before = console.screen();
    EXPECT_FALSE(console.passOver(5000, true)) << c.row;
    const Screen& after = console.screen();
    for (int r = 1; r <= kScreenRows; ++r) {
      EXPECT_EQ(after.text(r), before.text(r)) << c.row << " row " << r;
      EXPECT_EQ(after.foregrounds(r), before.foregrounds(r)) << c.row << " row " << r;
      EXPECT_EQ(after.backgrounds(r), before.backgrounds(r)) << c.row << " row " << r;
    }
    EXPECT_EQ(after.cursorRow, before.cursorRow) << c.row;
    EXPECT_EQ(after.cursorColumn, before.cursorColumn) << c.row;
    EXPECT_EQ(console.foreground(), colour::LightGreen) << c.row;
    EXPECT_EQ(transcript, c.transcript ? " o(10/1)" : "") << c.row;
  }
}

// The marks passed over count towards the terminal's redraws as written
// ones do.
TEST(ConsolePassOverTest, CountsTheMarksTowardsARedraw) {
  FrameKeepingTerminal terminal(1);
  Console console{terminal};
  console.textMode();
  console.setWindow(6, 20);
  console.locate(20, 1);
  ASSERT_TRUE(console.passOver(255, false));
  EXPECT_TRUE(terminal.frames.empty());
  showMark(console, kDot);
  EXPECT_EQ(terminal.frames.size(), 1u);
  ASSERT_TRUE(console.passOver(1000, false));
  EXPECT_EQ(terminal.frames.size(), 2u);
}

TEST_F(ConsoleTest, BellAndPauseReachTheTerminal) {
  console.beep();
  console.pause(5);
  console.finish();
  EXPECT_EQ(terminal.beeps, 1);
  ASSERT_EQ(terminal.pauses.size(), 1u);
  EXPECT_EQ(terminal.pauses[0], 5);
  EXPECT_EQ(terminal.finishes, 1);
}

}  // namespace
}  // namespace tallyrix
