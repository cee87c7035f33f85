#pragma once

#include <string>
#include <string_view>

namespace tallyrix {

// Whether `ansiReportName` asks for an ANSI copy: it does unless it is ";"
// or longer than an 8.3 name (12 characters).
bool wantsAnsiCopy(std::string_view ansiReportName);

// The ANSI report's line for one report line, CR LF included: indented,
// coloured bold yellow on blue, with the report line's leading blanks and
// tabs and its trailing blanks removed.
std::string frameAnsiLine(std::string_view reportLine);

// The ANSI report made from the report's bytes: one framed line for each
// report line up to a 0x1A.
std::string formatAnsiCopy(std::string_view report);

}  // namespace tallyrix
