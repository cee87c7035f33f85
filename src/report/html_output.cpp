/*
 * Writes the complete HTML page for a run as one string. formatHtml first fills a Shown, from the
 * board's history if the run has one and otherwise from the run's own tally, and the facts, charts
 * and period tables read that. The report block and the counter table use the run's own record
 * instead, so their numbers can differ from the charts'. Names from the logs and the board pass
 * through htmlText, which turns code page 437 bytes into escaped UTF-8. run.record and run.calls
 * must be set; run.history may be null.
 */
#include "report/html_output.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "base/version.h"
#include "base/run_state.h"
#include "report/report_layout.h"
#include "report/history_periods.h"
#include "report/html_parts.h"

namespace tallyrix {

namespace {

using R = StatisticsRecord;
using namespace std::chrono;
using namespace page;

// Each row pairs a label with a pointer to a record member, so one rowBars serves every table of
// this kind. The order here is the order on the page.
constexpr Row kConnectionTypeRows[] = {
    {"HST", &R::hst},           {"ARQ", &R::arq},   {"V42BIS", &R::v42bis},
    {"V32Bis", &R::v32bis},     {"V32", &R::v32},   {"MNP", &R::mnp},
    {"LAPM", &R::lapm},         {"EMSI", &R::emsi}, {"IEMSI", &R::iemsi},
    {"NonIEMSI", &R::nonIemsi},
};

constexpr Row kReceivedFileRows[] = {
    {"Mail bundles", &R::mailFilesRcvd}, {"NodeDiff", &R::nodeDiffRcvd},
    {"NodeList", &R::nodeListRcvd},      {"ZIP", &R::zipFilesRcvd},
    {"ARJ", &R::arjFilesRcvd},           {"LZH", &R::lzhFilesRcvd},
    {"ARC", &R::arcFilesRcvd},           {"SDN", &R::sdnFilesRcvd},
    {"SDS", &R::sdsFilesRcvd},           {"PAK", &R::pakFilesRcvd},
    {"FLE", &R::fleFilesRcvd},           {"TIC", &R::ticFilesRcvd},
    {"BAD", &R::badFilesRcvd},           {"ZOO", &R::zooFilesRcvd},
};

// Feeds both the mailer chart and the most frequent mailer in the summary, so a row added here
// shows up in both.
constexpr Row kMailerRows[] = {
    {"FroDo Commercial", &R::froDoCommercial},
    {"FroDo NC", &R::froDoNc},
    {"BinkleyTerm", &R::binkleyTerm},
    {"InterMail", &R::interMail},
    {"TIMS", &R::tims},
    {"D'Bridge", &R::dBridge},
    {"Dutchie", &R::dutchie},
};

// Both strings are HTML already: formatHtml writes them between tags without escaping.
struct Fact {
  std::string name;
  std::string value;
};

std::string hourName(std::size_t h) {
  char text[48];
  std::snprintf(text, sizeof text, "%02zu:00-%02zu:59", h, h);
  return text;
}

// Facts come out in the order they are pushed. The list stops early when there is no mailer log or
// no call, so the later facts can rely on both.
std::vector<Fact> summaryFacts(const RunSummary& run, const Shown& shown) {
  std::vector<Fact> facts;
  facts.push_back({"Board", htmlText(run.systemName)});
  if (!shown.dated.empty()) {
    const std::size_t span = static_cast<std::size_t>(
        (shown.dated.back().day - shown.dated.front().day).count() + 1);
    std::string range = isoText(shown.dated.front().day) + " to " + isoText(shown.dated.back().day) +
                        " (" + counted(span, "day", "days");
    // Tells of gaps only when there are some: 8 logged days between the 1st and the 10th read "10
    // days, 8 of them logged".
    if (shown.dated.size() != span) range += ", " + grouped(shown.dated.size()) + " of them logged";
    facts.push_back({"Dates", range + ")"});
  } else if (shown.mailer) {
    // Tells apart a mailer log that was read but gave no date and the case where none was read.
    facts.push_back({"Dates", "none: the mailer log has no readable day header"});
  } else {
    facts.push_back({"Dates", "none: no mailer log was read"});
  }
  facts.push_back({"Activity log", "as of " + htmlText(run.record->activityAsOf)});
  // What follows is counted from the mailer log, so without one the facts are left out instead of
  // being shown as zeros.
  if (!shown.mailer) return facts;
  facts.push_back({"Calls received", grouped(shown.all.received)});
  facts.push_back({"Calls made", grouped(shown.all.made)});
  if (shown.all.total() == 0) return facts;
  std::size_t hour = 0;
  for (std::size_t h = 1; h < 24; ++h) {
    // The strict comparison keeps the earliest hour on a tie, as hourChart does, so the summary
    // and the chart name the same one.
    if (shown.byHour[h].received + shown.byHour[h].made >
        shown.byHour[hour].received + shown.byHour[hour].made) {
      hour = h;
    }
  }
  const std::uint64_t atHour = shown.byHour[hour].received + shown.byHour[hour].made;
  // The hour can be empty although there are calls, since shown.all also includes calls without a
  // time.
  if (atHour > 0) facts.push_back({"Busiest hour", hourName(hour) + ", " + counted(atHour, "call", "calls")});
  if (!shown.dated.empty()) {
    // Points into shown.dated, which does not change while the pointer is in use. A tie keeps the
    // earlier day.
    const DatedCalls* busiest = &shown.dated.front();
    for (const DatedCalls& d : shown.dated) {
      if (d.calls.total() > busiest->calls.total()) busiest = &d;
    }
    facts.push_back({"Busiest day", isoText(busiest->day) + ", " +
                                        counted(busiest->calls.total(), "call", "calls")});
  }
  // The share is taken of the calls that have a speed entry, not of all calls, and the count in
  // brackets shows that base. If 30 of 40 such calls ran at 14400 or more, the fact reads "75.0%
  // (30 of 40 calls)".
  std::uint64_t fast = 0;
  std::uint64_t speeds = 0;
  for (const auto& [speed, count] : shown.bySpeed) {
    speeds += count.calls;
    if (speed >= 14400) fast += count.calls;
  }
  // Without any call in the speed list there is no share to give, and the division would be by
  // zero.
  if (speeds > 0) {
    facts.push_back({"At 14,400 bps or faster",
                     percent(100.0 * static_cast<double>(fast) / static_cast<double>(speeds)) +
                         " (" + grouped(fast) + " of " + counted(speeds, "call", "calls") + ")"});
  }
  facts.push_back({"Files received", grouped(clampCount(shown.counts->filesPktsRcvd))});
  std::uint64_t most = 0;
  std::vector<std::string_view> leaders;
  // Collects every mailer that shares the highest count. With counts 3, 5 and 5 the first 5 clears
  // the list and takes its place, and the second joins it. Skipping zeros means that most stays 0
  // exactly when no mailer was counted.
  for (const Row& row : kMailerRows) {
    const std::uint64_t v = clampCount(shown.counts->*row.counter);
    if (v == 0 || v < most) continue;
    if (v > most) leaders.clear();
    most = v;
    leaders.push_back(row.label);
  }
  if (most == 0) {
    facts.push_back({"Most frequent mailer", "no mailer was named"});
  } else {
    std::string names;
    for (std::size_t i = 0; i < leaders.size(); ++i) {
      // Joins with commas and a final "and": three names read "A, B and C".
      if (i != 0) names += i + 1 == leaders.size() ? " and " : ", ";
      names += ascii(leaders[i]);
    }
    facts.push_back({leaders.size() == 1 ? "Most frequent mailer" : "Most frequent mailers",
                     names + ", " + counted(most, "session", "sessions") +
                         (leaders.size() == 1 ? "" : " each")});
  }
  return facts;
}


// The names, the caption and the id go in unescaped. undated may be null, which leaves its row
// out; the pointer is only read during the call.
std::string periodTable(std::string_view id, std::string_view caption, std::string_view what,
                        const std::vector<Period>& periods, const Calls* undated) {
  // Scrolled sideways on a narrow screen, so it takes the keyboard's focus.
  std::string out = "<div class=\"table-wrap\" role=\"region\" tabindex=\"0\" aria-label=\"" +
                    std::string(caption) + "\"><table class=\"periods\" id=\"" + std::string(id) +
                    "\">\n<caption>" + std::string(caption) +
                    "</caption>\n<thead><tr><th scope=\"col\">" + std::string(what) +
                    "</th><th scope=\"col\">Received</th><th scope=\"col\">Made</th>"
                    "<th scope=\"col\">Total (daily average)</th></tr></thead>\n<tbody>\n";
  // The average shares the total's cell: thirty years of months are 360
  // rows, and a cell fewer in each keeps the page light.
  for (const Period& p : periods) {
    out += "<tr><th scope=\"row\">" + p.name + "</th><td>" + grouped(p.calls.received) +
           "</td><td>" + grouped(p.calls.made) + "</td><td>" + grouped(p.calls.total()) + " (" +
           dailyAverage(p) + ")</td></tr>\n";
  }
  if (undated != nullptr) {
    // This row has no daily average because calls without a date belong to no number of days.
    out += "<tr><th scope=\"row\">No date</th><td>" + grouped(undated->received) + "</td><td>" +
           grouped(undated->made) + "</td><td>" + grouped(undated->total()) + "</td></tr>\n";
  }
  out += "</tbody>\n</table></div>\n";
  return out;
}

// Lists the counters in the order reportCounterLabels gives, with a heading wherever the group
// changes. Counters of one group must therefore stand together, or the group's heading would
// appear twice.
std::string counterTable(const StatisticsRecord& record) {
  const std::vector<ReportCounter> counters = reportCounterLabels();
  std::string out =
      "<table class=\"counters\" id=\"counters\">\n<caption>The report's counters</caption>\n"
      "<thead><tr><th scope=\"col\">Counter</th><th scope=\"col\">Count</th></tr></thead>\n";
  std::string_view group;
  for (std::size_t i = 0; i < counters.size(); ++i) {
    const ReportCounter& c = counters[i];
    // The test for the first index opens a table body at the start even if the first group's name
    // is empty. Each later group closes the body before it, and the last one is closed after the
    // loop.
    if (i == 0 || c.group != group) {
      group = c.group;
      out += std::string(i == 0 ? "" : "</tbody>\n") +
             "<tbody>\n<tr class=\"group\"><th colspan=\"2\" scope=\"rowgroup\">" +
             htmlText(group) + "</th></tr>\n";
    }
    std::string label = htmlText(c.label);
    // Two counters share a label in the report and differ by the log they
    // count; the table says which.
    for (std::size_t j = 0; j < counters.size(); ++j) {
      // Compares each label with all the others, so both of a pair get the name of their log, not
      // just the second. The break keeps it from being added more than once.
      if (j != i && counters[j].label == c.label) {
        label += " (" + htmlText(c.reportedBy) + ")";
        break;
      }
    }
    // Shows a negative counter with its sign, where the bar charts show it as 0.
    out += "<tr><th scope=\"row\">" + label + "</th><td>" + groupedSigned(record.*c.counter) +
           "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  return out;
}

// Class names and custom properties here must match the markup the other functions write. A bar's
// length is the cell's width, less --room and a small margin, times --share, and the text indent
// puts the count just after it. Colours are variables, so the dark and print rules change only
// those for most elements. When printing, the folded number tables are given display block, and
// bars are asked to keep their exact colours because they are backgrounds.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light dark; --fg: #111; --bg: #f4f4f0; --card: #fff; --line: #767676;
  --soft: #555; --received: #102c60; --made: #cc6e08; --link: #0b4fa8; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #eee; --bg: #111113; --card: #1b1b1f; --line: #8a8a8a; --soft: #bbb;
    --received: #4070c8; --made: #ffe08f; --link: #8ab4f8; }
}
body { margin: 0 auto; max-width: 72rem; padding: 1rem; font-family: system-ui, sans-serif;
  color: var(--fg); background: var(--bg); line-height: 1.4; }
a { color: var(--link); }
h1 { font-size: 1.5rem; margin: 0 0 .5rem; }
h2 { font-size: 1.25rem; margin: 1.5rem 0 .5rem; }
h3 { font-size: 1rem; margin: 0 0 .25rem; }
h2, h3, caption { break-after: avoid; page-break-after: avoid; }
.facts { display: grid; grid-template-columns: max-content 1fr; gap: .1rem 1rem; margin: 0; }
.facts dt { font-weight: bold; }
.facts dd { margin: 0; font-variant-numeric: tabular-nums; }
@media (max-width: 30rem) { .facts { grid-template-columns: 1fr; } .facts dd { margin-left: 1rem; } }
.sr { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0);
  white-space: nowrap; }
.charts { display: grid; grid-template-columns: repeat(auto-fit, minmax(min(100%, 22rem), 1fr));
  gap: 1rem; }
.chart { margin: 0; padding: .5rem; background: var(--card); border: 1px solid var(--line);
  border-radius: 4px; font-size: 13px; min-width: 0; break-inside: avoid; page-break-inside: avoid; }
@media (min-width: 48rem) { .chart { font-size: 14px; } }
.wide { grid-column: 1 / -1; }
.none { color: var(--soft); margin: 0; }
.key { margin: 0 0 .25rem; }
.swatch { font-size: 1.1em; line-height: 1; }
.swatch.received { color: var(--received); }
.swatch.made { color: var(--made); margin-left: .5em; }
.plot { display: flex; padding: .7em 0 2em; }
.plot .y { position: relative; flex: none; margin-right: .4em; font-variant-numeric: tabular-nums;
  box-sizing: content-box; }
.plot .y span { position: absolute; right: 0; transform: translateY(50%); line-height: 1; }
.plot .area { position: relative; flex: 1; min-width: 0; height: 11rem; }
.plot svg { display: block; width: 100%; height: 100%; overflow: visible; }
.plot path.received { fill: var(--received); }
.plot path.made { fill: var(--made); }
.plot path.grid { stroke: var(--line); stroke-width: 1px; stroke-dasharray: 2 3; fill: none; }
.plot path.base { stroke: var(--fg); stroke-width: 1px; }
.plot .x { position: absolute; left: 0; right: 0; top: 100%; }
.plot .x span { position: absolute; top: .3em; white-space: nowrap; line-height: 1; }
.plot .x span.c { transform: translateX(-50%); }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
caption { text-align: left; font-weight: bold; padding-bottom: .25rem; }
th, td { padding: .1rem .5rem .1rem 0; text-align: left; vertical-align: top; }
td { text-align: right; }
table.bars { width: 100%; }
table.bars th[scope=row] { white-space: nowrap; width: 1%; }
table.bars td { text-align: left; white-space: nowrap; padding: .1rem 0;
  --bar: calc((100% - var(--room) - .4em) * var(--share));
  background: linear-gradient(to right, var(--received) var(--bar), transparent var(--bar))
    no-repeat left center / 100% .9em;
  text-indent: calc(var(--bar) + .4em); }
table.bars thead th:last-child { text-align: left; }
details { margin-top: .25rem; }
summary { cursor: pointer; }
table.numbers td, table.periods td, table.periods th[scope=col] { text-align: right; }
table.periods th:first-child { text-align: left; }
table.periods td, table.periods th { border-bottom: 1px solid var(--line); padding: .1rem .4rem;
  white-space: nowrap; }
.table-wrap { overflow-x: auto; margin-bottom: 1rem; }
.tables { display: grid; grid-template-columns: repeat(auto-fit, minmax(min(100%, 22rem), 1fr));
  gap: 0 1.5rem; align-items: start; }
.skip { display: inline-block; margin-bottom: .5rem; }
.report-side { display: flex; flex-wrap: wrap; gap: 1rem; align-items: flex-start; }
.screen { max-width: 100%; overflow-x: auto; }
pre.report { margin: 0; padding: .5rem 1ch; color: #ff5; background: #00a; font-weight: bold;
  font-family: "DejaVu Sans Mono", "Liberation Mono", Consolas, monospace; font-size: 12px;
  line-height: 1.2; display: inline-block; }
table.counters td { text-align: right; }
table.counters tr.group th { padding-top: .5rem; border-bottom: 1px solid var(--line); }
footer { margin-top: 2rem; color: var(--soft); font-size: .85rem; }
@media print {
  :root { --fg: #000; --bg: #fff; --card: #fff; --received: #222; --made: #777; }
  body { max-width: none; padding: 0; }
  .skip { display: none; }
  .charts, .tables { display: block; }
  .chart + .chart { margin-top: 1rem; }
  details > :not(summary) { display: block; }
  pre.report { color: #000; background: none; font-size: 8pt; }
  table.bars td { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  tr { break-inside: avoid; page-break-inside: avoid; }
}
)";

}  // namespace

// Printable ASCII is only escaped; every other byte, control bytes included, goes through
// cp437ToUtf8. Use this for text from logs or the board, and ascii for the program's own labels.
std::string htmlText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    // char may be signed, so without the cast a byte from 0x80 up would be negative and fail to
    // compare as the number it stands for.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f) {
      appendEscapedAscii(out, std::string_view(&ch, 1));
    } else {
      out += cp437ToUtf8(c);
    }
  }
  return out;
}

// Turns the printed form of the report into lines for a pre element. Printer control is removed
// while the text is still bytes, since htmlText would hand those bytes to cp437ToUtf8 as
// characters to show.
std::string reportBlockHtml(std::string_view report) {
  std::string out;
  while (!report.empty()) {
    const std::size_t end = report.find("\r\n");
    std::string line(report.substr(0, end));
    // A last line without a line end takes the rest of the text. Adding 2 to npos would wrap round
    // to 1 and remove a single character, so that case is handled apart.
    report.remove_prefix(end == std::string_view::npos ? report.size() : end + 2);
    std::erase_if(line, [](char c) { return c == '\x0c' || c == '\x01'; });
    const std::size_t esc = line.find('\x1b');
    // Everything from an escape byte to the end of its line goes. This comes before the trimming,
    // so spaces that stood in front of the escape are removed too.
    if (esc != std::string::npos) line.erase(esc);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += htmlText(line);
    out += '\n';
  }
  return out;
}

// Builds the page from top to bottom in one string. The order matters at the start: the history is
// read first, then shown is filled, and everything down to the period tables depends on shown.
std::string formatHtml(const RunSummary& run) {
  const StatisticsRecord& record = *run.record;
  const CallTally& calls = *run.calls;
  std::optional<HistoryPeriods> history;
  if (run.history != nullptr) history = historyPeriods(*run.history);

  Shown shown;
  if (history) {
    // Points into the optional declared above, so history must stay alive and unchanged for as
    // long as shown or charted is used.
    shown.counts = &history->total;
    shown.dated = datedCalls(history->callsByDate);
    shown.bySpeed = history->calls.bySpeed;
    shown.byHour = history->calls.byHour;
    shown.undated = {history->undated.calls.received, history->undated.calls.made};
    // A history counts as mailer data whatever logs this run read, so the charts are drawn from it
    // even in a run without a mailer log.
    shown.mailer = true;
    for (const CallTally::HourCount& h : shown.byHour) {
      shown.all.received += h.received;
      shown.all.made += h.made;
    }
    // The total is the sum over the hours plus the calls without a time, so it can be larger than
    // the sum of the hour chart's columns.
    shown.all.received += history->calls.untimed.received;
    shown.all.made += history->calls.untimed.made;
  } else {
    shown.counts = &record;
    shown.dated = datedCalls(calls.byDate());
    shown.bySpeed = calls.bySpeed();
    shown.byHour = calls.byHour();
    shown.undated = {calls.undated().received, calls.undated().made};
    // Asks whether a mailer log was read, not whether it held calls; the messages below tell the
    // two cases apart.
    shown.mailer = std::any_of(run.logs.begin(), run.logs.end(),
                               [](const LogSummary& log) { return log.log == kMailerLog; });
    for (const CallTally::HourCount& h : shown.byHour) {
      shown.all.received += h.received;
      shown.all.made += h.made;
    }
    shown.all.received += calls.untimed().received;
    shown.all.made += calls.untimed().made;
  }
  // The bar charts use this, which may be the history's total. The report and its counter table
  // further down use record, which is this run alone.
  const StatisticsRecord& charted = *shown.counts;
  const std::string system = htmlText(run.systemName);

  // Starts from the escaped name, so the title can be written into the page as it is.
  std::string title = system;
  if (!shown.dated.empty()) {
    title += ", " + isoText(shown.dated.front().day) + " to " + isoText(shown.dated.back().day);
  } else {
    title += " activity as of " + htmlText(record.activityAsOf);
  }

  std::string out;
  // Only a starting size that spares repeated growth: 64 KiB plus 40 bytes for each dated day. The
  // string still grows past it when needed.
  out.reserve(65536 + shown.dated.size() * 40);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += title + "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>" + system + "</h1>\n";
  out += "<dl class=\"facts\" id=\"summary\">\n";
  for (const Fact& fact : summaryFacts(run, shown))
    out += "<dt>" + fact.name + "</dt><dd>" + fact.value + "</dd>\n";
  out += "</dl>\n";
  if (history) {
    out += "<p id=\"history-range\">From the board's history";
    // Either limit may be missing: with only a start given, the sentence says "asked for from" and
    // that start.
    if (!run.historyFrom.empty() || !run.historyTo.empty()) {
      out += " (asked for";
      // Whatever bytes the limits hold, the page stays UTF-8.
      if (!run.historyFrom.empty()) out += " from " + htmlText(run.historyFrom);
      if (!run.historyTo.empty()) out += " to " + htmlText(run.historyTo);
      out += ")";
    }
    out += "; the report at the end is this run's logs alone.</p>\n";
  }
  out += "</header>\n<main>\n";

  out += "<section id=\"charts-section\" aria-labelledby=\"charts-h\">\n<h2 id=\"charts-h\">Charts</h2>\n<div class=\"charts\">\n";
  const std::string noMailer = "No mailer log was read, so there are no calls to show.";
  // Each chart is either drawn or replaced by its reason under the same id. The conditions are
  // tested from the broadest reason to the narrowest, so the message names the first thing that is
  // missing.
  if (!shown.mailer) {
    out += noCalls("chart-date", "Calls by date", noMailer);
    out += noCalls("chart-hour", "Calls by hour of day", noMailer);
  } else {
    // Within this block the name means this sum and hides the function that filled shown.dated.
    std::uint64_t datedCalls = 0;
    for (const DatedCalls& d : shown.dated) datedCalls += d.calls.total();
    // dateChart reads the first and last dated day without checking, so this test must come before
    // it.
    if (shown.dated.empty()) {
      out += noCalls("chart-date", "Calls by date",
                     history ? "The history holds no dated day in the dates asked for."
                             : "The mailer log has no readable day header, so no call has a date.");
    } else if (shown.all.total() == 0) {
      out += noCalls("chart-date", "Calls by date", "No call was counted.");
    } else if (datedCalls == 0) {
      out += noCalls("chart-date", "Calls by date", "No call has a date.");
    } else {
      out += columnChart(dateChart(shown));
    }
    if (shown.all.total() == 0) {
      out += noCalls("chart-hour", "Calls by hour of day", "No call was counted.");
    } else {
      out += columnChart(hourChart(shown));
    }
  }
  std::vector<Bar> speeds;
  // Speeds are labelled with grouped digits, 14400 as 14,400, and digits and commas need no
  // escaping.
  for (const auto& [speed, count] : shown.bySpeed) speeds.push_back({grouped(speed), count.calls});
  const std::string noSpeed = shown.mailer ? "No call was counted." : noMailer;
  out += barTable("chart-speed", "Calls by speed", "Speed (bps)", speeds, noSpeed);
  out += barTable("chart-type", "Connection types", "Type", rowBars(charted, kConnectionTypeRows),
                  shown.mailer ? "No connection type was named." : noMailer);
  out += barTable("chart-files", "Received files by kind", "Kind",
                  rowBars(charted, kReceivedFileRows),
                  shown.mailer ? "No file was received." : noMailer);
  out += barTable("chart-mailer", "Mailer types", "Mailer", rowBars(charted, kMailerRows),
                  shown.mailer ? "No mailer was named." : noMailer);
  out += "</div>\n";
  // These calls are missing from the date chart, so the page gives their number here, with the
  // verb matched to one or more.
  if (shown.undated.total() > 0) {
    out += "<p id=\"undated\">" + counted(shown.undated.total(), "call", "calls") +
           " came before the mailer log's first day header and " +
           (shown.undated.total() == 1 ? "has" : "have") + " no date.</p>\n";
  }
  out += "</section>\n";

  out += "<section id=\"tables-section\" aria-labelledby=\"tables-h\">\n<h2 id=\"tables-h\">Tables</h2>\n";
  const std::vector<Period> months = byMonth(shown.dated);
  // Months are empty exactly when there are no dated days. Undated calls alone do not bring up the
  // tables; the paragraph above has already counted them.
  if (months.empty()) {
    out += "<p class=\"none\">No dated calls, so no table of months or years.</p>\n";
  } else {
    // A null pointer leaves out the row for calls without a date, so it never appears with zeros.
    // Both tables get the same pointer because such calls belong to no year and no month.
    const Calls* undated = shown.undated.total() > 0 ? &shown.undated : nullptr;
    out += "<p>A month's or year's daily average is over its days from the first date shown to "
           "the last, days without a log included.</p>\n<div class=\"tables\">\n";
    out += periodTable("table-years", "Calls by year", "Year", byYear(months), undated);
    // The id is the target of the link dateChart writes for a chart by month, so the two must
    // change together.
    out += periodTable("table-months", "Calls by month", "Month", months, undated);
    out += "</div>\n";
  }
  out += "<table class=\"logs\" id=\"logs\">\n<caption>Logs read</caption>\n"
         "<thead><tr><th scope=\"col\">Log</th><th scope=\"col\">Name</th><th scope=\"col\">Style</th>"
         "<th scope=\"col\">Bytes</th><th scope=\"col\">Lines</th></tr></thead>\n<tbody>\n";
  for (const LogSummary& log : run.logs) {
    // The log's kind and style are written as ASCII, while its file name may hold code page 437
    // bytes and goes through htmlText.
    out += "<tr><th scope=\"row\">" + ascii(log.log) + "</th><td>" + htmlText(log.dosName) +
           "</td><td>" + ascii(log.style) + "</td><td>" + grouped(log.facts.bytes) + "</td><td>" +
           grouped(log.facts.lines) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  // The names come from the remote systems, so the table has as many rows as there are names, and
  // it is left out when there are none.
  if (!run.remoteMailers.empty()) {
    out += "<table class=\"logs\" id=\"remote-mailers\">\n<caption>Remote mailers</caption>\n"
           "<thead><tr><th scope=\"col\">Mailer</th><th scope=\"col\">Sessions</th></tr></thead>\n"
           "<tbody>\n";
    for (const auto& [name, sessions] : run.remoteMailers) {
      out += "<tr><th scope=\"row\">" + htmlText(name) + "</th><td>" +
             grouped(static_cast<std::uint64_t>(sessions)) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  out += "</section>\n";

  out += "<section id=\"report-section\" aria-labelledby=\"report-h\">\n<h2 id=\"report-h\">Report</h2>\n"
         "<a class=\"skip\" href=\"#counters\">Skip past the report to its counters</a>\n"
         "<div class=\"report-side\">\n<div class=\"screen\"><pre class=\"report\" id=\"report\" "
         "role=\"region\" tabindex=\"0\" aria-label=\"The statistics report, as its file holds "
         "it\">\n";
  // The line end after <pre> is the parser's to drop; the report's first
  // line (its form feed alone) is empty and must not go with it.
  out += reportBlockHtml(formatReport(record, run.systemName));
  out += "</pre></div>\n";
  // Repeats the report's numbers as a real table, built from the same record as the report above,
  // and is the target of the skip link.
  out += counterTable(record);
  out += "</div>\n</section>\n</main>\n<footer>Made by Tallyrix " + htmlText(kVersionText) +
         " in a run of " + htmlText(run.date) + " at " + htmlText(run.startTime);
  // A run over midnight has no elapsed time worth showing.
  if (run.elapsedSeconds >= 0)
    out += ", " + counted(static_cast<std::uint64_t>(run.elapsedSeconds), "second", "seconds");
  out += "</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace tallyrix
