#pragma once

#include <string_view>

#include "base/mark_tape.h"
#include "base/statistics_record.h"
#include "fd/fd_line.h"

namespace tallyrix::fd {

// A line that begins with "Msg #": the light-magenta " \xfe", then " o" and
// 1 to `netMailMsgRcvd` when the line carries the netmail match text. An
// empty match text is carried by every line that is not empty.
void countNetmailMessage(std::string_view line, std::string_view netmailMatchText,
                         StatisticsRecord& record, MarkTape& marks);

// The mailer chain, first match wins: the mailer named on a "Using: " line,
// a failed modem initialisation, a DOS shell from the keyboard. Versions
// 1.99 and 2.02 are both the noncommercial FrontDoor; any other version
// matches no rung.
inline constexpr Rung kMailerChain[] = {
    counts(beginsWith("Using: FrontDoor 2.10"), block(colour::Blue),
           &StatisticsRecord::froDoCommercial),
    counts(beginsWith("Using: FrontDoor 1.99"), kDot, &StatisticsRecord::froDoNc),
    counts(beginsWith("Using: FrontDoor 2.02"), block(colour::LightMagenta),
           &StatisticsRecord::froDoNc),
    counts(beginsWith("Using: Binkley"), kDot, &StatisticsRecord::binkleyTerm),
    counts(beginsWith("Using: Inter"), kDot, &StatisticsRecord::interMail),
    counts(beginsWith("Using: T"), kDot, &StatisticsRecord::tims),
    counts(beginsWith("Using: D'B"), kDot, &StatisticsRecord::dBridge),
    counts(beginsWith("Using: Du"), kDot, &StatisticsRecord::dutchie),
    counts(beginsWith("Unable to init"), kDot, &StatisticsRecord::fdModemFailure),
    counts(endingWith("Invoking DOS shell"), kDot, &StatisticsRecord::shellFromKyBd),
};

}  // namespace tallyrix::fd
