#include "run/run_driver.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "fd/binkd_log.h"
#include "fd/fd_log_aside.h"
#include "fd/fd_log_scanner.h"
#include "platform/interrupt.h"
#include "platform/run_error.h"
#include "ra/ra_log_scanner.h"
#include "ra/ra_log_styles.h"
#include "report/report_writer.h"
#include "run/control_file.h"
#include "run/error_reporter.h"
#include "run/extra_outputs.h"
#include "run/recording_files.h"
#include "base/notices.h"
#include "base/process_log.h"
#include "base/version.h"

namespace tallyrix {

namespace {

// BASIC's numbers for the failures that do not come from the file layer.
constexpr int kOutOfMemory = 7;
constexpr int kInternalError = 51;

}  // namespace

int RunDriver::run() {
  if (outputs_.any()) {
    date_ = clock_.date();
    startedAt_ = clock_.isoTimestamp();
  }
  // A second run at the same moment would stamp every log twice and write
  // the report while the first one does; it leaves everything to the first.
  if (!files_.lockRun(kControlFileName)) {
    diagnostics_ << "tallyrix: another run is using this installation (" << kControlFileName
                 << " is locked); nothing was done\n";
    diagnostics_.flush();
    return kBusyStatus;
  }
  // The control file names every file the run writes: one that somebody
  // else could have planted is not obeyed, and nothing at all is written,
  // not even the error files it would name. Any other failure to open it
  // is met where the run has always met it.
  FileId control = 0;
  std::exception_ptr controlFailure;
  try {
    control = files_.openControl(kControlFileName);
  } catch (const ControlFileRefused& refusal) {
    diagnostics_ << "tallyrix: " << kControlFileName << " (" << refusal.hostPath
                 << ") is not obeyed: " << refusal.reason << "; nothing was done\n";
    diagnostics_.flush();
    return kRefusedStatus;
  } catch (...) {
    controlFailure = std::current_exception();
  }
  if (historyRequest_) {
    // Before anything is written: a history that cannot be used stops the
    // run with every file as it was.
    try {
      history_ = historyRequest_->open();
    } catch (const HistoryRefused& refusal) {
      diagnostics_ << refusal.what() << "\n";
      diagnostics_.flush();
      return 1;
    }
    startedAt_ = clock_.isoTimestamp();
    startSeconds_ = clock_.secondsSinceMidnight();
  }
  state_.startTimeText = clock_.timeOfDay();
  state_.startSeconds = static_cast<std::int32_t>(std::nearbyint(clock_.secondsSinceMidnight()));
  startUpScreen();

  ProcessLog processLog(files_, clock_, state_);
  int status = 0;
  try {
    if (controlFailure) std::rethrow_exception(controlFailure);
    ControlFile reader(files_, console_, [this](std::string_view line) { say(line); });
    reader.read(control, state_.settings);
    scanLogs();
    writeReport(processLog);
    closingScreen();
  } catch (const Interrupted& interruption) {
    files_.closeAll();
    status = statusAfterInterruption(interruption.signal);
  } catch (const RunError& failure) {
    try {
      say(failureMessage(failure) + failureHints(failure, state_.settings));
    } catch (...) {
    }
    status = ErrorReporter(files_, clock_, console_, state_, processLog, diagnostics_)
                 .handle(failure.number);
  } catch (const std::bad_alloc&) {
    say("tallyrix: error 7 (other error): out of memory\n");
    status = ErrorReporter(files_, clock_, console_, state_, processLog, diagnostics_)
                 .handle(kOutOfMemory);
  } catch (const std::exception& failure) {
    sayInternalError(failure.what());
    status = ErrorReporter(files_, clock_, console_, state_, processLog, diagnostics_)
                 .handle(kInternalError);
  }
  console_.finish();
  // The outputs show the history; without it they would show less than
  // they say.
  if (status == 0 && history_ != nullptr && outputs_.any() && !readHistoryDays()) {
    status = kExtraFailedStatus;
  }
  if (status == 0 && writeRequestedOutputs() != 0) status = kExtraFailedStatus;
  if (status == 0 && historyNotSaved_) status = kExtraFailedStatus;
  return status;
}

void RunDriver::requestOutputs(OutputRequest request, const RecordingFiles& logs, int stdoutFd) {
  outputs_ = std::move(request);
  scannedLogs_ = &logs;
  outputFd_ = stdoutFd;
  if (outputs_.any()) calls_ = &outputCalls_;
}

void RunDriver::writeReport(ProcessLog& processLog) {
  // The one place the derived totals are made: every output, the report
  // and the command line's alike, is made from the record after this.
  computeDerivedTotals(record_);
  files_.changeDir(state_.settings.reportDir);
  struct LetInterruptsGo {
    ~LetInterruptsGo() { holdInterrupts(false); }
  } letGo;
  ReportWriter(files_, console_, processLog)
      .write(summariseRun(state_, record_, outputCalls_, {}, {}), state_.settings,
             state_.raLogStyleName(), [this] { saveHistory(); });
}

void RunDriver::keepHistory(HistoryRequest request) {
  historyRequest_ = std::move(request);
  calls_ = &outputCalls_;
}

std::optional<KeptPosition> RunDriver::keptPosition(std::string_view log) {
  std::optional<LogPosition> p = history_->position(log);
  if (!p) return std::nullopt;
  return std::move(*p);
}

void RunDriver::saveHistory() {
  if (history_ == nullptr || !historyRequest_->save) return;
  RunRecord runRecord;
  runRecord.started = startedAt_;
  double elapsed = clock_.secondsSinceMidnight() - startSeconds_;
  if (elapsed < 0) elapsed += 24 * 3600;
  runRecord.elapsedSeconds = elapsed;
  try {
    const auto keep = [&](std::string_view log, LogKeeping& keeping, const std::string& scanState,
                          const StatisticsRecord& totals, const CallTally* calls) {
      LogPosition position;
      static_cast<KeptPosition&>(position) = keeping.finish(scanState, totals, calls);
      position.log = std::string(log);
      position.hostPath = keeping.facts().hostPath;
      keeping.book().forEachDay(
          [&](const DayCounts& day) { history_->addDays(log, std::span(&day, 1)); });
      history_->setPosition(position);
      runRecord.logs.push_back(
          {std::string(log), keeping.startOffset(), keeping.facts().bytes, keeping.facts().lines});
    };
    if (raKeeping_) keep(kActivityLog, *raKeeping_, raScanState_, raTotals_, nullptr);
    if (fdKeeping_) keep(kMailerLog, *fdKeeping_, fdScanState_, fdTotals_, calls_);
    history_->addRun(runRecord);
    // A run stopped before the commit leaves the history as it was; once
    // the history holds the run, the success entry that says so follows
    // whatever signal comes meanwhile (writeReport lets it go after).
    checkInterrupt();
    history_->commit();
    holdInterrupts(true);
  } catch (const HistoryNotSaved& failure) {
    historyNotSaved_ = true;
    say(std::string(failure.what()) + "\n");
  }
}

bool RunDriver::readHistoryDays() {
  try {
    historyDays_ = history_->days(historyRequest_->from, historyRequest_->to);
    historyRead_ = true;
  } catch (const std::exception& failure) {
    diagnostics_ << failure.what() << "; no output was written\n";
    diagnostics_.flush();
  }
  return historyRead_;
}

int RunDriver::writeRequestedOutputs() {
  if (!outputs_.any()) return 0;
  RunSummary run =
      summariseRun(state_, record_, outputCalls_, scannedLogs_->scannedLogs(), std::move(date_));
  run.startedAt = startedAt_;
  run.remoteMailers = remoteMailers_;
  if (historyRead_) {
    run.history = &historyDays_;
    run.historyFrom = historyRequest_->from;
    run.historyTo = historyRequest_->to;
  }
  return writeOutputs(outputs_, run, outputFd_, diagnostics_);
}

void RunDriver::sayInternalError(const char* what) noexcept {
  try {
    say("tallyrix: error " + std::to_string(kInternalError) + " (other error): " + what + "\n");
  } catch (...) {
  }
}

void RunDriver::say(std::string_view line) noexcept {
  if (messages_ == nullptr) return;
  try {
    *messages_ << line;
    messages_->flush();
  } catch (...) {
  }
}

int RunDriver::statusAfterInterruption(int signal) const {
  // After the success entry only the closing screen is left, and the run
  // has done all it had to do.
  if (state_.logEntriesWritten > 0) return 0;
  return 128 + signal;
}

void RunDriver::startUpScreen() {
  console_.textMode();
  console_.clearScreen();
  console_.setColour(palette::kTitleFrame);
  console_.drawFrame(1, 27, 5, 54);
  console_.setColour(palette::kTitle);
  console_.printCentred(2, "Tallyrix  " + std::string(kVersionText));
  console_.printCentred(3, "Millbrook DataWare");
  console_.printCentred(4, kStartUpNotice);
  console_.setWindow(6, 20);
  console_.setColour(palette::kAnnouncement);
  console_.locate(7, 1);
  console_.write("Reading TALLYRIX.CTL");
  console_.setColour(palette::kControlFileMarks);
}

void RunDriver::scanLogs() {
  const RunSettings& settings = state_.settings;
  files_.changeDir(settings.raLogDir);
  console_.setColour(palette::kLogName);
  console_.write(" " + settings.raLogName + " =>");
  const FileId styleLog = detectRaLogStyle();
  detectMailerLogStyle();
  const RaLogStyle& style = raLogStyleNamed(state_.raLogStyle);
  if (history_ != nullptr) {
    const std::string today = isoToday();
    raKeeping_ = std::make_unique<LogKeeping>(std::string(style.name), style.dating,
                                              keptPosition(kActivityLog), today);
    if (settings.fdLogDir != ";") {
      fdKeeping_ = std::make_unique<LogKeeping>(std::string(mailerStyle_->name),
                                                mailerStyle_->dating, keptPosition(kMailerLog),
                                                today);
    }
  }
  // Opened aside while the activity log is open: a mailer log that is the
  // same file then fails to open (no file is open twice in a run) and is
  // read the usual way.
  std::unique_ptr<FdLogAside> aside = countFdLogAside();
  files_.close(styleLog);
  console_.show();

  if (!style.titleDateFromLog) record_.activityAsOf = clock_.date();
  RaLogScanner raScanner(files_, console_, clock_);
  raScanner.scan(style, settings.raLogName, record_, raKeeping_.get());
  if (raKeeping_) {
    raTotals_ = record_;
    raScanState_ = raScanner.scanState();
  }

  console_.setColour(palette::kLogName);
  if (settings.fdLogDir != ";") {
    console_.write(" " + settings.fdLogName + " =>");
    console_.setColour(palette::kMarks);
    files_.changeDir(settings.fdLogDir);
    console_.show();
    FdLogScanner fdScanner(files_, console_, clock_);
    // Kept apart for a history, which keeps each log's totals.
    StatisticsRecord& fdRecord = fdKeeping_ ? fdTotals_ : record_;
    const MailerLogStyle* seen =
        mailerStyleSeen_ ? mailerStyle_ : mailerLogStyleOfFile(settings.fdLogName);
    if (seen != nullptr && seen != mailerStyle_) {
      mailerStyle_ = seen;
      if (fdKeeping_) {
        fdKeeping_ = std::make_unique<LogKeeping>(std::string(seen->name), seen->dating,
                                                  keptPosition(kMailerLog), isoToday());
      }
    }
    if (mailerStyle_ != &kFrontDoorLogStyle) state_.mailerLogStyle = mailerStyle_->name;
    if (mailerStyle_ == &kBinkdLogStyle) {
      scanBinkdLog(fdRecord);
      return;
    }
    if (aside && aside->endScan(fdScanner, console_, settings.fdLogName, fdRecord)) {
      if (fdKeeping_) {
        fdScanState_ = aside->scanState();
        addCounts(record_, fdTotals_);
      }
      return;
    }
    fdScanner.tallyCallsInto(calls_);
    fdScanner.scan(settings.fdLogName, fdRecord, settings.netmailMatchText, fdKeeping_.get());
    if (fdKeeping_) {
      fdScanState_ = fdScanner.lastScanState();
      addCounts(record_, fdTotals_);
    }
  } else {
    console_.write(" => No FrontDoor Log <= ");
    console_.setColour(palette::kMarks);
  }
}

std::unique_ptr<FdLogAside> RunDriver::countFdLogAside() {
  const RunSettings& settings = state_.settings;
  if (settings.fdLogDir == ";" || !mailerStyle_->countsAside) return nullptr;
  return FdLogAside::start(files_, settings.fdLogDir, settings.fdLogName,
                           settings.netmailMatchText, calls_, fdKeeping_.get(),
                           !console_.marksSeen());
}

FileId RunDriver::detectRaLogStyle() {
  // No end-of-file test: a log with no recognisable line fails with 62 on
  // the read past its end, as an empty one does on its first read.
  FileId log = files_.openRead(state_.settings.raLogName);
  while (state_.raLogStyle.empty()) {
    std::string_view line;
    if (!files_.nextLine(log, line)) {
      say("tallyrix: warning: " + state_.settings.raLogName +
          ": no line looks like a RemoteAccess activity log\n");
      files_.failPastEnd(log);
    }
    console_.setColour(palette::kStyleMark);
    for (const RaLogStyle* style : raLogStyles()) {
      if (style->recognises(line)) {
        console_.write(" \xfe");
        state_.raLogStyle = style->name;
        break;
      }
    }
    console_.setColour(palette::kMarks);
  }
  return log;
}

const MailerLogStyle* RunDriver::mailerLogStyleOfFile(const std::string& name) {
  // Whatever fails here is met again by the scan at its own time.
  FileId log = 0;
  const MailerLogStyle* style = nullptr;
  try {
    log = files_.openRead(name);
    std::string_view line;
    // binkd starts its log with a line of its own; a FrontDoor log starts
    // with an empty line before its first day header.
    constexpr int kLinesLooked = 8;
    style = &kFrontDoorLogStyle;
    for (int i = 0; i < kLinesLooked && files_.nextLine(log, line); ++i) {
      if (line.empty()) continue;
      style = &mailerLogStyleOf(line);
      break;
    }
    files_.close(std::exchange(log, 0));
  } catch (const RunError&) {
    if (log != 0) {
      try {
        files_.close(log);
      } catch (const RunError&) {
      }
    }
    return nullptr;
  }
  return style;
}

void RunDriver::detectMailerLogStyle() {
  const RunSettings& settings = state_.settings;
  if (settings.fdLogDir == ";") return;
  // Looked at while the activity log is open, named through its directory
  // from here, as the count aside opens it: a mailer log that is the same
  // file cannot be opened, and is counted as every log was. A log that
  // cannot be named so (a drive-relative name, "E:BINKD") is looked at
  // again from its own directory before its scan.
  std::string name = settings.fdLogDir;
  if (!name.empty() && name.back() != '\\' && name.back() != '/' && name.back() != ':') {
    name += '\\';
  }
  name += settings.fdLogName;
  const MailerLogStyle* style = mailerLogStyleOfFile(name);
  mailerStyleSeen_ = style != nullptr;
  mailerStyle_ = style != nullptr ? style : &kFrontDoorLogStyle;
}

std::string RunDriver::isoToday() {
  const std::string d = clock_.date();
  return d.substr(6, 4) + "-" + d.substr(0, 2) + "-" + d.substr(3, 2);
}

void RunDriver::scanBinkdLog(StatisticsRecord& fdRecord) {
  const std::string today = isoToday();
  BinkdLogScanner scanner(files_, console_, clock_);
  scanner.tallyCallsInto(calls_);
  scanner.scan(state_.settings.fdLogName, fdRecord, today, fdKeeping_.get());
  remoteMailers_ = scanner.remoteMailers();
  if (fdKeeping_) {
    fdScanState_ = scanner.lastScanState();
    addCounts(record_, fdTotals_);
  }
}

void RunDriver::closingScreen() {
  console_.clearWindow();
  console_.resetWindow();
  console_.textMode();
  console_.setColour(palette::kTimeFrame);
  console_.drawFrame(8, 20, 12, 60);
  console_.setColour(palette::kTimeText);
  console_.printCentred(10, "Tallyrix took " + std::to_string(state_.elapsedSeconds) + " seconds");
  files_.changeDir(state_.settings.homeDir);
  console_.setColour(palette::kThanksFrame);
  console_.drawFrame(15, 20, 17, 60);
  console_.setColour(palette::kThanksText);
  console_.printCentred(16, "Thanks for using Tallyrix " + std::string(kVersionText) + " ");
  console_.setColour(palette::kScreen);
  for (int i = 0; i < 2; ++i) console_.writeLine("\r");
  console_.pause(1);
}

}  // namespace tallyrix
