#include "fd/mailer_styles.h"

#include <array>

#include "fd/binkd_log.h"
#include "fd/fd_log_scanner.h"

namespace tallyrix {

namespace {

bool looksLikeBinkd(std::string_view line) {
  BinkdLine parts;
  return parseBinkdLine(line, parts);
}

}  // namespace

// FrontDoor takes every log that is not binkd's, as every mailer log was
// FrontDoor's before: a log of neither style matches none of its rows.
const MailerLogStyle kFrontDoorLogStyle{
    .name = kFdLogStyleName,
    .recognises = nullptr,
    .dating = LineDating::DayHeaders,
    .countsAside = true,
};

const MailerLogStyle kBinkdLogStyle{
    .name = kBinkdLogStyleName,
    .recognises = looksLikeBinkd,
    .dating = LineDating::DayMonthBlank,
    .countsAside = false,
};

std::span<const MailerLogStyle* const> mailerLogStyles() {
  static constexpr std::array<const MailerLogStyle*, 2> kStyles = {&kBinkdLogStyle,
                                                                   &kFrontDoorLogStyle};
  return kStyles;
}

const MailerLogStyle& mailerLogStyleOf(std::string_view line) {
  for (const MailerLogStyle* style : mailerLogStyles()) {
    if (style->recognises == nullptr || style->recognises(line)) return *style;
  }
  return kFrontDoorLogStyle;
}

}  // namespace tallyrix
