#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/call_tally.h"
#include "base/day_book.h"
#include "base/statistics_record.h"
#include "platform/files.h"

namespace tallyrix {

// Where the last counting of a log stopped, and all a run needs to go on
// from there as if it had read the log from its first line.
struct KeptPosition {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t offset = 0;  // where the next line begins; see Files::startAt
  bool skipStampLineEnd = false;
  std::uint64_t size = 0;        // the log's size when it was counted
  std::uint64_t headDigest = 0;  // of its first 4 KiB (or all of it)
  std::uint64_t tailDigest = 0;  // of the up to 4 KiB before offset
  bool resumable = false;        // false: the log must be read whole next time
  std::string style;             // "Compact", "Expanded", "FrontDoor" or "binkd"
  std::string scannerState;      // what the scanner carries from line to line, as bytes
  StatisticsRecord totals;       // every counter up to offset, activityAsOf included
  std::string lastMoment;        // "YYYY-MM-DD HH:MM:SS" of the last dated line; "" when none
  std::int64_t linesAtLastMoment = 0;
};

// What the scan of one log does for a history: it goes on from where the
// last counting stopped when the log still holds what was counted, splits
// what it counts by day, and leaves what the next run needs.
class LogKeeping {
 public:
  // `style` names the log's style as the history keeps it; `previous` is
  // where the history's last counting of this log stopped, if anywhere.
  LogKeeping(std::string style, LineDating dating, std::optional<KeptPosition> previous,
             std::string today)
      : style_(std::move(style)),
        dating_(dating),
        previous_(std::move(previous)),
        today_(std::move(today)) {}

  // Right after the scan opened the log, before its first line: goes on
  // from the previous position when the log is the file counted then and
  // still holds, unchanged, the bytes up to it. Then `counts` takes the
  // totals up to it, `calls` (nullptr when the scan tallies none) and
  // the scanner's own state are taken from it, and true is returned;
  // loadScanState is called with the scanner's part of the state.
  // Otherwise the log is read from its start and only what the history does
  // not hold yet goes to its days. Either way the day book starts here.
  template <typename LoadScanState>
  bool opened(Files& files, FileId log, StatisticsRecord& counts, CallTally* calls,
              LoadScanState&& loadScanState) {
    identity_ = files.identify(log);
    std::string scanState, bookState, callState;
    resumed_ = mayResume(files, log) && splitState(scanState, bookState, callState) &&
               DayBook(dating_, counts, nullptr).loadState(bookState) &&
               loadsInto(calls, callState) && loadScanState(std::string_view(scanState)) &&
               files.startAt(log, previous_->offset, previous_->skipStampLineEnd);
    if (resumed_) {
      counts = previous_->totals;
    } else {
      counts = StatisticsRecord{};
      if (calls != nullptr) *calls = CallTally();
      loadScanState(std::string_view());
    }
    book_ = std::make_unique<DayBook>(dating_, counts, calls);
    if (resumed_) {
      book_->loadState(bookState);
    } else if (previous_) {
      book_->countOnlyAfter(previous_->lastMoment, previous_->linesAtLastMoment);
    }
    return resumed_;
  }

  DayBook& book() { return *book_; }

  // Right after the scan read the log's last line, before it closes it.
  void ended(Files& files, FileId log);

  // Once the scan is over: the position for the next run, with the
  // scanner's state at the log's end and the log's totals, and the days.
  // `counts` and `calls` are where the scan's counts ended up, which may
  // be other than those opened was given. Call once.
  KeptPosition finish(std::string_view scanState, const StatisticsRecord& counts,
                      const CallTally* calls);

  bool resumed() const { return resumed_; }
  const std::string& style() const { return style_; }
  const LogIdentity& identity() const { return identity_; }
  const ReadFacts& facts() const { return facts_; }
  std::uint64_t startOffset() const { return resumed_ ? previous_->offset : 0; }

 private:
  bool mayResume(Files& files, FileId log) const;
  bool splitState(std::string& scan, std::string& book, std::string& calls) const;
  static bool loadsInto(CallTally* calls, const std::string& state);

  std::string style_;
  LineDating dating_;
  std::optional<KeptPosition> previous_;
  std::string today_;
  LogIdentity identity_;
  TextEnd end_;
  std::uint64_t tailDigest_ = 0;
  ReadFacts facts_;
  bool resumed_ = false;
  std::unique_ptr<DayBook> book_;
};

}  // namespace tallyrix
