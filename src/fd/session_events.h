#pragma once

#include <span>
#include <string_view>

#include "fd/fd_line.h"
#include "base/console.h"
#include "base/statistics_record.h"

namespace tallyrix::fd {

// A line that begins with "Msg #": the light-magenta " \xfe", then " o" and
// 1 to `netMailMsgRcvd` when the line carries the netmail match text. An
// empty match text is carried by every line that is not empty.
void countNetmailMessage(std::string_view line, std::string_view netmailMatchText,
                         StatisticsRecord& record, Console& console);

// The mailer chain, first match wins: the mailer named on a "Using: " line,
// a failed modem initialisation, a DOS shell from the keyboard.
std::span<const CountRung> mailerChain();

}  // namespace tallyrix::fd
