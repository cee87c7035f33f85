#include "platform/line_parts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

#include "platform/interrupt.h"

namespace tallyrix {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNoStart = kUnknown - 1;
constexpr std::uint64_t kNoLimit = kUnknown;

struct Part {
  std::uint64_t share = 0;  // where its share of the bytes begins
  // Where its lines begin: kUnknown until its thread has looked, kNoStart
  // when no line begins in its share.
  std::atomic<std::uint64_t> start{kUnknown};
  std::uint64_t lines = 0;
  std::optional<std::uint64_t> endMark;
  LineReader::Stop stop;
  std::atomic<bool> done{false};  // counted all it will
  std::uint64_t bytesEnd = 0;     // the offset reading stopped at
  bool reachedLimit = false;      // read to the next part's start, not to the file's end
  std::exception_ptr failure;
};

// The bytes of part `index` for its reader: from its start to the start of
// the next part that has one, which is learnt once reading gets there.
class PartSource : public ByteSource {
 public:
  PartSource(ByteRanges& file, std::vector<Part>& parts, std::size_t index)
      : file_(file), parts_(parts), at_(parts[index].start.load()), next_(index + 1) {
    limit_ = next_ < parts_.size() ? parts_[next_].share : kNoLimit;
  }

  std::size_t read(char* buffer, std::size_t size) override {
    while (at_ >= limit_ && next_ < parts_.size()) {
      // No part starts before its share, so reading can go on to there
      // before it has to know where the next part starts.
      Part& next = parts_[next_];
      next.start.wait(kUnknown);
      const std::uint64_t start = next.start.load();
      if (start != kNoStart) {
        limit_ = start;
        break;
      }
      ++next_;
      limit_ = next_ < parts_.size() ? parts_[next_].share : kNoLimit;
    }
    if (at_ >= limit_) {
      reachedLimit_ = true;
      return 0;
    }
    const std::size_t n = file_.readAt(
        at_, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - at_)));
    at_ += n;
    return n;
  }

  std::uint64_t at() const { return at_; }
  bool reachedLimit() const { return reachedLimit_; }

 private:
  ByteRanges& file_;
  std::vector<Part>& parts_;
  std::uint64_t at_;
  std::size_t next_;
  std::uint64_t limit_;
  bool reachedLimit_ = false;
};

// Where part `index` starts: past the first LF at or after the byte before
// its share, if that is before the next share (or the end of the file).
std::uint64_t findStart(ByteRanges& file, const Part& part, std::uint64_t shareEnd,
                        std::vector<char>& window) {
  for (std::uint64_t at = part.share - 1; at < shareEnd;) {
    const std::size_t n = file.readAt(at, window.data(), window.size());
    if (n == 0) break;
    if (const void* lf = std::memchr(window.data(), '\n', n)) {
      const std::uint64_t start =
          at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - window.data()) + 1;
      return start < shareEnd ? start : kNoStart;
    }
    at += n;
  }
  return kNoStart;
}

// The bytes before `start`, as PartCount::bytesBefore gives them.
BytesBefore bytesBefore(ByteRanges& file, std::uint64_t start, std::span<char> room) {
  const std::uint64_t from = start - std::min<std::uint64_t>(start, room.size());
  std::size_t got = 0;
  while (from + got < start) {
    const std::size_t n =
        file.readAt(from + got, room.data() + got, static_cast<std::size_t>(start - from - got));
    if (n == 0) break;
    got += n;
  }
  if (from + got != start) return {{}, false};
  return {std::string_view(room.data(), got), from == 0};
}

void countPart(ByteRanges& file, std::vector<Part>& parts, std::size_t index, PartCount& count,
               const std::shared_ptr<const SearchedTexts>& texts, const std::atomic<bool>& stop) {
  Part& part = parts[index];
  // Done, whatever happens, so that no part waiting for this one waits on.
  struct Done {
    Part& part;
    ~Done() {
      part.done.store(true);
      part.done.notify_all();
    }
  } done{part};
  try {
    if (index > 0) {
      std::vector<char> window(PartedCount::kWindow);
      const std::uint64_t shareEnd =
          index + 1 < parts.size() ? parts[index + 1].share : file.size();
      part.start.store(findStart(file, part, shareEnd, window));
    } else {
      part.start.store(0);
    }
  } catch (...) {
    // The part before reads these bytes in its turn, and meets whatever
    // failed here at its own place in the lines, or not at all.
    part.start.store(kNoStart);
  }
  part.start.notify_all();
  if (part.start.load() == kNoStart) return;
  try {
    PartSource source(file, parts, index);
    LineReader reader(source, PartedCount::kBlock);
    reader.searchLongLinesFor(texts);
    std::array<std::string_view, 512> room;
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t n = reader.next(room);
      if (n == 0) break;
      count.count(std::span<const std::string_view>(room.data(), n));
      part.lines += n;
    }
    const std::uint64_t start = part.start.load();
    if (const auto mark = reader.endMarkOffset()) part.endMark = start + *mark;
    part.stop = reader.stop();
    part.stop.offset += start;
    part.bytesEnd = source.at();
    part.reachedLimit = source.reachedLimit();
  } catch (...) {
    part.failure = std::current_exception();
  }
}

}  // namespace

std::size_t PartedCount::partsFor(ByteRanges& file) {
  const std::uint64_t byShare =
      std::max<std::uint64_t>(1, file.size() / std::max<std::uint64_t>(1, file.leastShare()));
  return static_cast<std::size_t>(
      std::min<std::uint64_t>({byShare, std::max(1U, file.threads()), kMostParts}));
}

bool PartedCount::count(ByteRanges& file, std::span<PartCount* const> counts,
                        const std::atomic<bool>& stop, std::span<bool> used) {
  const std::shared_ptr<const SearchedTexts> texts = file.longLineTexts();
  const std::uint64_t size = file.size();
  std::vector<Part> parts(counts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].share = size / parts.size() * i + size % parts.size() * i / parts.size();
    used[i] = false;
    counts[i]->waitBefore_ = [&parts, i] {
      for (std::size_t j = 0; j < i; ++j) parts[j].done.wait(false);
    };
    counts[i]->bytesBefore_ = [&file, &parts, i](std::span<char> room) {
      return bytesBefore(file, parts[i].start.load(), room);
    };
  }
  // Every share after the first must begin past the file's first byte.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].share == 0) return false;
  }
  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 1; i < parts.size(); ++i) {
      threads.push_back(startThreadWithoutSignals([&file, &parts, i, &counts, &texts, &stop] {
        countPart(file, parts, i, *counts[i], texts, stop);
      }));
    }
  } catch (...) {
    // The parts without a thread never start, so the ones before them read
    // on past their shares.
    for (std::size_t i = threads.size() + 1; i < parts.size(); ++i) {
      parts[i].start.store(kNoStart);
      parts[i].start.notify_all();
      parts[i].done.store(true);
      parts[i].done.notify_all();
    }
  }
  countPart(file, parts, 0, *counts[0], texts, stop);
  for (std::thread& thread : threads) thread.join();
  if (stop.load()) return false;

  // The first failure in the order of the lines is the one reading the
  // file whole would have met; the parts up to it are the ones whose lines
  // it would have taken.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].start.load() == kNoStart) continue;
    used[i] = true;
    if (parts[i].failure) std::rethrow_exception(parts[i].failure);
  }
  PartsEnd end;
  const Part* last = nullptr;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!used[i]) continue;
    const Part& part = parts[i];
    // A text that a 0x1A ends is read whole, where what is read past the
    // mark is what a reader reading it whole would have read; and a part
    // that ended short of the next one's start found the file shorter.
    if (part.endMark) return false;
    if (last != nullptr && !last->reachedLimit) return false;
    end.lines += part.lines;
    last = &part;
  }
  if (last == nullptr || last->reachedLimit) return false;
  end.stop = last->stop;
  end.bytes = last->bytesEnd;
  file.readThrough(end);
  return true;
}

}  // namespace tallyrix
