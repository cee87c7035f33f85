#include "fd/session_events.h"

namespace tallyrix::fd {

void countNetmailMessage(std::string_view line, std::string_view netmailMatchText,
                         StatisticsRecord& record, Console& console) {
  showMark(console, block(colour::LightMagenta));
  const bool carried = netmailMatchText.empty() ? !line.empty() : contains(line, netmailMatchText);
  if (carried) {
    showMark(console, kDot);
    ++record.netMailMsgRcvd;
  }
}

}  // namespace tallyrix::fd
