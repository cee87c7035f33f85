#include "ra/ra_log_scanner.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

#include "base/log_line.h"
#include "base/state_text.h"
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

}  // namespace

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
    forEachBatch(files_, log, [&](std::span<const std::string_view> batch) {
      style.countLines(batch, record, console_);
      lastLine.copy(batch.back());
    });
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
        style.countLines(lines, record, console_);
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
