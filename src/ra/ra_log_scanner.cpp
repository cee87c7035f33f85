#include "ra/ra_log_scanner.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/log_line.h"
#include "base/state_text.h"
#include "platform/line_parts.h"
#include "ra/ra_line.h"

namespace tallyrix {

namespace {

// The first bytes of a line, kept in place so that the copy made from every
// batch of the log costs no allocation.
class Kept {
 public:
  void copy(std::string_view line) {
    size_ = std::min(line.size(), kStampCopyRoom);
    line.copy(bytes_, size_);
  }
  bool set(std::string_view bytes) {
    if (bytes.size() > kStampCopyRoom) return false;
    copy(bytes);
    return true;
  }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[kStampCopyRoom] = {};
  std::size_t size_ = 0;
};

// The counting of one part of the log: an activity log's counting carries
// nothing from one line to the next, so a part never waits for another.
class CountOfPart : public PartCount {
 public:
  CountOfPart(const RaLogStyle& style, bool dropMarks) : style_(style) {
    tape_.dropMarks(dropMarks);
  }
  void count(std::span<const std::string_view> lines) override {
    style_.countLines(lines, record_, tape_);
    last_.copy(lines.back());
    counted_ = true;
  }

  const StatisticsRecord& record() const { return record_; }
  MarkTape& tape() { return tape_; }
  const Kept& lastLine() const { return last_; }
  bool counted() const { return counted_; }

 private:
  const RaLogStyle& style_;
  StatisticsRecord record_;
  MarkTape tape_;
  Kept last_;
  bool counted_ = false;
};

}  // namespace

bool RaLogScanner::countInParts(const RaLogStyle& style, FileId log, StatisticsRecord& record,
                                void* lastLineKept) {
  Kept& lastLine = *static_cast<Kept*>(lastLineKept);
  ByteRanges* const ranges = files_.rangesOf(log);
  if (ranges == nullptr) return false;
  const std::size_t n = PartedCount::partsFor(*ranges);
  if (n < 2) return false;
  const bool dropMarks = console_.tape().dropsMarks();
  std::vector<std::unique_ptr<CountOfPart>> parts;
  std::vector<PartCount*> counts;
  for (std::size_t i = 0; i < n; ++i) {
    parts.push_back(std::make_unique<CountOfPart>(style, dropMarks));
    counts.push_back(parts.back().get());
  }
  const auto used = std::make_unique<bool[]>(n);
  // The parts' marks, joined in order onto the first part's tape, are
  // played onto the console as if the scan had written them there.
  const auto joinMarks = [&] {
    MarkTape& joined = parts[0]->tape();
    for (std::size_t i = 1; i < n; ++i) {
      if (used[i]) joined.append(parts[i]->tape());
    }
    return &joined;
  };
  const std::atomic<bool> never{false};
  bool counted = false;
  try {
    counted = PartedCount::count(*ranges, counts, never, std::span<bool>(used.get(), n));
  } catch (...) {
    // The marks of the lines before the failure show, as reading the log
    // whole would have shown them when it failed.
    joinMarks()->playInto(console_);
    throw;
  }
  // A console that cannot pass over the marks that scroll away unseen (see
  // MarkTape::playInto) is shown them by a scan of the whole log.
  if (!counted || !joinMarks()->playsInto(console_)) return false;
  parts[0]->tape().playInto(console_);
  for (std::size_t i = 0; i < n; ++i) {
    if (!used[i]) continue;
    const CountOfPart& part = *parts[i];
    addCounts(record, part.record());
    // The title date is the last day header's.
    if (!part.record().activityAsOf.empty()) record.activityAsOf = part.record().activityAsOf;
    if (part.counted()) lastLine = part.lastLine();
  }
  return true;
}

void RaLogScanner::scan(const RaLogStyle& style, std::string_view logName,
                        StatisticsRecord& record, LogKeeping* keeping) {
  if (style.marksTheScan) console_.setColour(palette::kMarksOnBlack);
  // A stamp may copy columns of the last line. Which line is the last is
  // known only once the reading is past it, so the line's first bytes are
  // kept from each batch's last line, before the next batch takes the
  // place its lines stand in.
  Kept lastLine;
  files_.searchLongLinesFor(searchedTexts(style.lineTests));
  FileId log = files_.openRead(logName);
  if (keeping == nullptr) {
    if (!countInParts(style, log, record, &lastLine)) {
      forEachBatch(files_, log, [&](std::span<const std::string_view> batch) {
        style.countLines(batch, record, console_.tape());
        lastLine.copy(batch.back());
      });
    }
  } else {
    // The title date of a style whose log gives none is the run's, not the
    // one kept with the totals.
    const std::string runDate = record.activityAsOf;
    keeping->opened(files_, log, record, nullptr, [&lastLine](std::string_view state) {
      StateReader in(state);
      return state.empty() ? lastLine.set({}) : lastLine.set(in.bytes("lastLine")) && in.done();
    });
    if (!style.titleDateFromLog) record.activityAsOf = runDate;
    DayBook& book = keeping->book();
    forEachBatch(files_, log, [&](std::span<const std::string_view> batch) {
      book.countBatch(batch, [&](std::span<const std::string_view> lines) {
        style.countLines(lines, record, console_.tape());
      });
      lastLine.copy(batch.back());
    });
    keeping->ended(files_, log);
    StateWriter out;
    out.bytes("lastLine", lastLine.view());
    scanState_ = out.text();
  }
  files_.close(log);

  // Not appendStampLine: a mark belongs between opening the log and
  // writing to it, so that a log that cannot be opened shows no mark.
  log = files_.openAppend(logName);
  if (style.marksTheScan) console_.write(" \xfe");
  std::string stamp;
  if (files_.lacksFinalLineEnd(log)) stamp = "\r\n";
  for (const StampPiece& piece : style.stamp) {
    switch (piece.field) {
      case StampField::Text:
        stamp += piece.text;
        break;
      case StampField::TimeOfDay:
        stamp += clock_.timeOfDay();
        break;
      case StampField::LastLineBytes:
        stamp += columns(lastLine.view(), piece.first, piece.last);
        break;
    }
  }
  stamp += "\r\n";
  files_.write(log, stamp);
  if (style.marksTheScan) console_.setColour(palette::kMarks);
  files_.close(log);
}

}  // namespace tallyrix
