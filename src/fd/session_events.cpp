/*
 * Shows a netmail line's marks, and counts the line only when it matches.
 */
#include "fd/session_events.h"

namespace tallyrix::fd {

void countNetmailMessage(std::string_view line, std::string_view netmailMatchText,
                         StatisticsRecord& record, MarkTape& marks) {
  marks.showMark(block(colour::LightMagenta));
  // An empty match text never reaches contains(); the line's own emptiness decides instead.
  const bool carried = netmailMatchText.empty() ? !line.empty() : contains(line, netmailMatchText);
  if (carried) {
    marks.showMark(kDot);
    ++record.netMailMsgRcvd;
  }
}


}  // namespace tallyrix::fd
