#include "fd/session_events.h"

namespace tallyrix::fd {

namespace {

using R = StatisticsRecord;

// Versions 1.99 and 2.02 are both the noncommercial FrontDoor; any other
// version matches no rung.
constexpr CountRung kMailerChain[] = {
    {beginsWith("Using: FrontDoor 2.10"), block(colour::Blue), &R::froDoCommercial},
    {beginsWith("Using: FrontDoor 1.99"), kDot, &R::froDoNc},
    {beginsWith("Using: FrontDoor 2.02"), block(colour::LightMagenta), &R::froDoNc},
    {beginsWith("Using: Binkley"), kDot, &R::binkleyTerm},
    {beginsWith("Using: Inter"), kDot, &R::interMail},
    {beginsWith("Using: T"), kDot, &R::tims},
    {beginsWith("Using: D'B"), kDot, &R::dBridge},
    {beginsWith("Using: Du"), kDot, &R::dutchie},
    {beginsWith("Unable to init"), kDot, &R::fdModemFailure},
    {endingWith("Invoking DOS shell"), kDot, &R::shellFromKyBd},
};

}  // namespace

void countNetmailMessage(std::string_view line, std::string_view netmailMatchText,
                         StatisticsRecord& record, Console& console) {
  show(console, block(colour::LightMagenta));
  const bool carried = netmailMatchText.empty() ? !line.empty() : contains(line, netmailMatchText);
  if (carried) {
    show(console, kDot);
    ++record.netMailMsgRcvd;
  }
}

std::span<const CountRung> mailerChain() { return kMailerChain; }

}  // namespace tallyrix::fd
