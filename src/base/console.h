#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/mark.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace tallyrix {

// The colours of the 16-colour text palette that the program names.
namespace colour {
inline constexpr int Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
                     LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11,
                     LightRed = 12, LightMagenta = 13, Yellow = 14, BrightWhite = 15;
}

// A fixed run of two-character progress marks, as a scanner shows them one
// after the other: a mark with a colour is written in it and followed by a
// return to light cyan; a mark with kCurrentColour is written in the current
// colour. Prepared once, it is written by Console::write(const MarkStrip&).
class MarkStrip {
 public:
  using Mark = tallyrix::Mark;

  MarkStrip();

  // `text` must be two bytes, neither of them a CR.
  void add(std::string_view text, int colour);

  // Where the strip's marks leave a cursor that starts at `column` (1 to
  // 80) when they are written: how many times they end a row, and the
  // column after the last.
  struct CursorMove {
    std::uint8_t column;
    std::uint8_t rowEnds;
  };
  CursorMove cursorAfter(int column) const { return after_[column]; }

  std::span<const Mark> marks() const { return marks_; }
  // The marks' cells as they stand on the screen when they are written in
  // light cyan on black.
  std::span<const Cell> cells() const { return cells_; }
  // Some mark has a colour of its own, so the strip leaves the current
  // colour light cyan.
  bool setsLightCyan() const { return setsLightCyan_; }

 private:
  std::vector<Mark> marks_;
  std::vector<Cell> cells_;
  bool setsLightCyan_ = false;
  std::array<CursorMove, kScreenColumns + 1> after_;
};

// The program's text screen: an 80x25 model updated by these operations and
// handed to a Terminal to show. Rows and columns count from 1.
//
// Progress marks come by the hundred million and almost none is ever seen:
// a terminal shows the screen some 30 times a second, and without one only
// the final screen is printed. So a mark is only queued, with its colours,
// while the cursor it leaves is worked out at once; the queued marks are
// drawn into the model when someone looks at it (a redraw that is due, a
// flush, a pause, the end, screen()) or before any other operation. Once the
// queued marks have scrolled the whole window, the ones before cannot show
// any more and are dropped undrawn.
class Console {
 public:
  explicit Console(Terminal& terminal);

  // Selects the colour text mode; the first call clears the screen, later
  // calls change nothing.
  void textMode();
  // Inline: a coloured mark sets the colour and sets it back, by the
  // million.
  void setColour(int foreground) {
    foreground_ = foreground & 15;
    colours_ = queued(0, 0, foreground_, background_);
  }
  void setColour(int foreground, int background);
  void clearScreen();
  void setWindow(int top, int bottom);
  void resetWindow();
  void clearWindow();
  void locate(int row, int column);
  // Writes at the cursor without a line end. Text that does not fit in the
  // rest of a row that already holds something starts on the next row;
  // writing below the window's last row scrolls the window. A CR moves the
  // cursor to column 1.
  void write(std::string_view text) {
    if (text.size() == 2 && text[0] != '\r' && text[1] != '\r') {
      writeMark(text);
    } else {
      writeText(text);
    }
  }
  // Writes a progress mark, as write() would: `mark` is two bytes, neither
  // of them a CR, which spares a scanner's marks from tables the checks
  // that write() makes.
  void writeMark(std::string_view mark) {
    if (transcript_ != nullptr) record(mark);
    queueMark(colours_, mark[0], mark[1]);
  }
  // Writes the mark as Mark describes it: as writeMark() would with
  // kCurrentColour, or else as setColour(mark.colour), writeMark(),
  // setColour(light cyan) would. Which of the two a scanner's mark is
  // varies from line to line, so the colours are chosen without a branch.
  void showMark(const Mark& mark) {
    if (transcript_ != nullptr) [[unlikely]] {
      showMarkRecorded(mark);
      return;
    }
    // All ones for a mark of its own colour, which then replaces the
    // current foreground in the word it is queued with and light cyan
    // replaces it afterwards; masks rather than branches, as compilers
    // will branch on a choice of two words.
    const QueuedMark own = QueuedMark{0} - QueuedMark{mark.colour != kCurrentColour};
    const QueuedMark kept = colours_ & ~(own & kForegroundBits);
    const QueuedMark written = kept | (queued(0, 0, mark.colour, 0) & own);
    colours_ = kept | (queued(0, 0, colour::LightCyan, 0) & own);
    foreground_ = static_cast<int>(colours_ >> 16 & 15);
    queueMark(written, mark.text[0], mark.text[1]);
  }
  // Writes the strip's marks as that many calls of write() and setColour()
  // would, with the same screen, cursor and colours afterwards. The strip
  // is drawn later, so it must outlive the console's next drawing (any call
  // but write, writeMark, setColour and the colour and window getters).
  void write(const MarkStrip& strip);
  // Moves the cursor and scrolls the window as `marks` two-byte marks
  // written now would, without drawing them, and leaves the colour light
  // cyan when `setsLightCyan`: for marks that marks written right after
  // will scroll out of the window (a MarkTape's dropped ones). Returns false
  // and changes nothing when that cannot be so exactly: the cursor stands
  // outside the window, or a transcript is kept.
  bool passOver(std::uint64_t marks, bool setsLightCyan);
  // Whether passOver would.
  bool canPassOver() const {
    const bool queuedAny = tail_ != head_;
    const int row = queuedAny ? row_ : screen_.cursorRow;
    const int column = queuedAny ? column_ : screen_.cursorColumn;
    return transcript_ == nullptr && row >= windowTop_ && row <= windowBottom_ && column >= 1;
  }
  void writeLine(std::string_view text);
  void drawFrame(int top, int left, int bottom, int right);
  void printCentred(int row, std::string_view text);
  void beep();
  void pause(double seconds);
  // Shows the screen as it is now. The driver calls it as each log's scan
  // begins, so the announcements are seen even when the scan is too quick
  // for the regular refresh.
  void show() {
    drawQueued();
    terminal_.flush(screen_);
  }
  // The run is over: shows the final screen.
  void finish();

  // The screen with every mark written so far; not const, as it draws the
  // queued marks first.
  const Screen& screen() {
    drawQueued();
    return screen_;
  }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int windowTop() const { return windowTop_; }
  int windowBottom() const { return windowBottom_; }

  // Tests: every written text is appended here, followed by "(fg)" when it
  // was written in another colour than light cyan on black, or "(fg/bg)"
  // when the background is not black. Marks are recorded as they are
  // queued and take the same path as without a transcript.
  void setTranscript(std::string* transcript) { transcript_ = transcript; }

 private:
  // A mark or a strip waiting to be drawn, with the colours current when
  // it was written, as one word: the mark's two bytes, the foreground and
  // the background, or for a strip kStripFlag with the colours (the strip
  // itself is in strips_ at the same place).
  using QueuedMark = std::uint32_t;
  static constexpr QueuedMark kStripFlag = QueuedMark{1} << 31;
  static constexpr QueuedMark kForegroundBits = QueuedMark{15} << 16;
  static constexpr QueuedMark queued(unsigned char first, unsigned char second, int foreground,
                                     int background) {
    return QueuedMark{first} | QueuedMark{second} << 8 |
           static_cast<QueuedMark>(foreground & 15) << 16 |
           static_cast<QueuedMark>(background & 7) << 24;
  }
  // A point in the queue from which drawing alone gives the final window:
  // the cursor stood on the window's last row, at `column`, before the mark
  // numbered `index`, and the window had scrolled `scrolls` times.
  struct Restart {
    std::uint64_t index;
    int column;
    std::uint64_t scrolls;
  };

  // Room for the marks of many windows' worth of rows, so that dropping
  // the marks already scrolled away is rare. A power of two, as the queue
  // is a ring.
  static constexpr std::size_t kQueueCapacity = 4096;
  static_assert((kQueueCapacity & (kQueueCapacity - 1)) == 0);
  // Marks arrive by the million; the terminal is asked whether it wants a
  // redraw in batches so that the scan does not pay for a clock reading
  // per mark.
  static constexpr unsigned kWritesPerUpdate = 256;

  void queueMark(QueuedMark colours, char first, char second) {
    const std::size_t slot = makeSlot();
    queue_[slot] = colours | QueuedMark{static_cast<unsigned char>(first)} |
                   QueuedMark{static_cast<unsigned char>(second)} << 8;
    // A two-byte mark fits unless the cursor stands in the last column, and
    // ends its row when it fills the last: before column 79 it does
    // neither.
    if (column_ < kScreenColumns - 1) [[likely]] {
      column_ += 2;
    } else {
      if (column_ >= kScreenColumns) moveToNextRow();
      column_ += 2;
      if (column_ > kScreenColumns) moveToNextRow();
    }
    countWrites(1);
  }
  void showMarkRecorded(const Mark& mark);
  // Where the cursor goes at the end of a row when only marks are written;
  // counts the scrolls, and asks for a restart point at the next mark once
  // a whole window has scrolled since the last.
  void moveToNextRow() {
    column_ = 1;
    if (row_ == windowBottom_) {
      if (++queueScrolls_ >= nextRestartAt_) checkAt_ = tail_;
    } else if (row_ < kScreenRows) {
      ++row_;
    }
  }
  // The place in the queue of the next mark. The queue is full, empty or
  // owes a restart point only when tail_ reaches checkAt_, so the common
  // case is one compare.
  std::size_t makeSlot() {
    if (tail_ == checkAt_) attendToQueue();
    return static_cast<std::size_t>(tail_++ & (kQueueCapacity - 1));
  }
  void attendToQueue();
  void addRestart();
  void makeRoom();
  // Draws the queued marks into the model.
  void drawQueued() {
    if (tail_ != head_) drawQueuedMarks();
  }
  void drawQueuedMarks();

  void countWrites(unsigned writes) {
    writesSinceUpdate_ += writes;
    if (writesSinceUpdate_ >= kWritesPerUpdate) {
      writesSinceUpdate_ = 0;
      if (terminal_.redrawDue()) {
        drawQueued();
        terminal_.update(screen_);
      }
    }
  }

  // The drawing of the model itself, at the model's cursor.
  void newLine() { newLine(foreground_); }
  // A row scrolled in is blank in `blankForeground` on the current background.
  void newLine(int blankForeground);
  // As newLine, for a caller that writes the whole new row at once.
  void newLineToOverwrite();
  void writeText(std::string_view text);
  void drawPair(char first, char second);
  void drawStrip(const MarkStrip& strip);
  void record(std::string_view text);

  Terminal& terminal_;
  Screen screen_;
  int foreground_ = colour::LightGrey;
  int background_ = colour::Black;
  // The current colours as a queued mark holds them.
  std::uint32_t colours_ = queued(0, 0, colour::LightGrey, colour::Black);
  int windowTop_ = 1;
  int windowBottom_ = kScreenRows;
  bool inTextMode_ = false;
  unsigned writesSinceUpdate_ = 0;
  std::string* transcript_ = nullptr;

  // The marks written but not drawn. The model's cursor is where the first
  // of them starts; row_ and column_ are the cursor after the last.
  // Marks are numbered as they are written; those from head_ to tail_ are
  // waiting.
  std::array<QueuedMark, kQueueCapacity> queue_;
  std::array<const MarkStrip*, kQueueCapacity> strips_;
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
  std::uint64_t checkAt_ = 0;
  int row_ = 1;
  int column_ = 1;
  std::uint64_t queueScrolls_ = 0;
  std::uint64_t nextRestartAt_ = 0;
  // The last two restart points, the later one in `restarts_[1]`; each is
  // a whole window's scrolls after the one before.
  std::array<Restart, 2> restarts_{};
  std::size_t restartsKept_ = 0;
};

// Writes one progress mark as Mark describes it.
inline void showMark(Console& console, const Mark& mark) { console.showMark(mark); }

}  // namespace tallyrix
