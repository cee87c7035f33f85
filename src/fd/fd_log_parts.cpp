#include <algorithm>
#include <memory>
#include <vector>

#include "fd/fd_log_scanner.h"

// The mailer log counted in parts: each part from a line that settles the
// one thing the counter carries from line to line, whether an outgoing
// call is pending, and the parts' counts joined in order.

namespace tallyrix {

class FdLogScanner::CountOfPart : public PartCount {
 public:
  CountOfPart(std::string_view netmailMatchText, bool dropMarks)
      : netmailMatchText_(netmailMatchText), counter_(record_, tape_, netmailMatchText) {
    tape_.dropMarks(dropMarks);
  }

  // A line settles when it counts, marks and leaves the call pending alike
  // from both states of it.
  bool settles(std::string_view line) override {
    StatisticsRecord counted[2];
    // Made once, for the few lines a part looks at before it starts.
    if (!scratch_) scratch_ = std::make_unique<MarkTape[]>(2);
    MarkTape* const tapes = scratch_.get();
    bool pending[2];
    std::int64_t floored[2];
    for (int i = 0; i < 2; ++i) {
      tapes[i].forget();
      FdLineCounter counter(counted[i], tapes[i], netmailMatchText_);
      counter.setCallPending(i == 1);
      counter.count(line);
      pending[i] = counter.callPending();
      floored[i] = counter.callsFloored();
    }
    const auto& fields = counterFields();
    return pending[0] == pending[1] && floored[0] == floored[1] &&
           std::all_of(fields.begin(), fields.end(),
                       [&](const CounterField& field) {
                         return counted[0].*field.member == counted[1].*field.member;
                       }) &&
           tapes[0].holdsTheSameAs(tapes[1]);
  }

  void count(std::span<const std::string_view> lines) override {
    scratch_.reset();
    countLines(counter_, nullptr, lines);
  }

  const StatisticsRecord& record() const { return record_; }
  const MarkTape& tape() const { return tape_; }
  const FdLineCounter& counter() const { return counter_; }

 private:
  std::string_view netmailMatchText_;
  std::unique_ptr<MarkTape[]> scratch_;
  StatisticsRecord record_;
  MarkTape tape_;
  FdLineCounter counter_;
};

bool FdLogScanner::countInParts(ByteRanges& file, StatisticsRecord& record, MarkTape& tape,
                                std::string_view netmailMatchText, const std::atomic<bool>& stop,
                                bool& pending) {
  const std::size_t n = PartedCount::partsFor(file);
  if (n < 2) return false;
  std::vector<std::unique_ptr<CountOfPart>> parts;
  std::vector<PartCount*> counts;
  for (std::size_t i = 0; i < n; ++i) {
    parts.push_back(std::make_unique<CountOfPart>(netmailMatchText, tape.dropsMarks()));
    counts.push_back(parts.back().get());
  }
  const auto used = std::make_unique<bool[]>(n);
  const std::vector<std::string_view> searched = searchedTexts(netmailMatchText);
  if (!PartedCount::count(file, counts, std::make_shared<const SearchedTexts>(searched), stop,
                          std::span<bool>(used.get(), n))) {
    return false;
  }
  // Each part was counted from nothing. Every counter but one only adds
  // what its part adds: a received file's take-back follows its count in
  // the same line, so its floor never acts. totalCallsMade is floored where
  // a dial fails: from x, a part with net change D (the floor left out)
  // that reached f from 0 reaches max(f, x + D) for any x >= 0.
  StatisticsRecord joined = record;
  for (std::size_t i = 0; i < n; ++i) {
    if (!used[i]) continue;
    const CountOfPart& part = *parts[i];
    const std::int64_t before = joined.totalCallsMade;
    if (before < 0) return false;
    addCounts(joined, part.record());
    const std::int64_t f = part.record().totalCallsMade;
    joined.totalCallsMade = std::max(f, before + f - part.counter().callsFloored());
    pending = part.counter().callPending();
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (used[i]) tape.append(parts[i]->tape());
  }
  record = joined;
  return true;
}

}  // namespace tallyrix
