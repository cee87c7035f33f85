/*
 * Checks that error lines pass straight through, are held while a screen is drawn, and come out
 * once and in order when it ends. The first tests use the classes alone with a string as the
 * target. The TtyTerminal tests run on a pseudo-terminal and compare the exact bytes it received,
 * for a normal end, for a requested interrupt and for a process killed by its second signal.
 */
#include "platform/error_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/interrupt.h"
#include "platform/screen.h"
#include "platform/screen_text.h"
#include "platform/tty_terminal.h"
#include "support/pseudo_terminal.h"

namespace tallyrix {
namespace {

using testing::Env;
using testing::readingScreen;
using testing::TerminalOnStandardOutput;

// Standard error as a test sees it.
class StringErrorOutput : public ErrorOutput {
 public:
  // Collects everything passed on, so a test can tell text that reached the target from text still
  // held.
  void write(std::string_view text) override { written += text; }
  std::string written;
};

TEST(HeldErrorOutput, PassesLinesOnUntilHeldThenKeepsThemInOrder) {
  StringErrorOutput target;
  HeldErrorOutput held(target);
  held.write("tallyrix: before\n");
  EXPECT_EQ(target.written, "tallyrix: before\n");
  held.hold();
  held.write("tallyrix: one\n");
  held.write("tallyrix: ");
  held.write("two\n");
  EXPECT_EQ(target.written, "tallyrix: before\n");
  EXPECT_EQ(held.takeHeld(), "tallyrix: one\ntallyrix: two\n");
  EXPECT_FALSE(held.holding());
  held.write("tallyrix: after\n");
  EXPECT_EQ(target.written, "tallyrix: before\ntallyrix: after\n");
  // Taking without a hold in progress is allowed and gives nothing, since the earlier text was
  // handed over once already.
  EXPECT_EQ(held.takeHeld(), "");
}

TEST(HeldErrorOutput, ASignalHandlerSeesTheFirstBytesHeld) {
  StringErrorOutput target;
  HeldErrorOutput held(target);
  // Starts at 1 to show that the call sets the size to 0 and does not merely leave it alone.
  std::size_t size = 1;
  EXPECT_EQ(held.heldForSignal(size), nullptr);
  EXPECT_EQ(size, 0u);
  held.hold();
  // Leaves 3 bytes of room, so the next write is split after "bcd" and "h\n" goes wholly to the
  // overflow. The handler sees only the part in the buffer, while takeHeld joins both parts.
  const std::string many(HeldErrorOutput::kSignalRoom - 3, 'a');
  held.write(many);
  held.write("bcdefg\n");
  held.write("h\n");
  const char* bytes = held.heldForSignal(size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, size), many + "bcd");
  EXPECT_EQ(held.takeHeld(), many + "bcdefg\nh\n");
  EXPECT_EQ(held.heldForSignal(size), nullptr);
  EXPECT_EQ(target.written, "");
}

TEST(ErrorStream, PassesWhatIsStreamedOn) {
  StringErrorOutput target;
  ErrorStream stream(target);
  stream << "tallyrix: error " << 53 << ' ' << std::string("(file missing)") << '\n';
  // Nothing is buffered, so the flush adds no text; it must not put the stream in a failed state
  // either.
  stream.flush();
  EXPECT_EQ(target.written, "tallyrix: error 53 (file missing)\n");
  EXPECT_TRUE(stream.good());
}

// Equal device numbers do not count when either side is not a terminal, nor do two empty
// identities match.
TEST(SameTerminal, OnlyOneTerminalDeviceSeenTwice) {
  struct Case {
    TerminalIdentity a, b;
    bool same;
  } cases[] = {
      {{true, 0x8803}, {true, 0x8803}, true},   {{true, 0x8803}, {true, 0x8804}, false},
      {{false, 0}, {false, 0}, false},          {{true, 0x8803}, {false, 0x8803}, false},
      {{false, 0x8803}, {true, 0x8803}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameTerminal(c.a, c.b), c.same) << c.a.device << " " << c.b.device;
  }
}

// Hides the cursor, moves it to the top left and clears the screen.
constexpr char kFirstDrawing[] = "\x1b[?25l\x1b[H\x1b[2J";
constexpr char kWarning[] =
    "tallyrix: warning: RA.LOG (/srv/RA.LOG): 0x1A at byte 5: the 2 bytes "
    "after it are not read\n";

// The lines held while the screen is drawn come after its last drawing,
// from column 1 of the row below it; the cursor is not put back inside the
// screen. Without a held line the end is as it always was.
TEST(TtyTerminalErrorLines, HeldWhileTheScreenIsDrawnAndWrittenBelowIt) {
  // TERM and NO_COLOR are fixed because the bytes compared below depend on them.
  Env term("TERM", "xterm");
  Env noColour("NO_COLOR", "1");
  const Screen screen = readingScreen();
  struct Case {
    std::string written;
    std::string end;
  } cases[] = {
      {kWarning, std::string("\x1b[?25h\x1b[25;1H\r\n") + kWarning},
      {"", "\x1b[?25h\x1b[19;1H"},
  };
  for (const Case& c : cases) {
    StringErrorOutput target;
    HeldErrorOutput held(target);
    ErrorStream errors(held);
    // The results outlive the block and are checked after it, because gtest reports failures on
    // standard output, which the pseudo-terminal occupies until then.
    std::string during, after;
    bool holding = false;
    {
      TerminalOnStandardOutput pty(25, 80, true);
      ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
      TtyTerminal terminal;
      terminal.holdErrorLines(held);
      holding = held.holding();
      terminal.update(screen);
      errors << c.written << std::flush;
      // Read before finish(), so the drawing and the ending can be compared separately; it must
      // not contain the warning yet.
      during = pty.output();
      terminal.finish(screen);
      after = pty.output();
      errors << "tallyrix: later\n" << std::flush;
    }
    EXPECT_TRUE(holding);
    EXPECT_EQ(during, kFirstDrawing + renderAnsi(screen, nullptr, false)) << c.written;
    EXPECT_EQ(after, c.end) << c.written;
    // The held warning went out with the screen's ending, so the target must get only what was
    // written after it.
    EXPECT_EQ(target.written, "tallyrix: later\n") << c.written;
  }
}

TEST(TtyTerminalErrorLines, StandardErrorOnAnotherFileIsNotHeld) {
  Env term("TERM", "xterm");
  StringErrorOutput target;
  HeldErrorOutput held(target);
  bool holding = true;
  {
    // The last argument is what differs from the tests above: standard error is not on this
    // terminal, so its lines cannot disturb the drawing and need no holding.
    TerminalOnStandardOutput pty(25, 80, false);
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    TtyTerminal terminal;
    terminal.holdErrorLines(held);
    holding = held.holding();
  }
  EXPECT_FALSE(holding);
}

// A run stopped by a signal finishes the screen with one write that cannot
// wait; the held lines are part of it.
TEST(TtyTerminalErrorLines, ARunStoppedByASignalStillWritesThem) {
  Env term("TERM", "xterm");
  Env noColour("NO_COLOR", "1");
  const Screen screen = readingScreen();
  StringErrorOutput target;
  HeldErrorOutput held(target);
  std::string after;
  {
    TerminalOnStandardOutput pty(25, 80, true);
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    TtyTerminal terminal;
    terminal.holdErrorLines(held);
    terminal.update(screen);
    held.write(kWarning);
    // Takes the drawing out of the way, so that the next read returns only what finish() wrote.
    pty.output();
    requestInterrupt(SIGTERM);
    terminal.finish(screen);
    // The request is shared by the whole process and would otherwise still be pending in later
    // tests.
    clearInterrupt();
    after = pty.output();
  }
  EXPECT_EQ(after, std::string("\x1b[?25h\x1b[25;1H\r\n") + kWarning);
  EXPECT_EQ(target.written, "");
}

// The second signal ends the process at once, from inside its handler,
// which puts the terminal right and writes the held lines after it.
TEST(TtyTerminalErrorLines, ASecondSignalWritesThemBeforeTheProcessEnds) {
  Env term("TERM", "xterm");
  Env noColour("NO_COLOR", "1");
  const Screen screen = readingScreen();
  std::string out;
  int waitStatus = 0;
  {
    TerminalOnStandardOutput pty(25, 80, true);
    ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
    // The signal really kills the process, so it has to happen in a child; the parent reads what
    // that child left on the terminal.
    const pid_t child = ::fork();
    if (child == 0) {
      // Set before the handler is installed, so the child does not start with a disposition
      // inherited from the test runner.
      std::signal(SIGTERM, SIG_DFL);
      installInterruptHandling();
      StringErrorOutput target;
      HeldErrorOutput held(target);
      TtyTerminal terminal;
      terminal.holdErrorLines(held);
      terminal.update(screen);
      held.write(kWarning);
      ::raise(SIGTERM);
      ::raise(SIGTERM);
      ::_exit(99);
    }
    ::waitpid(child, &waitStatus, 0);
    out = pty.output();
  }
  // A child that survived both signals would leave with status 99 and fail here.
  EXPECT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGTERM) << waitStatus;
  // Compared with finish(), the handler's ending first resets the text attributes; the rest, with
  // the held warning last, is the same.
  EXPECT_EQ(out, kFirstDrawing + renderAnsi(screen, nullptr, false) +
                     "\x1b[0m\x1b[?25h\x1b[25;1H\r\n" + kWarning);
}

}  // namespace
}  // namespace tallyrix
