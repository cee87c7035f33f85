#include "ra/ra_line.h"

#include "base/log_line.h"

namespace tallyrix {

namespace {

constexpr std::size_t kDateLength = 13;

}  // namespace

void doRaWork(const RaLayout& layout, const RaRung& rung, std::string_view line,
              StatisticsRecord& record, MarkTape& marks) {
  switch (rung.work) {
    case RungWork::Count:
      marks.showMark(rung.mark);
      ++(record.*rung.counter);
      return;
    case RungWork::TakeDate:
      marks.showMark(rung.mark);
      record.activityAsOf.assign(
          columns(line, layout.eventColumn, layout.eventColumn + kDateLength - 1));
      return;
    case RungWork::MessageNumber:
      // Both searches run on every such line and each shows its mark whether
      // or not it finds its word, so the marks alone say nothing about them.
      marks.showMark(layout.messageMarks.first);
      marks.showMark(layout.messageMarks.posted);
      if (contains(line, kPostedText)) ++record.messagesPosted;
      marks.showMark(layout.messageMarks.deleted);
      if (contains(line, kDeletedText)) ++record.messagesDeleted;
      return;
    case RungWork::SpeedSuffix:
      marks.showMark(rung.mark);
      if (endsWith(line, " at 0 BPS")) {
        marks.showMark(layout.localLogOnMark);
        ++record.localLogOn;
      }
      return;
    case RungWork::Utility:
      marks.showMark(rung.mark);
      if (beginsWithAt(line, layout.packingColumn, "Packing message")) {
        marks.showMark(layout.packedMark);
        ++record.msgBasePacked;
      } else if (endsWith(line, "msgs relinked")) {
        marks.showMark(layout.linkedMark);
        ++record.msgBaseLinked;
      }
      return;
  }
}

}  // namespace tallyrix
