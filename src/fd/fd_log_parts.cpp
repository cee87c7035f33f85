#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "fd/fd_log_scanner.h"

// The mailer log counted in parts. The one thing the counter carries from
// line to line is whether an outgoing call is pending; a part counts as if
// none were until a line tells, and should a line's count depend on it
// first, tells it from the lines just before the part, or else takes it
// from the parts before it, once they are done.

namespace tallyrix {

class FdLogScanner::CountOfPart : public PartCount {
 public:
  CountOfPart(std::span<const std::unique_ptr<CountOfPart>> before,
              std::string_view netmailMatchText, bool dropMarks)
      : before_(before),
        netmailMatchText_(netmailMatchText),
        counter_(record_, tape_, netmailMatchText) {
    tape_.dropMarks(dropMarks);
    if (!before_.empty()) counter_.startUnknown();
  }

  void count(std::span<const std::string_view> lines) override {
    std::size_t i = 0;
    for (; i < lines.size() && !counter_.stateKnown(); ++i) {
      if (needsStartState(lines[i])) counter_.settleStart(endStateBefore());
      counter_.count(lines[i]);
    }
    probe_.reset();
    countLines(counter_, nullptr, lines.subspan(i));
  }

  const StatisticsRecord& record() const { return record_; }
  const MarkTape& tape() const { return tape_; }
  const FdLineCounter& counter() const { return counter_; }

 private:
  // A counter of its own tells, line by line, whether a line's count
  // depends on whether a call was pending before it.
  struct Probe {
    explicit Probe(std::string_view netmailMatchText) : counter(record, tape, netmailMatchText) {
      tape.dropMarks(true);
    }
    StatisticsRecord record;
    MarkTape tape;
    FdLineCounter counter;
  };
  Probe& probe() {
    if (!probe_) probe_ = std::make_unique<Probe>(netmailMatchText_);
    return *probe_;
  }
  bool needsStartState(std::string_view line) {
    FdLineCounter& counter = probe().counter;
    counter.settleStart(false);
    counter.startUnknown();
    counter.count(line);
    return counter.needsStartState();
  }
  // Whether a call is pending after `line` if one was before it or not.
  bool pendingAfter(std::string_view line, bool before) {
    FdLineCounter& counter = probe().counter;
    counter.settleStart(before);
    counter.count(line);
    return counter.callPending();
  }
  // Whether a call was pending where this part starts, told by the lines
  // just before it: the last one that leaves it alike whether one was
  // pending before it or not says, the others leave it as they find it.
  // Nothing when those lines do not tell.
  std::optional<bool> stateFromLinesBefore() {
    std::vector<char> room(PartedCount::kWindow);
    Before before;
    try {
      before = bytesBefore(room);
    } catch (...) {
      return std::nullopt;
    }
    const std::string_view bytes = before.bytes;
    if (bytes.empty()) return before.fromFileStart ? std::optional(false) : std::nullopt;
    if (bytes.back() != '\n' || bytes.find('\x1a') != std::string_view::npos) return std::nullopt;
    for (std::size_t end = bytes.size() - 1;;) {
      const std::size_t lf = end == 0 ? std::string_view::npos : bytes.rfind('\n', end - 1);
      // A line begun before the bytes at hand may be longer than they.
      if (lf == std::string_view::npos && !before.fromFileStart) return std::nullopt;
      const std::size_t lineStart = lf == std::string_view::npos ? 0 : lf + 1;
      std::string_view line = bytes.substr(lineStart, end - lineStart);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const bool fromNone = pendingAfter(line, false);
      const bool fromOne = pendingAfter(line, true);
      if (fromNone == fromOne) return fromNone;
      if (fromNone) return std::nullopt;
      // None is pending before the log's first line.
      if (lf == std::string_view::npos) return false;
      end = lf;
    }
  }
  // Whether a call was pending where this part starts: told by the lines
  // before it, or else as the parts before it left it, once they are done;
  // a part that no line told of leaves it as it found it.
  bool endStateBefore() {
    if (const std::optional<bool> told = stateFromLinesBefore()) return *told;
    waitForPartsBefore();
    for (std::size_t i = before_.size(); i-- > 0;) {
      const FdLineCounter& counter = before_[i]->counter_;
      if (counter.stateKnown()) return counter.callPending();
    }
    return false;
  }

  std::span<const std::unique_ptr<CountOfPart>> before_;
  std::string_view netmailMatchText_;
  std::unique_ptr<Probe> probe_;
  StatisticsRecord record_;
  MarkTape tape_;
  FdLineCounter counter_;
};

bool FdLogScanner::countInParts(ByteRanges& file, StatisticsRecord& record, MarkTape& tape,
                                std::string_view netmailMatchText, const std::atomic<bool>& stop,
                                bool& pending) {
  const std::size_t n = PartedCount::partsFor(file);
  if (n < 2) return false;
  std::vector<std::unique_ptr<CountOfPart>> parts(n);
  std::vector<PartCount*> counts;
  for (std::size_t i = 0; i < n; ++i) {
    parts[i] = std::make_unique<CountOfPart>(std::span(parts).first(i), netmailMatchText,
                                             tape.dropsMarks());
    counts.push_back(parts[i].get());
  }
  const auto used = std::make_unique<bool[]>(n);
  if (!PartedCount::count(file, counts, stop, std::span<bool>(used.get(), n))) {
    return false;
  }
  // Each part was counted from nothing. Every counter but one only adds
  // what its part adds: a received file's take-back follows its count in
  // the same line, so its floor never acts. totalCallsMade is floored where
  // a dial fails: from x, a part with net change D (the floor left out)
  // that reached f from 0 reaches max(f, x + D) for any x >= 0.
  StatisticsRecord joined = record;
  pending = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!used[i]) continue;
    const CountOfPart& part = *parts[i];
    const std::int64_t before = joined.totalCallsMade;
    if (before < 0) return false;
    addCounts(joined, part.record());
    const std::int64_t f = part.record().totalCallsMade;
    joined.totalCallsMade = std::max(f, before + f - part.counter().callsFloored());
    if (part.counter().stateKnown()) pending = part.counter().callPending();
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (used[i]) tape.append(parts[i]->tape());
  }
  record = joined;
  return true;
}

}  // namespace tallyrix
