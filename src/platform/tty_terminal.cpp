#include "platform/tty_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>

#include "platform/error_output.h"
#include "platform/interrupt.h"
#include "platform/screen_text.h"
#include "platform/terminal_caps.h"

namespace tallyrix {

namespace {

// Redrawing more often than a screen refreshes only slows the scan down.
constexpr std::chrono::milliseconds kMinRedrawInterval{33};

constexpr char kFirstDrawing[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char kFirstDrawingWithoutColour[] = "\x1b[?25l\x1b[H\x1b[2J";
// The progress line goes one row below the screen.
constexpr int kProgressRow = kScreenRows + 1;
constexpr char kShowCursor[] = "\x1b[?25h";
// What a signal leaves behind: default colours, a visible cursor and the
// shell's prompt on a line of its own below the screen.
constexpr char kRestoreAfterSignal[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

// State that the signal handler reads; plain flags and a termios copy, all
// written before the flag that publishes them.
volatile std::sig_atomic_t gScreenChanged = 0;
volatile std::sig_atomic_t gTermiosChanged = 0;
volatile std::sig_atomic_t gResized = 0;

extern "C" void noteResize(int) { gResized = 1; }
termios gSavedTermios{};

void writeRaw(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    // A terminal that nobody reads (a stalled session, output stopped with
    // XOFF) blocks the write until a signal breaks it; the run must then be
    // able to stop, so a pending signal gives the drawing up.
    if (pendingInterrupt() != 0) return;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      return;  // the screen is gone; there is nobody left to tell
    }
  }
}

void writeAll(std::string_view bytes) { writeRaw(bytes.data(), bytes.size()); }

// One write, and only when the terminal can take bytes now: what runs in a
// signal handler or after a signal must never wait for the terminal.
void writeWithoutWaiting(const char* data, std::size_t size) {
  pollfd p{STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0) {
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, data, size);
  }
}

// Changing the terminal's mode from a background job would stop the process
// on SIGTTOU (after Ctrl-Z and bg), so the mode is put back only by the
// foreground job; SIGTTOU stays blocked meanwhile in case that changes.
void setModeInForeground(const termios& mode) {
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  if (::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

volatile std::sig_atomic_t gRestoreWritten = 0;

// Standard error's lines held while the screen is drawn, for a signal that
// ends the process before finish() has written them.
std::atomic<HeldErrorOutput*> gHeldLines{nullptr};
static_assert(std::atomic<HeldErrorOutput*>::is_always_lock_free);

void writeHeldLinesWithoutWaiting() {
  HeldErrorOutput* held = gHeldLines.exchange(nullptr);
  std::size_t size = 0;
  const char* bytes = held != nullptr ? held->heldForSignal(size) : nullptr;
  if (bytes != nullptr) writeWithoutWaiting(bytes, size);
}

// The terminal as the run found it, from a signal handler or at exit: the
// saved mode, and once in the process's life the restore sequence, which
// leaves the cursor below the screen, where the lines held from standard
// error go.
void restoreWithoutWaiting() {
  if (gTermiosChanged) setModeInForeground(gSavedTermios);
  if (gScreenChanged && !gRestoreWritten) {
    gRestoreWritten = 1;
    writeWithoutWaiting(kRestoreAfterSignal, sizeof kRestoreAfterSignal - 1);
  }
  writeHeldLinesWithoutWaiting();
}

extern "C" void restoreTerminalAndReraise(int signal) {
  const int savedErrno = errno;
  restoreWithoutWaiting();
  errno = savedErrno;
  // SA_RESETHAND has put back the default action and SA_NODEFER left the
  // signal unblocked, so this ends the process as the signal would have.
  ::raise(signal);
}

extern "C" void restoreTerminalAtExit() {
  restoreWithoutWaiting();
  gScreenChanged = 0;
}

// Set when the process goes on after a stop; the next drawing redraws the
// whole screen, which the shell may have written over meanwhile.
volatile std::sig_atomic_t gContinued = 0;

extern "C" void noteContinued(int) { gContinued = 1; }

void installStopHandler();

// Ctrl-Z: the shell gets its terminal back as it was (mode, cursor, colours)
// before the process stops; when it goes on, the handler is set again.
extern "C" void stopWithTerminalRestored(int) {
  const int savedErrno = errno;
  if (gTermiosChanged) setModeInForeground(gSavedTermios);
  if (gScreenChanged) writeWithoutWaiting(kRestoreAfterSignal, sizeof kRestoreAfterSignal - 1);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);
  installStopHandler();
  gContinued = 1;
  errno = savedErrno;
}

void installStopHandler() {
  struct sigaction handler {};
  handler.sa_handler = stopWithTerminalRestored;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_RESETHAND | SA_NODEFER;
  ::sigaction(SIGTSTP, &handler, nullptr);
}

// Only when the caller has not turned job control off (SIG_IGN).
void installJobControlHandlers() {
  struct sigaction old {};
  if (::sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) installStopHandler();
  struct sigaction cont {};
  cont.sa_handler = noteContinued;
  sigemptyset(&cont.sa_mask);
  // No SA_RESTART: a wait for a key press must wake up to set its mode again.
  ::sigaction(SIGCONT, &cont, nullptr);
}

}  // namespace

struct TtyTerminal::Impl {
  void draw(const Screen& screen, std::string tail = {});
  // Takes the terminal's size and what the environment says of it.
  void readCaps();
  // Looks at a change of size since the last call; true when there was one.
  bool takeResize();
  // The progress line under the screen, or the line that clears it.
  std::string progressBelowScreen();
  void showProgressLine(bool force);
  void installResizeHandler();
  void removeResizeHandler();
  void installSignalHandlers();
  void removeSignalHandlers();
  // What standard error was given while it was held; the holding ends.
  std::string takeHeldLines();

  bool outputIsTerminal = false;
  bool inputIsTerminal = false;
  bool drawn = false;
  bool finished = false;
  TerminalCaps caps;
  const ReadProgress* progress = nullptr;
  // A scan shorter than this shows no progress line under the screen.
  std::chrono::milliseconds longScan{};
  std::string progressName;  // the file the progress line is about
  std::chrono::steady_clock::time_point readingSince{};
  bool progressShown = false;
  struct sigaction savedResize {};
  bool resizeInstalled = false;
  HeldErrorOutput* errorLines = nullptr;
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

std::string TtyTerminal::Impl::takeHeldLines() {
  if (errorLines == nullptr) return {};
  gHeldLines.store(nullptr);
  std::string held = errorLines->takeHeld();
  errorLines = nullptr;
  return held;
}

void TtyTerminal::Impl::readCaps() {
  winsize size{};
  int rows = 0;
  int columns = 0;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  caps = terminalCaps(::isatty(STDOUT_FILENO) == 1, std::getenv("TERM"), std::getenv("NO_COLOR"),
                      rows, columns);
}

bool TtyTerminal::Impl::takeResize() {
  if (!gResized) return false;
  gResized = 0;
  const Display before = caps.display;
  readCaps();
  if (caps.display == Display::Plain) caps.display = before;
  // Whatever the terminal kept of the old screen is in the wrong place now.
  drawn = false;
  progressShown = false;
  if (before == Display::FullScreen && caps.display == Display::ProgressLine) {
    writeAll(caps.colour ? "\x1b[0m\x1b[H\x1b[2J\x1b[?25h" : "\x1b[H\x1b[2J\x1b[?25h");
    gScreenChanged = 0;
  }
  return true;
}

std::string TtyTerminal::Impl::progressBelowScreen() {
  std::string out;
  if (progress == nullptr || caps.rows <= kScreenRows) return out;
  const auto now = std::chrono::steady_clock::now();
  if (progress->reading && progress->name != progressName) {
    progressName = progress->name;
    readingSince = now;
  }
  if (progress->reading && now - readingSince >= longScan) {
    appendCursorTo(out, kProgressRow, 1);
    out += progressLine(*progress, std::chrono::duration<double>(now - readingSince).count(),
                        caps.columns - 1);
    out += "\x1b[K";
    progressShown = true;
  } else if (progressShown && !progress->reading) {
    appendCursorTo(out, kProgressRow, 1);
    out += "\x1b[K";
    progressShown = false;
  }
  if (!progress->reading) progressName.clear();
  return out;
}

void TtyTerminal::Impl::showProgressLine(bool force) {
  if (progress == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDrawing < kMinRedrawInterval) return;
  lastDrawing = now;
  if (progress->reading && progress->name != progressName) {
    progressName = progress->name;
    readingSince = now;
  }
  if (progress->reading) {
    std::string line = "\r";
    line += progressLine(*progress, std::chrono::duration<double>(now - readingSince).count(),
                         caps.columns - 1);
    if (caps.controls) {
      line += "\x1b[K";
    } else {
      line.resize(static_cast<std::size_t>(std::max(caps.columns, 1)), ' ');
    }
    writeAll(line);
    progressShown = true;
  } else {
    progressName.clear();
  }
}

void TtyTerminal::Impl::installResizeHandler() {
  struct sigaction handler {};
  handler.sa_handler = noteResize;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_RESTART;
  resizeInstalled = ::sigaction(SIGWINCH, &handler, &savedResize) == 0;
}

void TtyTerminal::Impl::removeResizeHandler() {
  if (resizeInstalled) ::sigaction(SIGWINCH, &savedResize, nullptr);
  resizeInstalled = false;
}

void TtyTerminal::Impl::draw(const Screen& screen, std::string tail) {
  if (pendingInterrupt() != 0) return;
  if (gContinued) {
    gContinued = 0;
    drawn = false;
  }
  std::string out;
  if (!drawn) {
    out = caps.colour ? kFirstDrawing : kFirstDrawingWithoutColour;
    gScreenChanged = 1;
  }
  out += renderAnsi(screen, drawn ? &last : nullptr, caps.colour);
  out += progressBelowScreen();
  out += tail;
  writeAll(out);
  last = screen;
  drawn = true;
  lastDrawing = std::chrono::steady_clock::now();
}

TtyTerminal::TtyTerminal(const ReadProgress* progress, std::chrono::milliseconds longScan)
    : impl_(std::make_unique<Impl>()) {
  // Each terminal is put right once; a process has one, tests many.
  gRestoreWritten = 0;
  impl_->progress = progress;
  impl_->longScan = longScan;
  impl_->readCaps();
  impl_->outputIsTerminal = impl_->caps.display != Display::Plain;
  impl_->inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
  if (!impl_->outputIsTerminal) return;
  impl_->installResizeHandler();
  // With the run's own interrupt handling the first signal stops the run,
  // which finishes the screen itself; only a second signal, which ends the
  // process at once, needs the terminal put right from inside the handler.
  installJobControlHandlers();
  if (interruptHandlingInstalled()) {
    registerRestoreAtExit();
    setInterruptCleanup(restoreTerminalAtExit);
  } else {
    impl_->installSignalHandlers();
  }
}

TtyTerminal::~TtyTerminal() {
  const std::string held = impl_->takeHeldLines();
  if (impl_->outputIsTerminal && impl_->drawn && !impl_->finished) {
    std::string out = std::string(kAnsiReset) + kShowCursor;
    if (!held.empty()) {
      appendCursorTo(out, kScreenRows, 1);
      out += "\r\n";
    }
    writeAll(out + held);
  } else {
    writeAll(held);
  }
  gScreenChanged = 0;
  setInterruptCleanup(nullptr);
  impl_->removeSignalHandlers();
  impl_->removeResizeHandler();
}

void TtyTerminal::holdErrorLines(HeldErrorOutput& lines) {
  if (!impl_->outputIsTerminal || impl_->finished || impl_->errorLines != nullptr) return;
  if (!sameTerminal(terminalIdentity(STDOUT_FILENO), terminalIdentity(STDERR_FILENO))) return;
  lines.hold();
  impl_->errorLines = &lines;
  gHeldLines.store(&lines);
}

void TtyTerminal::update(const Screen& screen) {
  if (!impl_->outputIsTerminal || impl_->finished) return;
  const bool resized = impl_->takeResize();
  if (impl_->caps.display == Display::ProgressLine) return impl_->showProgressLine(resized);
  if (!resized && impl_->drawn && !gContinued &&
      std::chrono::steady_clock::now() - impl_->lastDrawing < kMinRedrawInterval) {
    return;
  }
  impl_->draw(screen);
}

bool TtyTerminal::redrawDue() {
  if (!impl_->outputIsTerminal || impl_->finished) return false;
  // A resize or a continued job redraws at once; the progress line of a
  // small terminal keeps the screen's own throttle.
  if (gResized || gContinued) return true;
  if (impl_->caps.display != Display::ProgressLine && !impl_->drawn) return true;
  return std::chrono::steady_clock::now() - impl_->lastDrawing >= kMinRedrawInterval;
}

void TtyTerminal::flush(const Screen& screen) {
  if (!impl_->outputIsTerminal || impl_->finished) return;
  impl_->takeResize();
  if (impl_->caps.display == Display::ProgressLine) return impl_->showProgressLine(true);
  impl_->draw(screen);
}

void TtyTerminal::beep() {
  if (impl_->outputIsTerminal && impl_->caps.controls) writeAll("\a");
}

void TtyTerminal::pause(const Screen& screen, double seconds) {
  if (!impl_->outputIsTerminal || impl_->finished) return;
  impl_->takeResize();
  // Too small a terminal has no screen to look at during the pause.
  if (impl_->caps.display == Display::ProgressLine) return;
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
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(seconds));
  for (;;) {
    // A signal asking the run to stop ends the wait as a key press does.
    if (pendingInterrupt() != 0) break;
    if (gContinued) {
      // Back from a stop: the stop put the shell's mode back, and only the
      // foreground job may take the terminal again.
      setModeInForeground(waiting);
      impl_->draw(screen);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd key{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&key, 1, left > 1000000 ? 1000000 : static_cast<int>(left));
    if (ready < 0 && errno == EINTR && impl_->takeResize()) {
      if (impl_->caps.display == Display::ProgressLine) break;
      impl_->draw(screen);
    }
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready > 0 && (key.revents & POLLIN) != 0) {
      // A background job cannot read its terminal; it waits out the time.
      if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) continue;
      // A key may arrive as several bytes (an escape sequence); take them all.
      char bytes[64];
      [[maybe_unused]] const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    }
    break;
  }

  setModeInForeground(normal);
  gTermiosChanged = 0;
}

void TtyTerminal::finish(const Screen& screen) {
  if (impl_->finished) return;
  impl_->finished = true;
  const std::string held = impl_->takeHeldLines();
  if (!impl_->outputIsTerminal) {
    const std::string text = renderPlain(screen);
    // After a signal a pipe whose reader stalled must not hold the end up.
    if (pendingInterrupt() != 0) {
      writeWithoutWaiting(text.data(), text.size());
    } else {
      writeAll(text);
    }
    return;
  }
  impl_->takeResize();
  if (impl_->caps.display == Display::ProgressLine) {
    std::string clear;
    if (impl_->progressShown && impl_->caps.controls) {
      clear = "\r\x1b[K";
    } else if (impl_->progressShown) {
      const auto width = static_cast<std::size_t>(std::max(impl_->caps.columns - 1, 0));
      clear = "\r" + std::string(width, ' ') + "\r";
    }
    writeAll(clear + renderPlain(screen) + held);
    impl_->removeSignalHandlers();
    impl_->removeResizeHandler();
    return;
  }
  std::string tail =
      impl_->caps.colour ? std::string(kAnsiReset) + kShowCursor : std::string(kShowCursor);
  // Lines held from standard error go below the screen, never inside it;
  // on a terminal of the screen's own height that scrolls it up a row.
  if (held.empty()) {
    appendCursorTo(tail, screen.cursorRow, screen.cursorColumn);
  } else {
    appendCursorTo(tail, kScreenRows, 1);
    tail += "\r\n";
    tail += held;
  }
  if (pendingInterrupt() != 0) {
    // Stopped by a signal: the terminal may be one that nobody reads, so
    // the cursor and colours are put back with one write that cannot wait,
    // and the screen is not drawn again.
    if (impl_->drawn && !gRestoreWritten) {
      gRestoreWritten = 1;
      writeWithoutWaiting(tail.data(), tail.size());
    } else {
      writeWithoutWaiting(held.data(), held.size());
    }
  } else {
    impl_->draw(screen, std::move(tail));
  }
  gScreenChanged = 0;
  impl_->removeSignalHandlers();
  impl_->removeResizeHandler();
}

}  // namespace tallyrix
