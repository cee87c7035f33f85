#pragma once

#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/chain_index.h"
#include "base/call_tally.h"
#include "base/console.h"
#include "base/day_book.h"
#include "base/log_keeping.h"
#include "base/mark_tape.h"
#include "base/statistics_record.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/line_parts.h"

namespace tallyrix {

// The mailer log's style, as the outputs and a history name it.
inline constexpr std::string_view kFdLogStyleName = "FrontDoor";

// The scan's work on one line after another: nine independent steps in a
// fixed order, so one line can count in several, where a step that is a
// chain acts only by its first matching rung. The marks go onto a tape: the
// console's, or one of their own when the log is counted where no screen
// can show them.
class FdLineCounter {
 public:
  FdLineCounter(StatisticsRecord& record, MarkTape& marks, std::string_view netmailMatchText)
      : record_(record), marks_(marks), netmailMatchText_(netmailMatchText) {}

  // Counts the line into the record and shows its marks, testing only the
  // rungs that the line's first bytes at the event column and its last
  // byte leave.
  void count(std::string_view line);
  // The same, walking every table plainly, rung by rung and text by text:
  // the reading of the tables that count() is tested against.
  void countByWalkingTables(std::string_view line);

  // The tests of every step's rungs, made at column 13: what the tests
  // build their lines from.
  static std::span<const LineTest> lineTests();

  // Every call is also counted into `calls` (by speed, connection types,
  // hour and date); nullptr, the default, counts none. Day headers are
  // noted by the scan, which alone reads every line.
  void tallyCallsInto(CallTally* calls) { calls_ = calls; }

  // Whether an outgoing call is pending (see callPending_): all the counter
  // carries from one line to the next.
  bool callPending() const { return callPending_; }
  void setCallPending(bool pending) { callPending_ = pending; }

  // For a count of a part of the log, which starts where the lines before
  // it may have left a call pending or not: the counter then counts as if
  // none were, until a line tells (an outgoing call, a connection, an
  // incoming call). A line whose count depends on it meanwhile (a "NO
  // CARRIER") sets needsStartState(), and is to be counted again once
  // settleStart() has been told the state.
  void startUnknown() { stateKnown_ = false; }
  bool stateKnown() const { return stateKnown_; }
  bool needsStartState() const { return needsStartState_; }
  void settleStart(bool pending) {
    callPending_ = pending;
    stateKnown_ = true;
    needsStartState_ = false;
  }

  // What the floor of totalCallsMade added to it (see DialFailure): a count
  // made apart from the lines before it takes back calls that were counted
  // there, and joining it needs to know how many it could not.
  std::int64_t callsFloored() const { return callsFloored_; }

 private:
  friend class FdLogScanner;
  // count(), inlined into the scan's loop over a block's lines.
  [[gnu::always_inline]] inline void countInLoop(std::string_view line);
  template <bool kPlainly, typename Rung>
  void act(const Rung& rung, std::string_view line, bool& endsPendingCall);

  StatisticsRecord& record_;
  MarkTape& marks_;
  std::string_view netmailMatchText_;
  // An outgoing call that a later "NO CARRIER" line may still take back as a
  // failed dial. A "Calling " line notes it. It ends when a "NO CARRIER" line
  // takes it back, or after the line that answers it ("CONNECT...") or shows
  // the line serving another call ("Incoming call at..."): the "NO CARRIER"
  // that ends a connected session is the session's end, not a failed dial.
  bool callPending_ = false;
  bool stateKnown_ = true;
  bool needsStartState_ = false;
  std::int64_t callsFloored_ = 0;
  CallTally* calls_ = nullptr;
};

class FdLogScanner {
 public:
  FdLogScanner(Files& files, Console& console, Clock& clock)
      : files_(files), console_(console), clock_(clock) {}

  // Reads the FrontDoor log in the current directory from its first line to
  // its end, counting into `record` and marking each recognised event, then
  // appends the stamp line "+ HH:MM:SS  Tallyrix <version> processed this
  // log" on a line of its own. `netmailMatchText` is what a "Msg #" line
  // must carry to count as netmail received. Failures are raised as
  // RunError.
  // With `keeping`, the scan goes on from where the history's last counting
  // stopped when it can (see LogKeeping), and splits its counts by day;
  // `record` then holds this log's counts alone.
  void scan(std::string_view logName, StatisticsRecord& record, std::string_view netmailMatchText,
            LogKeeping* keeping = nullptr);

  // The counting of a scan, for a thread of its own: counts the lines
  // `feed` gives into `record`, their marks onto `tape` and, unless it is
  // nullptr, every call into `calls`, to the end of the log or until `stop`
  // is set (looked at between batches). Failures are raised as scan raises
  // them.
  // With `book`, the counts are split by day, the count going on from
  // `*pending` (see FdLineCounter::callPending), which it leaves as the
  // count leaves it.
  static void countAside(LineFeed& feed, StatisticsRecord& record, MarkTape& tape,
                         CallTally* calls, std::string_view netmailMatchText,
                         const std::atomic<bool>& stop, DayBook* book = nullptr,
                         bool* pending = nullptr);

  // What the counter carries from line to line, as LogKeeping keeps it, and
  // back; the empty state is the state of a log's start.
  static std::string scanState(bool callPending);
  static bool loadScanState(std::string_view state, bool& callPending);
  // The state at the end of the last scan.
  const std::string& lastScanState() const { return scanState_; }
  // Ends a scan of the log open as `log`, whose lines were counted aside
  // and which the file layer has taken as read: closes it and appends the
  // stamp line as scan does.
  void finishAside(FileId log, std::string_view logName);

  // Every text that the scan searches a line for anywhere in it, the
  // netmail match text among them, for the file layer to keep findable in
  // lines too long to keep whole (Files::searchLongLinesFor). The views
  // last as long as `netmailMatchText` does.
  static std::vector<std::string_view> searchedTexts(std::string_view netmailMatchText);

  // From the next scan on, every call is also counted into `calls` (by
  // speed, connection types, hour and date); nullptr, the default, counts
  // none.
  void tallyCallsInto(CallTally* calls) { calls_ = calls; }

 private:
  // Counts the lines of the ranges' file in parts on several threads (see
  // PartedCount) into `record` and `tape`, as counting them one after the
  // other would, and sets `pending` as that would leave it; false, with
  // nothing counted, when the file is too small to split or the parts'
  // counts cannot be joined exactly, so that the lines are counted
  // through the feed. Defined in fd_log_parts.cpp.
  class CountOfPart;
  static bool countInParts(ByteRanges& file, StatisticsRecord& record, MarkTape& tape,
                           std::string_view netmailMatchText, const std::atomic<bool>& stop,
                           bool& pending);
  // Counts `lines`, each day header noted in `calls` first unless it is
  // nullptr: every scan's loop over a batch.
  static void countLines(FdLineCounter& counter, CallTally* calls,
                         std::span<const std::string_view> lines);

  Files& files_;
  Console& console_;
  Clock& clock_;
  CallTally* calls_ = nullptr;
  std::string scanState_;
};

}  // namespace tallyrix
