#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/call_tally.h"
#include "base/console.h"
#include "base/mark_tape.h"
#include "base/statistics_record.h"
#include "fd/fd_log_scanner.h"
#include "platform/files.h"

namespace tallyrix {

// The mailer log counted on a thread of its own while the activity log is
// scanned: the two logs are independent, and each scan alone keeps a
// processor busy. Its counts, calls and marks are kept apart, to be taken
// into the run where its scan would have been, so the run shows and writes
// what it would have without it.
class FdLogAside {
 public:
  // Opens `name` aside and starts counting it, its calls too unless
  // `calls` (the run's tally, holding none yet) is nullptr. Nothing is
  // started when the file layer cannot read aside, the log cannot be
  // opened, or no thread can be had: the log is then scanned the usual way,
  // which meets any failure at its own time.
  // With `keeping`, the count goes on from where the history's last
  // counting stopped when it can, and is split by day (see LogKeeping).
  // With `dropMarks`, the count makes no marks (see MarkTape::dropMarks).
  FdLogAside(Files& files, std::string_view name, std::string_view netmailMatchText,
             CallTally* calls = nullptr, LogKeeping* keeping = nullptr, bool dropMarks = false);
  // Stops the count and closes the log, if endScan() did not take it.
  ~FdLogAside();
  FdLogAside(const FdLogAside&) = delete;
  FdLogAside& operator=(const FdLogAside&) = delete;

  // The count of the log `logName` in the directory `logDir`, entered from
  // the current one, started; nullptr when none could be (see above), or
  // memory for it was short.
  static std::unique_ptr<FdLogAside> start(Files& files, std::string_view logDir,
                                           std::string_view logName,
                                           std::string_view netmailMatchText, CallTally* calls,
                                           LogKeeping* keeping = nullptr, bool dropMarks = false);

  bool started() const { return file_ != 0; }

  // The hand-over, where the mailer log's scan would be, with `logName`
  // the log's name in the current directory now: once the count went to
  // the log's end, its marks can be shown as the scan would show them, and
  // the file layer takes the log as that file, the marks are shown on
  // `console`, the counts added to `record`, the calls put in the run's
  // tally, and `scanner` closes and stamps the log as its scan would: true.
  // Otherwise the log is closed with nothing taken from its count, to be
  // scanned the usual way: false.
  bool endScan(FdLogScanner& scanner, Console& console, std::string_view logName,
               StatisticsRecord& record);

  // The steps of endScan, for its tests. finish() waits for the count and
  // is true when it went to the log's end without a failure; its counts
  // are then in counts(), its marks on tape(). takeAsRead() asks the file
  // layer to take the log as `logName`.
  bool finish();
  bool takeAsRead(std::string_view logName);
  const StatisticsRecord& counts() const { return counts_; }
  const MarkTape& tape() const { return tape_; }
  // The counter's state where the count ended, as FdLogScanner keeps it.
  std::string scanState() const { return FdLogScanner::scanState(pending_); }

 private:
  void stop();
  void closeLog() noexcept;

  Files& files_;
  std::string netmailMatchText_;
  FileId file_ = 0;
  StatisticsRecord counts_;
  MarkTape tape_;
  CallTally* runCalls_;
  std::unique_ptr<CallTally> calls_;
  LogKeeping* keeping_;
  bool pending_ = false;
  std::atomic<bool> stopping_{false};
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace tallyrix
