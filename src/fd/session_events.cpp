#include "fd/session_events.h"

namespace tallyrix::fd {

template <typename Marks>
void countNetmailMessage(std::string_view line, std::string_view netmailMatchText,
                         StatisticsRecord& record, Marks& marks) {
  showMark(marks, block(colour::LightMagenta));
  const bool carried = netmailMatchText.empty() ? !line.empty() : contains(line, netmailMatchText);
  if (carried) {
    showMark(marks, kDot);
    ++record.netMailMsgRcvd;
  }
}

template void countNetmailMessage(std::string_view, std::string_view, StatisticsRecord&, Console&);
template void countNetmailMessage(std::string_view, std::string_view, StatisticsRecord&, MarkTape&);

}  // namespace tallyrix::fd
