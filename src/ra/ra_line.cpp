#include "ra/ra_line.h"

#include "base/log_line.h"

namespace tallyrix {

namespace {

constexpr std::size_t kDateLength = 13;

bool matches(const Rung& rung, std::string_view line, std::size_t eventColumn) {
  return rung.test == RungTest::EndsWith ? endsWith(line, rung.text)
                                         : beginsWithAt(line, eventColumn, rung.text);
}

void doWork(const RaLayout& layout, const Rung& rung, std::string_view line,
            StatisticsRecord& record, Console& console) {
  switch (rung.work) {
    case RungWork::Count:
      printMark(console, rung.mark);
      ++(record.*rung.counter);
      return;
    case RungWork::TakeDate:
      printMark(console, rung.mark);
      record.activityAsOf.assign(
          columns(line, layout.eventColumn, layout.eventColumn + kDateLength - 1));
      return;
    case RungWork::MessageNumber:
      // Both searches run on every such line and each shows its mark whether
      // or not it finds its word, so the marks alone say nothing about them.
      printMark(console, layout.messageMarks.first);
      printMark(console, layout.messageMarks.posted);
      if (contains(line, "posted")) ++record.messagesPosted;
      printMark(console, layout.messageMarks.deleted);
      if (contains(line, "deleted")) ++record.messagesDeleted;
      return;
  }
}

void runChain(const RaLayout& layout, std::string_view line, std::uint64_t candidates,
              StatisticsRecord& record, Console& console) {
  for (std::uint64_t left = candidates; left != 0; left &= left - 1) {
    const Rung& rung = layout.chain[static_cast<std::size_t>(std::countr_zero(left))];
    if (matches(rung, line, layout.eventColumn)) {
      doWork(layout, rung, line, record, console);
      return;
    }
  }
}

}  // namespace

void countRaSteps(const RaLayout& layout, std::string_view line, std::uint64_t candidates,
                  StatisticsRecord& record, Console& console) {
  if (endsWith(line, kSpeedSuffix)) {
    printMark(console, kPlainMark);
    if (endsWith(line, " at 0 BPS")) {
      printMark(console, layout.localLogOnMark);
      ++record.localLogOn;
    }
  }

  runChain(layout, line, candidates, record, console);

  if (beginsWithAt(line, layout.utilityColumn, kUtilityName)) {
    printMark(console, kPlainMark);
    if (beginsWithAt(line, layout.packingColumn, "Packing message")) {
      printMark(console, layout.packedMark);
      ++record.msgBasePacked;
    } else if (endsWith(line, "msgs relinked")) {
      printMark(console, layout.linkedMark);
      ++record.msgBaseLinked;
    }
  }
}

}  // namespace tallyrix
