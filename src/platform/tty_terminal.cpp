#include "platform/tty_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/interrupt.h"

namespace tallyrix {

namespace {

// Redrawing more often than a screen refreshes only slows the scan down.
constexpr std::chrono::milliseconds kMinRedrawInterval{33};

// The DOS palette numbers its first eight colours blue-green-red, ANSI
// red-green-blue: DOS 1 (blue) is ANSI 4, DOS 4 (red) is ANSI 1, and so on.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr char kFirstDrawing[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char kReset[] = "\x1b[0m";
constexpr char kShowCursor[] = "\x1b[?25h";
// What a signal leaves behind: default colours, a visible cursor and the
// shell's prompt on a line of its own below the screen.
constexpr char kRestoreAfterSignal[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

// State that the signal handler reads; plain flags and a termios copy, all
// written before the flag that publishes them.
volatile std::sig_atomic_t gScreenChanged = 0;
volatile std::sig_atomic_t gTermiosChanged = 0;
termios gSavedTermios{};

void writeRaw(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      return;  // the screen is gone; there is nobody left to tell
    }
  }
}

void writeAll(std::string_view bytes) { writeRaw(bytes.data(), bytes.size()); }

extern "C" void restoreTerminalAndReraise(int signal) {
  const int savedErrno = errno;
  if (gTermiosChanged) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  if (gScreenChanged) writeRaw(kRestoreAfterSignal, sizeof kRestoreAfterSignal - 1);
  errno = savedErrno;
  // SA_RESETHAND has put back the default action and SA_NODEFER left the
  // signal unblocked, so this ends the process as the signal would have.
  ::raise(signal);
}

extern "C" void restoreTerminalAtExit() {
  if (gTermiosChanged) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
  if (gScreenChanged) {
    writeRaw(kRestoreAfterSignal, sizeof kRestoreAfterSignal - 1);
    gScreenChanged = 0;
  }
}

void appendNumber(std::string& out, int n) {
  char digits[12];
  int i = 0;
  do {
    digits[i++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (i > 0) out += digits[--i];
}

void appendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
}

void appendColours(std::string& out, int foreground, int background) {
  // The leading 0 clears bold, underline and the like that the terminal
  // may have had before the run.
  out += "\x1b[0;";
  appendNumber(out, foreground < 8 ? 30 + kAnsiColour[foreground] : 90 + kAnsiColour[foreground - 8]);
  out += ';';
  appendNumber(out, 40 + kAnsiColour[background]);
  out += 'm';
}

bool sameRow(const Screen& a, const Screen& b, int row) {
  for (int c = 1; c <= kScreenColumns; ++c) {
    if (!(a.at(row, c) == b.at(row, c))) return false;
  }
  return true;
}

bool isBlank(unsigned char ch) { return ch == ' ' || ch == 0; }

}  // namespace

std::string renderPlain(const Screen& screen) {
  int lastRow = kScreenRows;
  auto rowLength = [&screen](int row) {
    int length = kScreenColumns;
    while (length > 0 && isBlank(screen.at(row, length).ch)) --length;
    return length;
  };
  while (lastRow > 0 && rowLength(lastRow) == 0) --lastRow;
  std::string out;
  for (int r = 1; r <= lastRow; ++r) {
    const int length = rowLength(r);
    for (int c = 1; c <= length; ++c) out += cp437ToUtf8(screen.at(r, c).ch);
    out += '\n';
  }
  return out;
}

std::string renderAnsi(const Screen& next, const Screen* previous) {
  std::string out;
  int foreground = -1;
  int background = -1;
  for (int r = 1; r <= kScreenRows; ++r) {
    if (previous != nullptr && sameRow(next, *previous, r)) continue;
    if (out.empty()) out.reserve(static_cast<std::size_t>(kScreenRows) * kScreenColumns * 4);
    appendCursorTo(out, r, 1);
    for (int c = 1; c <= kScreenColumns; ++c) {
      const Cell& cell = next.at(r, c);
      const int fg = cell.foreground & 15;
      const int bg = cell.background & 7;
      if (fg != foreground || bg != background) {
        appendColours(out, fg, bg);
        foreground = fg;
        background = bg;
      }
      out += cp437ToUtf8(cell.ch);
    }
  }
  if (!out.empty()) out += kReset;
  return out;
}

struct TtyTerminal::Impl {
  void draw(const Screen& screen, std::string tail = {});
  void installSignalHandlers();
  void removeSignalHandlers();

  bool outputIsTerminal = false;
  bool inputIsTerminal = false;
  bool drawn = false;
  bool finished = false;
  Screen last;
  std::chrono::steady_clock::time_point lastDrawing{};
  struct SavedAction {
    int signal;
    struct sigaction action;
    bool installed;
  } saved[2] = {{SIGINT, {}, false}, {SIGTERM, {}, false}};
};

namespace {
void registerRestoreAtExit() {
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(restoreTerminalAtExit) == 0;
}
}  // namespace

void TtyTerminal::Impl::installSignalHandlers() {
  registerRestoreAtExit();
  for (SavedAction& s : saved) {
    if (::sigaction(s.signal, nullptr, &s.action) != 0) continue;
    // A signal that the caller ignores (nohup, a background job) stays so.
    if (s.action.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = restoreTerminalAndReraise;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESETHAND | SA_NODEFER;
    s.installed = ::sigaction(s.signal, &handler, nullptr) == 0;
  }
}

void TtyTerminal::Impl::removeSignalHandlers() {
  for (SavedAction& s : saved) {
    if (s.installed) ::sigaction(s.signal, &s.action, nullptr);
    s.installed = false;
  }
}

void TtyTerminal::Impl::draw(const Screen& screen, std::string tail) {
  std::string out;
  if (!drawn) {
    out = kFirstDrawing;
    gScreenChanged = 1;
  }
  out += renderAnsi(screen, drawn ? &last : nullptr);
  out += tail;
  writeAll(out);
  last = screen;
  drawn = true;
  lastDrawing = std::chrono::steady_clock::now();
}

TtyTerminal::TtyTerminal() : impl_(std::make_unique<Impl>()) {
  impl_->outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  impl_->inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
  if (!impl_->outputIsTerminal) return;
  // With the run's own interrupt handling the first signal stops the run,
  // which finishes the screen itself; only a second signal, which ends the
  // process at once, needs the terminal put right from inside the handler.
  if (interruptHandlingInstalled()) {
    registerRestoreAtExit();
    setInterruptCleanup(restoreTerminalAtExit);
  } else {
    impl_->installSignalHandlers();
  }
}

TtyTerminal::~TtyTerminal() {
  if (impl_->outputIsTerminal && impl_->drawn && !impl_->finished) {
    writeAll(std::string(kReset) + kShowCursor);
  }
  gScreenChanged = 0;
  setInterruptCleanup(nullptr);
  impl_->removeSignalHandlers();
}

void TtyTerminal::update(const Screen& screen) {
  if (redrawDue()) impl_->draw(screen);
}

bool TtyTerminal::redrawDue() {
  if (!impl_->outputIsTerminal || impl_->finished) return false;
  return !impl_->drawn ||
         std::chrono::steady_clock::now() - impl_->lastDrawing >= kMinRedrawInterval;
}

void TtyTerminal::flush(const Screen& screen) {
  if (!impl_->outputIsTerminal || impl_->finished) return;
  impl_->draw(screen);
}

void TtyTerminal::beep() {
  if (impl_->outputIsTerminal) writeAll("\a");
}

void TtyTerminal::pause(const Screen& screen, double seconds) {
  if (!impl_->outputIsTerminal || impl_->finished) return;
  impl_->draw(screen);
  if (!impl_->inputIsTerminal || !(seconds > 0)) return;
  // Changing the mode from a background job would stop the process.
  if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  termios normal{};
  if (::tcgetattr(STDIN_FILENO, &normal) != 0) return;
  termios waiting = normal;
  waiting.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  waiting.c_cc[VMIN] = 0;
  waiting.c_cc[VTIME] = 0;
  gSavedTermios = normal;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gTermiosChanged = 1;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &waiting) != 0) {
    gTermiosChanged = 0;
    return;
  }

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    // A signal asking the run to stop ends the wait as a key press does.
    if (pendingInterrupt() != 0) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd key{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&key, 1, left > 1000000 ? 1000000 : static_cast<int>(left));
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready > 0 && (key.revents & POLLIN) != 0) {
      // A key may arrive as several bytes (an escape sequence); take them all.
      char bytes[64];
      [[maybe_unused]] const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    }
    break;
  }

  ::tcsetattr(STDIN_FILENO, TCSANOW, &normal);
  gTermiosChanged = 0;
}

void TtyTerminal::finish(const Screen& screen) {
  if (impl_->finished) return;
  impl_->finished = true;
  if (!impl_->outputIsTerminal) {
    writeAll(renderPlain(screen));
    return;
  }
  std::string tail = std::string(kReset) + kShowCursor;
  appendCursorTo(tail, screen.cursorRow, screen.cursorColumn);
  impl_->draw(screen, std::move(tail));
  gScreenChanged = 0;
  impl_->removeSignalHandlers();
}

}  // namespace tallyrix
