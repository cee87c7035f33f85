#pragma once

#include <iostream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <ostream>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "base/console.h"
#include "fd/mailer_styles.h"
#include "base/call_tally.h"
#include "base/day_counts.h"
#include "base/log_keeping.h"
#include "history/history_store.h"
#include "base/run_state.h"
#include "base/statistics_record.h"
#include "report/output_writers.h"

namespace tallyrix {

class FdLogAside;

// A board's history for the run to keep (see HistoryStore).
struct HistoryRequest {
  // Opens the store, raising HistoryRefused when it cannot be used.
  std::function<std::unique_ptr<HistoryStore>()> open;
  // The days the outputs show (YYYY-MM-DD, both included; "" no limit).
  std::string from, to;
  // False for a run that writes nothing: the history is read, not changed.
  bool save = true;
};
class ProcessLog;
class RecordingFiles;

// One whole run, from the start-up screen to the closing screen.
class RunDriver {
 public:
  // `diagnostics` receives the message of a run that found another one
  // using the installation, or refused its control file, and of an output
  // asked for with requestOutputs that could not be written.
  RunDriver(Files& files, Clock& clock, Console& console, std::ostream& diagnostics = std::cerr)
      : files_(files), clock_(clock), console_(console), diagnostics_(diagnostics) {}

  static constexpr std::string_view kControlFileName = "TALLYRIX.CTL";
  // EX_TEMPFAIL: nothing went wrong and nothing was done; a later run will do.
  static constexpr int kBusyStatus = 75;
  // A control file that is not obeyed (see Files::openControl) is refused
  // with the same status: nothing was done, and the operator has to look.
  static constexpr int kRefusedStatus = 75;
  // The run's own work is done (the report, its copy, the stamps and the
  // success entry are written), but something asked beyond it failed: an
  // output the command line names, or saving the history, which is then as
  // it was before the run.
  static constexpr int kExtraFailedStatus = 3;

  // Runs the program in the current directory and returns the exit status:
  // 0 after a successful run, 1 after a fatal error (reported by the
  // ErrorReporter before this returns), 128 + the signal when a signal (see
  // interrupt.h) stopped the run before it wrote its entry in TALLYRIX.LOG,
  // kBusyStatus when another run held the installation's lock and
  // kRefusedStatus when the control file was refused (nothing is shown or
  // written then). A stopped run writes nothing more to any file;
  // the screen is finished in every case but the last. The outputs asked
  // for with requestOutputs come after the screen is finished, and only
  // when the status is 0 by then; one that cannot be written makes it
  // kExtraFailedStatus.
  int run();

  // Where the run says, on top of its screen and its files, which fatal
  // error ended it and what may have lost counts; nowhere without one.
  void setMessages(std::ostream* messages) { messages_ = messages; }
  // Asks for the outputs that `request` names (see OutputChannel's
  // CommandLine). `logs` is the file layer the run reads through, which
  // notes the logs it reads; "-" means `stdoutFd`. The mailer log's calls
  // are then tallied for them too.
  void requestOutputs(OutputRequest request, const RecordingFiles& logs, int stdoutFd);
  // Tallies the mailer log's calls into `calls` as the outputs have them
  // tallied, for a caller that makes outputs of its own from them.
  void tallyCallsInto(CallTally* calls) { calls_ = calls; }
  // Keeps the history `request` names: opened under the run's lock before
  // anything is written (a history that cannot be used ends the run with
  // status 1 and its message on `diagnostics`), each log read from where
  // the history's last counting stopped when it can, and what the run
  // counted added in one transaction, committed after the report, its copy
  // and the stamps are written and before the success entry (status
  // kExtraFailedStatus when that fails).
  void keepHistory(HistoryRequest request);
  // The history's days that the outputs show.
  const std::vector<LogDay>& historyDays() const { return historyDays_; }

  const RunState& state() const { return state_; }
  const StatisticsRecord& record() const { return record_; }

 private:
  void startUpScreen();
  // Leaves the log open.
  FileId detectRaLogStyle();
  void detectMailerLogStyle();
  // The style of the mailer log `name` in the current directory by its
  // first lines; nullptr when it cannot be read.
  const MailerLogStyle* mailerLogStyleOfFile(const std::string& name);
  std::string isoToday();
  void scanBinkdLog(StatisticsRecord& fdRecord);
  void scanLogs();
  std::unique_ptr<FdLogAside> countFdLogAside();
  void closingScreen();
  int statusAfterInterruption(int signal) const;
  void writeReport(ProcessLog& processLog);
  std::optional<KeptPosition> keptPosition(std::string_view log);
  void saveHistory();
  bool readHistoryDays();
  int writeRequestedOutputs();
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
  OutputRequest outputs_;
  const RecordingFiles* scannedLogs_ = nullptr;
  int outputFd_ = -1;
  CallTally outputCalls_;
  std::string date_;

  std::optional<HistoryRequest> historyRequest_;
  std::unique_ptr<HistoryStore> history_;
  std::unique_ptr<LogKeeping> raKeeping_, fdKeeping_;
  StatisticsRecord raTotals_, fdTotals_;
  std::string raScanState_, fdScanState_;
  const MailerLogStyle* mailerStyle_ = &kFrontDoorLogStyle;
  bool mailerStyleSeen_ = false;  // whether mailerStyle_ came from the log's lines
  std::vector<std::pair<std::string, std::int64_t>> remoteMailers_;
  std::string startedAt_;
  double startSeconds_ = 0;
  bool historyNotSaved_ = false;
  std::vector<LogDay> historyDays_;
  bool historyRead_ = false;
};

}  // namespace tallyrix
