#pragma once

#include "platform/clock.h"
#include "platform/files.h"
#include "base/console.h"
#include "base/call_tally.h"
#include "base/run_state.h"
#include "base/statistics_record.h"

namespace tallyrix {

// One whole run, from the start-up screen to the closing screen.
class RunDriver {
 public:
  RunDriver(Files& files, Clock& clock, Console& console)
      : files_(files), clock_(clock), console_(console) {}

  // Runs the program in the current directory and returns the exit status:
  // 0 after a successful run, 1 after a fatal error (reported by the
  // ErrorReporter before this returns), 128 + the signal when SIGINT or
  // SIGTERM stopped the run (see interrupt.h) before it wrote its entry in
  // TALLYRIX.LOG. A stopped run writes nothing more to any file; the screen
  // is finished in every case.
  int run();

  // Counts the mailer log's calls into `calls` as well; nullptr, the
  // default, counts none.
  void tallyCallsInto(CallTally* calls) { calls_ = calls; }

  const RunState& state() const { return state_; }
  const StatisticsRecord& record() const { return record_; }

 private:
  void startUpScreen();
  void detectRaLogStyle();
  void scanLogs();
  void closingScreen();
  int statusAfterInterruption(int signal) const;

  Files& files_;
  Clock& clock_;
  Console& console_;
  RunState state_;
  StatisticsRecord record_;
  CallTally* calls_ = nullptr;
};

}  // namespace tallyrix
