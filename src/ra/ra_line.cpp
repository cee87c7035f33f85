#include "ra/ra_line.h"

#include "base/log_line.h"

namespace tallyrix {

namespace {

constexpr std::size_t kDateLength = 13;

}  // namespace

void doRaWork(const RaLayout& layout, const RaRung& rung, std::string_view line,
              StatisticsRecord& record, Console& console) {
  switch (rung.work) {
    case RungWork::Count:
      showMark(console, rung.mark);
      ++(record.*rung.counter);
      return;
    case RungWork::TakeDate:
      showMark(console, rung.mark);
      record.activityAsOf.assign(
          columns(line, layout.eventColumn, layout.eventColumn + kDateLength - 1));
      return;
    case RungWork::MessageNumber:
      // Both searches run on every such line and each shows its mark whether
      // or not it finds its word, so the marks alone say nothing about them.
      showMark(console, layout.messageMarks.first);
      showMark(console, layout.messageMarks.posted);
      if (contains(line, kPostedText)) ++record.messagesPosted;
      showMark(console, layout.messageMarks.deleted);
      if (contains(line, kDeletedText)) ++record.messagesDeleted;
      return;
    case RungWork::SpeedSuffix:
      showMark(console, rung.mark);
      if (endsWith(line, " at 0 BPS")) {
        showMark(console, layout.localLogOnMark);
        ++record.localLogOn;
      }
      return;
    case RungWork::Utility:
      showMark(console, rung.mark);
      if (beginsWithAt(line, layout.packingColumn, "Packing message")) {
        showMark(console, layout.packedMark);
        ++record.msgBasePacked;
      } else if (endsWith(line, "msgs relinked")) {
        showMark(console, layout.linkedMark);
        ++record.msgBaseLinked;
      }
      return;
  }
}

}  // namespace tallyrix
