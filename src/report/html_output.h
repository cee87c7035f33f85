#pragma once

#include <string>
#include <string_view>

#include "report/run_summary.h"

namespace tallyrix {

// Code-page-437 text as HTML character data (UTF-8, with & < > " escaped);
// every byte shows the glyph it has on a PC text screen.
std::string htmlText(std::string_view cp437);

// The report as the lines of an HTML <pre> that draws it as one block in
// the ANSI copy's colours: the colour sequences and the page-control bytes
// (form feed, 0x01) are acted on by a screen or printer, not shown.
std::string reportBlockHtml(std::string_view report);

// One self-contained page (no scripts, styles inline): a summary, the
// charts (no text inside their SVG), tables by month and year, then the
// report beside its counters.
std::string formatHtml(const RunSummary& run);

}  // namespace tallyrix
