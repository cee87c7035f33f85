#include "base/log_keeping.h"

#include <algorithm>

#include "base/state_text.h"

namespace tallyrix {

namespace {

constexpr std::uint64_t kDigestBytes = 4096;

}  // namespace

bool LogKeeping::mayResume(Files& files, FileId log) const {
  if (!previous_ || !previous_->resumable || previous_->style != style_) return false;
  const KeptPosition& p = *previous_;
  // A layer that cannot tell which file it read gives zeros, which are no
  // file's.
  if (identity_.device == 0 && identity_.inode == 0) return false;
  if (identity_.device != p.device || identity_.inode != p.inode) return false;
  if (identity_.size < p.offset || p.offset > p.size) return false;
  const std::uint64_t head = std::min(kDigestBytes, p.size);
  if (files.digestOf(log, 0, head) != p.headDigest) return false;
  const std::uint64_t tail = std::min(kDigestBytes, p.offset);
  return files.digestOf(log, p.offset - tail, p.offset) == p.tailDigest;
}

bool LogKeeping::splitState(std::string& scan, std::string& book, std::string& calls) const {
  StateReader in(previous_->scannerState);
  scan = in.bytes("scan");
  book = in.bytes("book");
  calls = in.bytes("calls");
  return in.done();
}

bool LogKeeping::loadsInto(CallTally* calls, const std::string& state) {
  if (calls == nullptr) return true;
  if (state.empty()) return false;
  StateReader in(state);
  return calls->loadState(in) && in.done();
}

void LogKeeping::ended(Files& files, FileId log) {
  end_ = files.textEnd(log);
  facts_ = files.readFacts(log);
  const std::uint64_t tail = std::min(kDigestBytes, end_.offset);
  tailDigest_ = files.digestOf(log, end_.offset - tail, end_.offset);
}

KeptPosition LogKeeping::finish(std::string_view scanState, const StatisticsRecord& counts,
                                const CallTally* calls) {
  book_->follow(counts, calls);
  book_->finish(today_);
  KeptPosition next;
  next.device = identity_.device;
  next.inode = identity_.inode;
  next.offset = end_.offset;
  // A last line without its line end may still grow: the next run goes on
  // only past the CR LF that this run's stamp put after it.
  next.skipStampLineEnd = end_.lastLineUnended;
  next.size = identity_.size;
  next.headDigest = identity_.headDigest;
  next.tailDigest = tailDigest_;
  // A log that grew while it was read is counted past the size its head
  // digest was taken at.
  next.resumable = (identity_.device != 0 || identity_.inode != 0) && end_.offset <= identity_.size;
  next.style = style_;
  StateWriter state;
  state.bytes("scan", scanState);
  state.bytes("book", book_->saveState());
  std::string callState;
  if (calls != nullptr) {
    StateWriter callWriter;
    calls->saveState(callWriter);
    callState = callWriter.text();
  }
  state.bytes("calls", callState);
  next.scannerState = state.text();
  next.totals = counts;
  next.lastMoment = book_->lastMoment();
  next.linesAtLastMoment = book_->linesAtLastMoment();
  return next;
}

}  // namespace tallyrix
