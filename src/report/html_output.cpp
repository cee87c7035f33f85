#include "report/html_output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "base/version.h"
#include "base/run_state.h"
#include "report/report_layout.h"
#include "report/ansi_copy.h"
#include "report/history_periods.h"

namespace tallyrix {

namespace {

using R = StatisticsRecord;

struct Row {
  std::string_view label;
  std::int64_t R::*counter;
};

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

constexpr Row kMailerRows[] = {
    {"FroDo Commercial", &R::froDoCommercial},
    {"FroDo NC", &R::froDoNc},
    {"BinkleyTerm", &R::binkleyTerm},
    {"InterMail", &R::interMail},
    {"TIMS", &R::tims},
    {"D'Bridge", &R::dBridge},
    {"Dutchie", &R::dutchie},
};

// The key counters of a month or year in the history's tables.
constexpr Row kPeriodColumns[] = {
    {"Calls received", &R::totalCallsRcvd},
    {"Calls made", &R::totalCallsMade},
    {"BBS calls", &R::bbsCallsRcvd},
    {"Downloads", &R::downLoads},
    {"Uploads", &R::upLoads},
    {"Files sent", &R::filesSent},
    {"Files received", &R::filesPktsRcvd},
    {"Messages posted", &R::messagesPosted},
};

// Beyond this many columns the calls by date are drawn by week, and then
// by month: a year of days still reads at a phone's width.
constexpr std::size_t kMostDateColumns = 400;

// Chart geometry in SVG user units; the page scales the whole drawing to
// the width it has.
constexpr double kChartWidth = 640;
constexpr double kLabelWidth = 150;
constexpr double kBarArea = 400;  // from x = kLabelWidth + 10
constexpr double kRowHeight = 24;
constexpr double kBarHeight = 16;
constexpr double kColumnLeft = 40;
constexpr double kColumnArea = 590;
constexpr double kColumnTop = 20;
constexpr double kColumnHeight = 160;

std::string fixed(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

void appendEscapedAscii(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

std::string ascii(std::string_view text) {
  std::string out;
  appendEscapedAscii(out, text);
  return out;
}

struct Bar {
  std::string label;  // HTML-escaped
  std::uint64_t value;
};

std::uint64_t clampCount(std::int64_t v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0; }

std::string horizontalChart(std::string_view id, std::string_view title,
                            const std::vector<Bar>& bars) {
  std::uint64_t max = 0;
  for (const Bar& bar : bars) max = std::max(max, bar.value);
  const double height = kRowHeight * static_cast<double>(bars.size()) + 8;
  std::string out;
  out += "<figure class=\"chart\" id=\"";
  out += id;
  out += "\">\n<figcaption>";
  out += title;
  out += "</figcaption>\n<svg viewBox=\"0 0 " + fixed(kChartWidth) + " " + fixed(height) +
         "\" role=\"img\" aria-label=\"";
  out += title;
  out += "\" data-bar-area=\"" + fixed(kBarArea) + "\" data-max=\"" + std::to_string(max) + "\">\n";
  double y = 4;
  for (const Bar& bar : bars) {
    const double width =
        max == 0 ? 0 : kBarArea * static_cast<double>(bar.value) / static_cast<double>(max);
    const double textY = y + kBarHeight - 3;
    out += "<g class=\"bar\" data-label=\"" + bar.label + "\" data-value=\"" +
           std::to_string(bar.value) + "\">";
    out += "<title>" + bar.label + ": " + std::to_string(bar.value) + "</title>";
    out += "<text class=\"label\" x=\"" + fixed(kLabelWidth) + "\" y=\"" + fixed(textY) + "\">" +
           bar.label + "</text>";
    out += "<rect x=\"" + fixed(kLabelWidth + 10) + "\" y=\"" + fixed(y) + "\" width=\"" +
           fixed(width) + "\" height=\"" + fixed(kBarHeight) + "\"/>";
    out += "<text class=\"value\" x=\"" + fixed(kLabelWidth + 16 + width) + "\" y=\"" +
           fixed(textY) + "\">" + std::to_string(bar.value) + "</text></g>\n";
    y += kRowHeight;
  }
  out += "</svg>\n";
  if (bars.empty()) out += "<p class=\"none\">None counted.</p>\n";
  out += "</figure>\n";
  return out;
}

struct Column {
  std::string label;  // HTML-escaped
  std::uint64_t received;
  std::uint64_t made;
};

// Columns of calls, received below and made on top. Thousands of columns
// (one a day for years) stay one element each plus its tooltip; only some
// of them get a label under the axis.
std::string columnChart(std::string_view id, std::string_view title,
                        const std::vector<Column>& columns, std::size_t labelEvery) {
  std::uint64_t max = 0;
  for (const Column& c : columns) max = std::max(max, c.received + c.made);
  const double n = static_cast<double>(std::max<std::size_t>(columns.size(), 1));
  const double step = kColumnArea / n;
  const double gap = columns.size() <= 100 ? step * 0.15 : 0;
  const double bottom = kColumnTop + kColumnHeight;
  std::string out;
  out += "<figure class=\"chart\" id=\"";
  out += id;
  out += "\">\n<figcaption>";
  out += title;
  out +=
      " <span class=\"key\"><span class=\"k-received\">&#9632;</span> received "
      "<span class=\"k-made\">&#9632;</span> made</span></figcaption>\n";
  out += "<svg viewBox=\"0 0 " + fixed(kChartWidth) + " 210\" role=\"img\" aria-label=\"";
  out += title;
  out += "\" data-column-height=\"" + fixed(kColumnHeight) + "\" data-max=\"" +
         std::to_string(max) + "\">\n";
  out += "<text class=\"axis\" x=\"" + fixed(kColumnLeft - 4) + "\" y=\"" + fixed(kColumnTop + 4) +
         "\">" + std::to_string(max) + "</text>";
  out += "<text class=\"axis\" x=\"" + fixed(kColumnLeft - 4) + "\" y=\"" + fixed(bottom) +
         "\">0</text>";
  out += "<line class=\"base\" x1=\"" + fixed(kColumnLeft) + "\" y1=\"" + fixed(bottom) +
         "\" x2=\"" + fixed(kColumnLeft + kColumnArea) + "\" y2=\"" + fixed(bottom) + "\"/>\n";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    const auto scaled = [&](std::uint64_t v) {
      return max == 0 ? 0.0 : kColumnHeight * static_cast<double>(v) / static_cast<double>(max);
    };
    const double x = kColumnLeft + step * static_cast<double>(i) + gap / 2;
    const double w = step - gap;
    const double hr = scaled(c.received);
    const double hm = scaled(c.received + c.made) - hr;
    out += "<g class=\"bar\" data-label=\"" + c.label + "\" data-received=\"" +
           std::to_string(c.received) + "\" data-made=\"" + std::to_string(c.made) + "\"><title>" +
           c.label + ": " + std::to_string(c.received) + " received, " + std::to_string(c.made) +
           " made</title>";
    out += "<rect class=\"received\" x=\"" + fixed(x) + "\" y=\"" + fixed(bottom - hr) +
           "\" width=\"" + fixed(w) + "\" height=\"" + fixed(hr) + "\"/>";
    out += "<rect class=\"made\" x=\"" + fixed(x) + "\" y=\"" + fixed(bottom - hr - hm) +
           "\" width=\"" + fixed(w) + "\" height=\"" + fixed(hm) + "\"/></g>\n";
    if (labelEvery != 0 && (i % labelEvery == 0 || i + 1 == columns.size())) {
      if (i + 1 == columns.size() && i % labelEvery != 0 && i % labelEvery < labelEvery / 2)
        continue;
      out += "<text class=\"tick\" x=\"" + fixed(x + w / 2) + "\" y=\"" + fixed(bottom + 16) +
             "\">" + c.label + "</text>\n";
    }
  }
  out += "</svg>\n";
  if (columns.empty()) out += "<p class=\"none\">None counted.</p>\n";
  out += "</figure>\n";
  return out;
}

std::vector<Bar> rowBars(const StatisticsRecord& record, std::span<const Row> rows) {
  std::vector<Bar> bars;
  for (const Row& row : rows) bars.push_back({ascii(row.label), clampCount(record.*row.counter)});
  return bars;
}

constexpr std::string_view kStyle = R"(
:root { color-scheme: light; }
body { margin: 0 auto; max-width: 60rem; padding: 1rem; font-family: system-ui, sans-serif;
       color: #111; background: #f4f4f0; line-height: 1.4; }
h1 { font-size: 1.5rem; margin: 0 0 .25rem; }
h2 { font-size: 1.2rem; margin: 1.5rem 0 .5rem; }
.meta { margin: 0; color: #444; }
.screen { background: #000; overflow-x: auto; padding: .5rem 0; border-radius: 4px; }
pre.report { margin: 0; color: #aaa; font-family: "DejaVu Sans Mono", "Liberation Mono", Consolas, monospace;
             font-size: clamp(6px, 1.85vw, 15px); line-height: 1.2; }
pre.report .ansi { color: #ff5; background: #00a; font-weight: bold; }
.charts { display: grid; grid-template-columns: repeat(auto-fit, minmax(min(100%, 26rem), 1fr)); gap: 1rem; }
figure.chart { margin: 0; padding: .5rem; background: #fff; border: 1px solid #ccc; border-radius: 4px; }
.wide { grid-column: 1 / -1; }
figcaption { font-weight: bold; margin-bottom: .25rem; }
svg { display: block; width: 100%; height: auto; font-size: 14px; }
svg text.label, svg text.axis { text-anchor: end; fill: #222; }
svg text.value { fill: #222; }
svg text.tick { text-anchor: middle; fill: #222; font-size: 12px; }
svg rect { fill: #2a5db0; }
svg rect.made, .k-made { fill: #e08a00; color: #e08a00; }
.k-received { color: #2a5db0; }
.key { font-weight: normal; font-size: .85em; }
svg line.base { stroke: #888; stroke-width: 1; }
.none { color: #666; margin: 0; }
table.logs { border-collapse: collapse; font-size: .9rem; }
table.logs th, table.logs td { text-align: left; padding: .15rem .6rem .15rem 0; vertical-align: top; }
table.logs td.n { text-align: right; }
footer { margin-top: 2rem; color: #666; font-size: .85rem; }
@media print {
  body { background: #fff; max-width: none; padding: 0; }
  .screen { background: #fff; overflow: visible; padding: 0; }
  pre.report { color: #000; font-size: 8pt; }
  pre.report .ansi { color: #000; background: none; }
  figure.chart { border: none; break-inside: avoid; page-break-inside: avoid; }
  .charts { display: block; }
  figure.chart + figure.chart { margin-top: 1rem; }
  svg rect { fill: #444; }
  svg rect.made, .k-made { fill: #aaa; color: #aaa; }
  .k-received { color: #444; }
}
)";

// Added after the page's own styles only when a history is shown, so that
// a page without one stays as it was.
constexpr std::string_view kHistoryStyle = R"(.table-wrap { overflow-x: auto; }
table.periods { border-collapse: collapse; font-size: .9rem; margin-bottom: 1rem; }
table.periods caption { text-align: left; font-weight: bold; padding-bottom: .25rem; }
table.periods th, table.periods td { padding: .15rem .5rem; border-bottom: 1px solid #ddd; }
table.periods th { text-align: right; vertical-align: bottom; }
table.periods th[scope=row], table.periods thead th:first-child { text-align: left;
  white-space: nowrap; }
table.periods td { text-align: right; font-variant-numeric: tabular-nums; }
)";

std::string number(std::uint64_t n) { return std::to_string(n); }

// The calls by date as columns, by day, week or month, whichever first
// stays within kMostDateColumns; its chart's title.
std::string dateColumns(const HistoryPeriods& history, std::vector<Column>& columns) {
  const auto fill = [&columns](std::span<const CallTally::DateCount> counts) {
    for (const CallTally::DateCount& c : counts)
      columns.push_back({ascii(c.date), c.received, c.made});
  };
  if (history.callsByDate.size() <= kMostDateColumns) {
    fill(history.callsByDate);
    return "Calls by date";
  }
  const std::vector<CallTally::DateCount> weeks = callsByWeek(history.callsByDate);
  if (weeks.size() <= kMostDateColumns) {
    fill(weeks);
    return "Calls by week (from its Monday)";
  }
  for (const PeriodCounts& month : history.months)
    columns.push_back({ascii(month.period), month.calls.received, month.calls.made});
  return "Calls by month";
}

std::string periodTable(std::string_view id, std::string_view caption, std::string_view kind,
                        const std::vector<PeriodCounts>& periods, const HistoryPeriods& history) {
  std::string out = "<div class=\"table-wrap\"><table class=\"periods\" id=\"";
  out += id;
  out += "\">\n<caption>";
  out += caption;
  out += "</caption>\n<thead><tr><th scope=\"col\">";
  out += kind;
  out += "</th>";
  for (const Row& column : kPeriodColumns)
    out += "<th scope=\"col\">" + ascii(column.label) + "</th>";
  out += "</tr></thead>\n<tbody>\n";
  const auto row = [&out](std::string_view name, const StatisticsRecord& total) {
    out += "<tr><th scope=\"row\">" + ascii(name) + "</th>";
    for (const Row& column : kPeriodColumns)
      out += "<td>" + std::to_string(total.*column.counter) + "</td>";
    out += "</tr>\n";
  };
  for (const PeriodCounts& period : periods) row(period.period, period.total);
  if (history.hasUndated) row("No date", history.undated.total);
  out += "</tbody>\n</table></div>\n";
  return out;
}

std::string historySection(const RunSummary& run, const HistoryPeriods& history) {
  std::string out = "<section id=\"history-section\">\n<h2>History</h2>\n";
  if (history.months.empty() && !history.hasUndated) {
    out += "<p class=\"none\">The history holds no day";
    if (!run.historyFrom.empty() || !run.historyTo.empty()) out += " in the dates asked for";
    out += ".</p>\n</section>\n";
    return out;
  }
  out += periodTable("history-years", "By year", "Year", history.years, history);
  out += periodTable("history-months", "By month", "Month", history.months, history);
  out += "</section>\n";
  return out;
}

std::string historyRange(const RunSummary& run, const HistoryPeriods& history) {
  std::string out = "<p class=\"meta\" id=\"history-range\">From the history";
  if (!history.firstDate.empty())
    out += ", " + ascii(history.firstDate) + " to " + ascii(history.lastDate);
  if (!run.historyFrom.empty() || !run.historyTo.empty()) {
    out += " (asked for";
    // Whatever bytes the limits hold, the page stays UTF-8.
    if (!run.historyFrom.empty()) out += " from " + htmlText(run.historyFrom);
    if (!run.historyTo.empty()) out += " to " + htmlText(run.historyTo);
    out += ")";
  }
  out += "; the report above is this run's logs alone.</p>\n";
  return out;
}

}  // namespace

std::string htmlText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f) {
      appendEscapedAscii(out, std::string_view(&ch, 1));
    } else {
      out += cp437ToUtf8(c);
    }
  }
  return out;
}

std::string ansiReportHtml(std::string_view report) {
  std::string out;
  while (!report.empty()) {
    std::size_t end = report.find("\r\n");
    const std::string_view line = report.substr(0, end);
    report.remove_prefix(end == std::string_view::npos ? report.size() : end + 2);
    const std::string framed = frameAnsiLine(line);
    std::string_view rest = std::string_view(framed).substr(0, framed.size() - 2);
    // An SGR sequence changes the colours; only the reset and the copy's
    // own bold yellow on blue occur, so a run is either coloured or not.
    bool coloured = false;
    while (!rest.empty()) {
      const std::size_t esc = rest.find('\x1b');
      const std::string_view text = rest.substr(0, esc);
      if (!text.empty())
        out += coloured ? "<span class=\"ansi\">" + htmlText(text) + "</span>" : htmlText(text);
      if (esc == std::string_view::npos) break;
      rest.remove_prefix(esc);
      const std::size_t m = rest.find('m');
      if (rest.size() < 2 || rest[1] != '[' || m == std::string_view::npos) {
        out += htmlText(rest.substr(0, 1));
        rest.remove_prefix(1);
        continue;
      }
      coloured = rest.substr(0, m + 1) != "\x1b[0m";
      rest.remove_prefix(m + 1);
    }
    out += '\n';
  }
  return out;
}

std::string formatHtml(const RunSummary& run) {
  const StatisticsRecord& record = *run.record;
  const CallTally& calls = *run.calls;
  const std::string system = htmlText(run.systemName);
  std::optional<HistoryPeriods> history;
  if (run.history != nullptr) history = historyPeriods(*run.history);
  // With a history the charts show it; the report stays this run's.
  const StatisticsRecord& charted = history ? history->total : record;

  std::vector<Bar> speeds;
  for (const auto& [speed, count] : history ? history->calls.bySpeed : calls.bySpeed())
    speeds.push_back({number(speed), count.calls});
  const std::array<CallTally::HourCount, 24>& byHour =
      history ? history->calls.byHour : calls.byHour();
  std::vector<Column> hours;
  for (std::size_t h = 0; h < 24; ++h) {
    char label[3];
    std::snprintf(label, sizeof label, "%02zu", h);
    hours.push_back({label, byHour[h].received, byHour[h].made});
  }
  std::vector<Column> dates;
  std::string datesTitle = "Calls by date";
  if (history) {
    datesTitle = dateColumns(*history, dates);
  } else {
    for (const CallTally::DateCount& day : calls.byDate())
      dates.push_back({day.date, day.received, day.made});
  }
  // Room for about six dates under the axis, whatever the number of days.
  const std::size_t dateLabelEvery = std::max<std::size_t>(1, (dates.size() + 5) / 6);
  const CallTally::HourCount& undated = history ? history->undated.calls : calls.undated();

  std::string out;
  out.reserve(16384 + dates.size() * 400 + (history ? history->months.size() * 300 : 0));
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += system;
  out += " activity as of " + htmlText(record.activityAsOf) + "</title>\n<style>";
  out += kStyle;
  if (history) out += kHistoryStyle;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>" + system +
         "</h1>\n<p class=\"meta\">Activity as of " + htmlText(record.activityAsOf) +
         " &middot; run of " + htmlText(run.date) + " at " + htmlText(run.startTime) + ", " +
         std::to_string(run.elapsedSeconds) + " s</p>\n</header>\n";

  out +=
      "<main>\n<section id=\"report-section\">\n<h2>Report</h2>\n<div class=\"screen\"><pre "
      "class=\"report\" "
      "id=\"report\">";
  out += ansiReportHtml(formatReport(record, run.systemName));
  out += "</pre></div>\n</section>\n";

  out += "<section id=\"charts-section\">\n<h2>Charts</h2>\n";
  if (history) out += historyRange(run, *history);
  out += "<div class=\"charts\">\n";
  out += horizontalChart("chart-speed", "Calls by speed", speeds);
  out += horizontalChart("chart-type", "Connection types", rowBars(charted, kConnectionTypeRows));
  out += "<div class=\"chart-wrap wide\">" +
         columnChart("chart-hour", "Calls by hour of day", hours, 1) + "</div>\n";
  out += "<div class=\"chart-wrap wide\">" +
         columnChart("chart-date", datesTitle, dates, dateLabelEvery) + "</div>\n";
  out +=
      horizontalChart("chart-files", "Received files by kind", rowBars(charted, kReceivedFileRows));
  out += horizontalChart("chart-mailer", "Mailer types", rowBars(charted, kMailerRows));
  out += "</div>\n";
  if (undated.received + undated.made > 0) {
    out += "<p class=\"meta\" id=\"undated\">" + number(undated.received + undated.made) +
           " calls came before the mailer log's first day header and have no date.</p>\n";
  }
  out += "</section>\n";
  if (history) out += historySection(run, *history);

  out +=
      "<section id=\"logs-section\">\n<h2>Logs read</h2>\n<table class=\"logs\">\n"
      "<tr><th>Log</th><th>Name</th><th>Style</th><th>Bytes</th><th>Lines</th></tr>\n";
  for (const LogSummary& log : run.logs) {
    out += "<tr><td>" + ascii(log.log) + "</td><td>" + htmlText(log.dosName) + "</td><td>" +
           ascii(log.style) + "</td><td class=\"n\">" + number(log.facts.bytes) +
           "</td><td class=\"n\">" + number(log.facts.lines) + "</td></tr>\n";
  }
  out += "</table>\n";
  if (!run.remoteMailers.empty()) {
    out +=
        "<h3>Remote mailers</h3>\n<table class=\"logs\" id=\"remote-mailers\">\n"
        "<tr><th>Mailer</th><th>Sessions</th></tr>\n";
    for (const auto& [name, sessions] : run.remoteMailers) {
      out += "<tr><td>" + htmlText(name) + "</td><td class=\"n\">" +
             number(static_cast<std::uint64_t>(sessions)) + "</td></tr>\n";
    }
    out += "</table>\n";
  }
  out += "</section>\n</main>\n<footer>Made by Tallyrix " + htmlText(kVersionText) +
         "</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace tallyrix
