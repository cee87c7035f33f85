#pragma once

#include <string>
#include <string_view>

#include "report/run_summary.h"

namespace tallyrix {

// Code-page-437 text as HTML character data (UTF-8, with & < > " escaped);
// every byte shows the glyph it has on a PC text screen.
std::string htmlText(std::string_view cp437);

// The report as its ANSI copy shows it on a colour screen, as the lines of
// an HTML <pre>: each coloured run in a <span class="ansi">, the colour
// sequences applied rather than shown.
std::string ansiReportHtml(std::string_view report);

// One self-contained page (no scripts, styles inline) with the report and
// charts of the run drawn as inline SVG.
std::string formatHtml(const RunSummary& run);

}  // namespace tallyrix
