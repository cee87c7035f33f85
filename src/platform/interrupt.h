#pragma once

#include <functional>
#include <thread>

namespace tallyrix {

// Raised by the file layer when SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGXCPU
// has arrived. It is no
// RunError and no std::exception, so that nothing on the way treats it as a
// failure of the run: the run driver alone catches it.
struct Interrupted {
  int signal;
};

// Catches SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXCPU for the rest of the process. The handler
// only records the first signal, so the run can stop at its next safe point; a second one runs the
// cleanup set by setInterruptCleanup and then ends the process the way the signal would have. A
// signal that the caller ignores (nohup, a background job) stays ignored.
void installInterruptHandling();
bool interruptHandlingInstalled();

// A write past the file-size limit then fails with EFBIG, which the file
// layer reports as a full disk (and takes back what it half wrote), and a
// write to a reader that went away fails with EPIPE instead of killing the
// process.
void ignoreWriteSignals();

// `cleanup` must be async-signal-safe: it runs inside the signal handler,
// only on the second signal.
void setInterruptCleanup(void (*cleanup)());

// The signal that asked the run to stop, or 0.
int pendingInterrupt();

// Throws Interrupted when a signal has asked the run to stop, unless the
// stop is held off.
void checkInterrupt();

// While held, a signal that asks the run to stop is recorded and waits:
// for the steps that must follow one another once the first is done (a
// history committed and the success entry that says so).
void holdInterrupts(bool held);

// Starts `work` on a thread that blocks every signal, so that the handlers
// run on the thread that looks for what they record. Fails as std::thread
// does when no thread can be had.
std::thread startThreadWithoutSignals(std::function<void()> work);

// Tests: forget a recorded signal, or record one as the handler would.
void clearInterrupt();
void requestInterrupt(int signal);

}  // namespace tallyrix
