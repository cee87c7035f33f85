#pragma once

#include <span>
#include <string_view>

#include "base/day_book.h"

namespace tallyrix {

// One style of mailer log: what the style detection and the run need to
// know of it.
struct MailerLogStyle {
  // As the outputs and a history name the style.
  std::string_view name;
  // Whether a log's first line that is not empty shows the style; nullptr
  // takes any log, for the row that detection falls back on.
  bool (*recognises)(std::string_view line) = nullptr;
  // How its lines give their date and time, for a history's days.
  LineDating dating = LineDating::DayHeaders;
  // Whether it can be counted on a thread of its own (FdLogAside).
  bool countsAside = false;
};

extern const MailerLogStyle kFrontDoorLogStyle;
extern const MailerLogStyle kBinkdLogStyle;

// Every mailer log style, in the order detection tries them; the last
// takes any log. A new style is one row here.
std::span<const MailerLogStyle* const> mailerLogStyles();

// The style of a log whose first line that is not empty is `line`.
const MailerLogStyle& mailerLogStyleOf(std::string_view line);

}  // namespace tallyrix
