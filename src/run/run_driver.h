#pragma once

#include <iostream>
#include <memory>
#include <ostream>

#include "platform/clock.h"
#include "platform/files.h"
#include "base/console.h"
#include "base/call_tally.h"
#include "base/run_state.h"
#include "base/statistics_record.h"

namespace tallyrix {

class FdLogAside;

// One whole run, from the start-up screen to the closing screen.
class RunDriver {
 public:
  // `diagnostics` receives the message of a run that found another one
  // using the installation, or refused its control file.
  RunDriver(Files& files, Clock& clock, Console& console, std::ostream& diagnostics = std::cerr)
      : files_(files), clock_(clock), console_(console), diagnostics_(diagnostics) {}

  static constexpr std::string_view kControlFileName = "TALLYRIX.CTL";
  // EX_TEMPFAIL: nothing went wrong and nothing was done; a later run will do.
  static constexpr int kBusyStatus = 75;
  // A control file that is not obeyed (see Files::openControl) is refused
  // with the same status: nothing was done, and the operator has to look.
  static constexpr int kRefusedStatus = 75;

  // Runs the program in the current directory and returns the exit status:
  // 0 after a successful run, 1 after a fatal error (reported by the
  // ErrorReporter before this returns), 128 + the signal when a signal (see
  // interrupt.h) stopped the run before it wrote its entry in TALLYRIX.LOG,
  // kBusyStatus when another run held the installation's lock and
  // kRefusedStatus when the control file was refused (nothing is shown or
  // written then). A stopped run writes nothing more to any file;
  // the screen is finished in every case but the last.
  int run();

  // Where the run says, on top of its screen and its files, which fatal
  // error ended it and what may have lost counts; nowhere without one.
  void setMessages(std::ostream* messages) { messages_ = messages; }
  // Counts the mailer log's calls into `calls` as well; nullptr, the
  // default, counts none.
  void tallyCallsInto(CallTally* calls) { calls_ = calls; }

  const RunState& state() const { return state_; }
  const StatisticsRecord& record() const { return record_; }

 private:
  void startUpScreen();
  // Leaves the log open.
  FileId detectRaLogStyle();
  void scanLogs();
  std::unique_ptr<FdLogAside> countFdLogAside();
  void closingScreen();
  int statusAfterInterruption(int signal) const;
  void say(std::string_view line) noexcept;
  void sayInternalError(const char* what) noexcept;

  Files& files_;
  Clock& clock_;
  Console& console_;
  std::ostream& diagnostics_;
  RunState state_;
  StatisticsRecord record_;
  std::ostream* messages_ = nullptr;
  CallTally* calls_ = nullptr;
};

}  // namespace tallyrix
