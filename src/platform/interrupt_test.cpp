/*
 * Runs the process-wide signal handling in forked children, so that a signal can end a child while
 * the test runner lives on to judge its wait status and, in the first test, the bytes it left in a
 * pipe.
 */
#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace tallyrix {
namespace {

int gCleanupPipe = -1;

// Runs inside the signal handler, hence the bare write(), which is async-signal-safe.
extern "C" void markCleanup() { [[maybe_unused]] const ssize_t n = ::write(gCleanupPipe, "c", 1); }

TEST(Interrupt, TheFirstSignalIsRecordedAndTheSecondEndsTheProcessAfterTheCleanup) {
  for (int signal : {SIGINT, SIGTERM}) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // An ignored signal is inherited across fork and would stay ignored, so the default comes
      // back before the handlers go in.
      std::signal(signal, SIG_DFL);
      gCleanupPipe = pipeEnds[1];
      installInterruptHandling();
      setInterruptCleanup(markCleanup);
      ::raise(signal);
      if (pendingInterrupt() != signal) ::_exit(3);
      try {
        checkInterrupt();
        ::_exit(4);
      } catch (const Interrupted& interruption) {
        if (interruption.signal != signal) ::_exit(5);
      }
      [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], "1", 1);
      ::raise(signal);
      ::_exit(6);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    char seen[8] = {};
    const ssize_t got = ::read(pipeEnds[0], seen, sizeof seen);
    ::close(pipeEnds[0]);
    // An exit status names the step that failed: 3 when the first signal was not recorded, 6 when
    // the second did not end the child.
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    // A leading "c" would mean that the cleanup ran on the first signal.
    EXPECT_EQ(std::string(seen, got > 0 ? static_cast<std::size_t>(got) : 0), "1c") << signal;
  }
}

TEST(Interrupt, AnIgnoredSignalStaysIgnored) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGINT, SIG_IGN);
    installInterruptHandling();
    ::raise(SIGINT);
    ::_exit(pendingInterrupt() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tallyrix
