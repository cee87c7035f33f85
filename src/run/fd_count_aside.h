#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "base/mark_tape.h"
#include "base/statistics_record.h"
#include "platform/files.h"

namespace tallyrix {

// The mailer log counted on a thread of its own while the activity log is
// scanned: the two logs are independent, and each scan alone keeps a
// processor busy. Its counts and marks are kept apart, to be taken into the
// run where its scan would have been, so the run shows and writes what it
// would have without it.
class FdCountAside {
 public:
  // Opens `name` aside and starts counting it. Nothing is started when the
  // file layer cannot read aside, the log cannot be opened, or no thread
  // can be had: the log is then scanned the usual way, which meets any
  // failure at its own time.
  FdCountAside(Files& files, std::string_view name, std::string_view netmailMatchText);
  // Stops the count and closes the log, if finish() did not hand it on.
  ~FdCountAside();
  FdCountAside(const FdCountAside&) = delete;
  FdCountAside& operator=(const FdCountAside&) = delete;

  bool started() const { return file_ != 0; }

  // Waits for the count; true when it went to the log's end without a
  // failure. Its counts are then in counts() and its marks on tape().
  bool finish();
  // After finish(): true when the file layer takes the log as the file
  // that `logName` names in the current directory now. The log then stays
  // open for handOver(); otherwise it must be scanned again the usual way.
  bool takeAsRead(std::string_view logName);
  const StatisticsRecord& counts() const { return counts_; }
  const MarkTape& tape() const { return tape_; }
  // The open log, now the caller's to close.
  FileId handOver();

 private:
  void stop();

  Files& files_;
  std::string netmailMatchText_;
  FileId file_ = 0;
  StatisticsRecord counts_;
  MarkTape tape_;
  std::atomic<bool> stopping_{false};
  bool failed_ = false;
  std::thread thread_;
};

// Adds every counter of `counts` to `record`. Exact for a count made apart
// from a record whose counters it touches are still 0: a counter's floor at
// 0 then acts alike in both.
void addCounts(StatisticsRecord& record, const StatisticsRecord& counts);

}  // namespace tallyrix
