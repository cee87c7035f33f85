#include "fd/fd_log_aside.h"

#include <new>
#include <utility>

#include "platform/interrupt.h"

namespace tallyrix {

FdLogAside::FdLogAside(Files& files, std::string_view name, std::string_view netmailMatchText,
                       CallTally* calls, LogKeeping* keeping, bool dropMarks)
    : files_(files), netmailMatchText_(netmailMatchText), runCalls_(calls), keeping_(keeping) {
  tape_.dropMarks(dropMarks);
  AsideRead aside;
  try {
    if (runCalls_ != nullptr) calls_ = std::make_unique<CallTally>();
    files_.searchLongLinesFor(FdLogScanner::searchedTexts(netmailMatchText_));
    aside = files_.openReadAside(name);
  } catch (...) {
    return;
  }
  if (aside.feed == nullptr) return;
  file_ = aside.file;
  LineFeed& feed = *aside.feed;
  try {
    if (keeping_ != nullptr) {
      keeping_->opened(files_, file_, counts_, calls_.get(), [this](std::string_view state) {
        return FdLogScanner::loadScanState(state, pending_);
      });
    }
    thread_ = startThreadWithoutSignals([this, &feed] {
      try {
        FdLogScanner::countAside(feed, counts_, tape_, calls_.get(), netmailMatchText_, stopping_,
                                 keeping_ != nullptr ? &keeping_->book() : nullptr, &pending_);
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

FdLogAside::~FdLogAside() {
  stop();
  closeLog();
}

std::unique_ptr<FdLogAside> FdLogAside::start(Files& files, std::string_view logDir,
                                              std::string_view logName,
                                              std::string_view netmailMatchText, CallTally* calls,
                                              LogKeeping* keeping, bool dropMarks) {
  // The log's directory is entered from the current one, so the log is
  // named from here through it. Should that name the file otherwise than
  // entering the directory does, the file layer does not take it as read,
  // and the log is read again.
  try {
    std::string name(logDir);
    if (!name.empty() && name.back() != '\\' && name.back() != '/' && name.back() != ':') {
      name += '\\';
    }
    name += logName;
    auto aside = std::make_unique<FdLogAside>(files, name, netmailMatchText, calls, keeping,
                                               dropMarks);
    if (!aside->started()) return nullptr;
    return aside;
  } catch (const std::bad_alloc&) {
    // Short of memory for the count, the run reads the log the usual way.
    return nullptr;
  }
}

void FdLogAside::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void FdLogAside::closeLog() noexcept {
  const FileId file = std::exchange(file_, 0);
  if (file == 0) return;
  try {
    files_.close(file);
  } catch (...) {
  }
}

bool FdLogAside::finish() {
  if (thread_.joinable()) thread_.join();
  return file_ != 0 && !failed_ && !stopping_;
}

bool FdLogAside::takeAsRead(std::string_view logName) {
  return file_ != 0 && files_.takeAsRead(file_, logName);
}

bool FdLogAside::endScan(FdLogScanner& scanner, Console& console, std::string_view logName,
                         StatisticsRecord& record) {
  // The tape is looked at first: a log once taken as read and then read
  // again would give its 0x1A warning twice.
  if (!finish() || !tape_.playsInto(console) || !takeAsRead(logName)) {
    closeLog();
    return false;
  }
  if (keeping_ != nullptr) keeping_->ended(files_, file_);
  tape_.playInto(console);
  addCounts(record, counts_);
  if (runCalls_ != nullptr) *runCalls_ = std::move(*calls_);
  scanner.finishAside(std::exchange(file_, 0), logName);
  return true;
}

}  // namespace tallyrix
