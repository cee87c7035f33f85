/*
 * Counts the mailer log on a second thread: the constructor opens the log and starts the scan,
 * finish() joins it, takeAsRead() asks the file layer to accept the open file, and handOver()
 * gives it up. The counts, the tape and failed_ are plain members written by that thread, so they
 * may be read only after the join.
 */
#include "run/fd_count_aside.h"

#include "fd/fd_log_scanner.h"
#include "platform/interrupt.h"

namespace tallyrix {

FdCountAside::FdCountAside(Files& files, std::string_view name, std::string_view netmailMatchText)
    : files_(files), netmailMatchText_(netmailMatchText) {
  AsideRead aside;
  try {
    files_.searchLongLinesFor(FdLogScanner::searchedTexts(netmailMatchText_));
    aside = files_.openReadAside(name);
  } catch (...) {
    return;
  }
  if (aside.feed == nullptr) return;
  file_ = aside.file;
  LineFeed& feed = *aside.feed;
  try {
    thread_ = startThreadWithoutSignals([this, &feed] {
      try {
        FdLogScanner::countAside(feed, counts_, tape_, netmailMatchText_, stopping_);
      } catch (...) {
        // Whatever went wrong (a signal included) is met again, at its own
        // time, by the scan the usual way.
        failed_ = true;
      }
    });
  } catch (...) {
    failed_ = true;
  }
}

FdCountAside::~FdCountAside() {
  stop();
  if (file_ == 0) return;
  try {
    files_.close(file_);
  } catch (...) {
  }
}

// The flag is raised before the join so that the count, which is given it, can end early.
void FdCountAside::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

bool FdCountAside::finish() {
  if (thread_.joinable()) thread_.join();
  return file_ != 0 && !failed_ && !stopping_;
}

bool FdCountAside::takeAsRead(std::string_view logName) {
  return file_ != 0 && files_.takeAsRead(file_, logName);
}

FileId FdCountAside::handOver() {
  const FileId file = file_;
  // Zero marks the log as given away, so the destructor leaves it open.
  file_ = 0;
  return file;
}

void addCounts(StatisticsRecord& record, const StatisticsRecord& counts) {
  for (const CounterField& field : counterFields()) record.*field.member += counts.*field.member;
}

}  // namespace tallyrix
