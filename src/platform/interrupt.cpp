#include "platform/interrupt.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <initializer_list>
#include <utility>

namespace tallyrix {

namespace {

// Read by the thread that reads a large log ahead as well as set by the
// handler: a lock-free atomic is both safe in a handler and free of a race
// between threads.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
volatile std::sig_atomic_t gInstalled = 0;
void (*volatile gCleanup)() = nullptr;

extern "C" void recordInterrupt(int signal) {
  if (gSignal.load(std::memory_order_relaxed) == 0) {
    gSignal.store(signal, std::memory_order_relaxed);
    return;
  }
  // The operator asked twice: the run may be stuck somewhere that never
  // looks, so the second signal is not put off.
  if (void (*cleanup)() = gCleanup) cleanup();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);
}

}  // namespace

void installInterruptHandling() {
  // A hang-up, a quit key or a spent CPU limit mean the same as SIGTERM
  // here: stop at a safe point, restore the terminal, write nothing more.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = recordInterrupt;
    sigemptyset(&handler.sa_mask);
    // No SA_RESTART: a wait for a key press must end when the signal comes.
    // SA_NODEFER lets the second signal's raise() act at once.
    handler.sa_flags = SA_NODEFER;
    ::sigaction(signal, &handler, nullptr);
  }
  gInstalled = 1;
}

void ignoreWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool interruptHandlingInstalled() { return gInstalled != 0; }

void setInterruptCleanup(void (*cleanup)()) { gCleanup = cleanup; }

int pendingInterrupt() { return gSignal.load(std::memory_order_relaxed); }

namespace {
std::atomic<bool> gHeld{false};
}  // namespace

void holdInterrupts(bool held) { gHeld.store(held, std::memory_order_relaxed); }

void checkInterrupt() {
  if (gHeld.load(std::memory_order_relaxed)) return;
  if (const int signal = gSignal.load(std::memory_order_relaxed); signal != 0) {
    throw Interrupted{signal};
  }
}

std::thread startThreadWithoutSignals(std::function<void()> work) {
  // A new thread starts with its creator's mask: blocked around the start,
  // it never has a moment of taking a signal.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    std::thread thread(std::move(work));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
}

void clearInterrupt() { gSignal.store(0, std::memory_order_relaxed); }

void requestInterrupt(int signal) { gSignal.store(signal, std::memory_order_relaxed); }

}  // namespace tallyrix
