#include "ra/ra_log_scanner.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

#include "base/log_line.h"
#include "base/version.h"

namespace tallyrix {

namespace {

// The columns of the last line that a stamp copies, as one stretch from
// the first to the last of them (none when first is 0).
struct Stretch {
  std::size_t first = 0;
  std::size_t last = 0;
};

Stretch copiedStretch(std::span<const StampPiece> stamp) {
  Stretch stretch;
  for (const StampPiece& piece : stamp) {
    if (piece.field != StampField::LastLineBytes) continue;
    stretch.first = stretch.first == 0 ? piece.first : std::min(stretch.first, piece.first);
    stretch.last = std::max(stretch.last, piece.last);
  }
  return stretch;
}

// A few bytes copied out of a line, kept in place so that the copy made for
// every batch of the log costs no allocation.
class Kept {
 public:
  static constexpr std::size_t kRoom = 32;

  void copy(std::string_view text) {
    size_ = std::min(text.size(), kRoom);
    text.copy(bytes_, size_);
  }
  std::string_view view() const { return {bytes_, size_}; }

 private:
  char bytes_[kRoom] = {};
  std::size_t size_ = 0;
};

}  // namespace

void RaLogScanner::scan(const RaLogStyle& style, std::string_view logName,
                        StatisticsRecord& record) {
  if (style.marksTheScan) console_.setColour(colour::LightCyan, colour::Black);
  // A stamp that copies the last line's columns needs to know which line
  // is the last, which is known only once the reading is past it: the
  // columns are copied from each batch's last line, before the next batch
  // takes the place its lines stand in.
  const Stretch stretch = copiedStretch(style.stamp);
  if (stretch.first != 0 && stretch.last - stretch.first + 1 > Kept::kRoom) {
    throw std::logic_error("a stamp copies more of the last line than is kept");
  }
  Kept lastLine;
  FileId log = files_.openRead(logName);
  forEachBatch(files_, log, [&](std::span<const std::string_view> batch) {
    style.countLines(batch, record, console_);
    if (stretch.first != 0) lastLine.copy(columns(batch.back(), stretch.first, stretch.last));
  });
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
      case StampField::Version:
        stamp += kVersionText;
        break;
      case StampField::LastLineBytes:
        stamp += columns(lastLine.view(), piece.first - stretch.first + 1,
                         piece.last - stretch.first + 1);
        break;
    }
  }
  stamp += "\r\n";
  files_.write(log, stamp);
  if (style.marksTheScan) console_.setColour(colour::LightCyan);
  files_.close(log);
}

}  // namespace tallyrix
