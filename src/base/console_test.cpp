/*
 * Drives a Console against a recording terminal and checks the cells, colours, cursor and
 * transcript it leaves. The wrapping and scrolling tests put the cursor near an edge, write a
 * little and read the screen model back. Reading goes through screen(), which first plays the
 * marks waiting on the tape, so marks written through tape() are in the cells by then. Rows and
 * columns count from 1, but the strings from text(), foregrounds() and backgrounds() are indexed
 * from 0: column 27 is index 26. Colours come back as one hex digit per cell, so 14 reads as "e".
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fakes.h"

namespace tallyrix {
namespace {

using testing::RecordingTerminal;

// For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
// erased and the result is "".
std::string trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

class ConsoleTest : public ::testing::Test {
 protected:
  // Starts from a blank screen with the cursor at row 1, column 1. The clearScreen call also
  // flushes the terminal once, before the test body runs.
  ConsoleTest() {
    console.textMode();
    console.clearScreen();
  }
  // Declared before the console, which keeps a reference to it: the terminal is built first and
  // destroyed last.
  RecordingTerminal terminal;
  Console console{terminal};
};

TEST_F(ConsoleTest, AMarkThatDoesNotFitTheRestOfTheRowStartsOnTheNext) {
  console.locate(7, 80);
  // One column is left (81 - 80) for two characters, so write moves to row 8 before it puts down
  // the first.
  console.write(" o");
  EXPECT_EQ(trimmed(console.screen().text(7)), "");
  EXPECT_EQ(trimmed(console.screen().text(8)), " o");
  EXPECT_EQ(console.screen().cursorRow, 8);
  EXPECT_EQ(console.screen().cursorColumn, 3);
}

TEST_F(ConsoleTest, AMarkThatFitsExactlyStaysAndTheCursorMovesOn) {
  console.locate(7, 79);
  // Two columns are left and both are used. The cursor then passes column 80 and moves on at once,
  // without waiting for the next write.
  console.write(" o");
  EXPECT_EQ(console.screen().text(7).substr(78), " o");
  EXPECT_EQ(console.screen().cursorRow, 8);
  EXPECT_EQ(console.screen().cursorColumn, 1);
}

TEST_F(ConsoleTest, TextLongerThanARowWrapsFromColumnOne) {
  console.locate(3, 1);
  // At column 1 there is no early line end, however long the text: 80 characters fill row 3 and
  // the other 5 wrap.
  console.write(std::string(85, 'x'));
  EXPECT_EQ(console.screen().text(3), std::string(80, 'x'));
  EXPECT_EQ(trimmed(console.screen().text(4)), "xxxxx");
  console.locate(5, 10);
  // From column 10 only 71 columns are left, so the text leaves row 5 untouched and begins on row
  // 6.
  console.write(std::string(85, 'y'));
  EXPECT_EQ(trimmed(console.screen().text(5)), "");
  EXPECT_EQ(console.screen().text(6), std::string(80, 'y'));
}

TEST_F(ConsoleTest, OnlyTheWindowScrolls) {
  console.locate(1, 1);
  console.write("title");
  console.locate(21, 1);
  console.write("below");
  // Set after "below" is written, so that row 21 lies outside the window by the time scrolling
  // begins.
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
  // The 40th mark ends row 20 and scrolls it up to row 19; the 41st begins the new last row.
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
  // The whole scrolled-in row is checked, not just the cell where text stood.
  EXPECT_EQ(console.screen().backgrounds(20), std::string(80, '1'));
}

TEST_F(ConsoleTest, FrameOfTheStartUpTitle) {
  console.setColour(14, 1);
  console.drawFrame(1, 27, 5, 54);
  const Screen& s = console.screen();
  // Columns 27 to 54 are 28 wide: two corners and 26 cells between them.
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
    // The column is 41 less half the length. Length 23 gives 29.5 and goes up to 30, while 25
    // gives 28.5 and goes down to 28; even lengths need no rounding.
    int length;
    int column;
  } cases[] = {{16, 33}, {24, 29}, {23, 30}, {25, 28}, {51, 16}, {18, 32}};
  for (const Case& c : cases) {
    console.printCentred(10, std::string(static_cast<std::size_t>(c.length), 'c'));
    std::string row = console.screen().text(10);
    EXPECT_EQ(row.find('c'), static_cast<std::size_t>(c.column - 1)) << c.length;
    // Without this the next search could find the previous text: 24 characters start at column 29,
    // left of the 23 that follow at column 30.
    console.clearScreen();
  }
}

TEST_F(ConsoleTest, TextModeClearsOnlyWhenFirstSelected) {
  console.locate(2, 2);
  console.write("kept");
  // The mode is already selected by the fixture, so this call returns before it fills any row.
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
  // Row 5 lies just above the window and keeps the background it had.
  EXPECT_EQ(console.screen().backgrounds(5), std::string(80, '0'));
  EXPECT_EQ(console.screen().cursorRow, 6);
}

TEST_F(ConsoleTest, WhatIsClearedIsShownFirst) {
  console.setWindow(6, 20);
  console.locate(7, 1);
  console.write("Reading TALLYRIX.CTL");
  console.clearWindow();
  // An assertion that stops the test, since back() on an empty vector is undefined.
  ASSERT_FALSE(terminal.flushed.empty());
  // The last flush is the one clearWindow makes before it blanks the rows; the fixture's own came
  // earlier.
  EXPECT_EQ(trimmed(terminal.flushed.back().text(7)), "Reading TALLYRIX.CTL");
  EXPECT_EQ(trimmed(console.screen().text(7)), "");
}

TEST_F(ConsoleTest, CarriageReturnGoesBackToColumnOne) {
  console.locate(9, 5);
  // The CR takes no cell: it sets the column to 1, and the line end then goes down one row. Two
  // such lines lead from row 9 to row 11.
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
  // Changes the foreground alone. The background stays black, so the tag is "(10)" without a
  // second number.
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
  MarkTape& tape = console.tape();
  tape.showMark(kDot);
  tape.showMark(block(colour::Yellow));
  tape.showMark(kDot);
  // The expected cells hold plain red: the 16 added to the colour has no effect on what is drawn.
  tape.showMark(Mark{"ab", 16 + colour::Red});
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
  // Three columns are left, which is room for one whole mark and a spare column.
  console.locate(20, 78);
  console.tape().write(strip);
  // The first mark fills columns 78 and 79; the second does not fit in the
  // one column left and starts the scrolled-in row.
  EXPECT_EQ(console.screen().text(19).substr(76), "  o ");
  EXPECT_EQ(trimmed(console.screen().text(20)), " \xfe o");
  // The marks of colour 13 and 11 side by side: the last one is plain and takes the marks' colour
  // that the coloured one left.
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
  console.tape().write(strip);
  EXPECT_EQ(trimmed(console.screen().text(7)), " o \xfe o");
  // The first plain mark is drawn in 14, but the coloured mark leaves 11 behind, so the second
  // plain mark is not in 14 again.
  EXPECT_EQ(console.screen().foregrounds(7).substr(0, 6), "eeccbb");
  EXPECT_EQ(console.foreground(), 11);
}

// What is about to be cleared is shown first, marks included.
TEST_F(ConsoleTest, MarksOnTheTapeAreShownBeforeTheWindowIsCleared) {
  console.setWindow(6, 20);
  console.locate(6, 1);
  console.tape().showMark(kDot);
  console.tape().showMark(block(colour::LightRed));
  console.clearWindow();
  ASSERT_FALSE(terminal.flushed.empty());
  EXPECT_EQ(trimmed(terminal.flushed.back().text(6)), " o \xfe");
  // The plain mark keeps the 7 in force when it was written, and the second has its own 12.
  EXPECT_EQ(terminal.flushed.back().foregrounds(6).substr(0, 4), "77cc");
}

// A transcript records the marks as the tape takes them and leaves the
// screen as it is without one.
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
    c->tape().write(strip);
    c->tape().showMark(Mark{" \xe8", colour::LightGreen});
    c->tape().showMark(kDot);
  }
  // Compared before screen() is called on either console, so the marks must have been recorded
  // without that call. The plain mark after each coloured one has no tag, as it is in the marks'
  // colour on black.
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
