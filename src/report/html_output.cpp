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

namespace tallyrix {

namespace {

using R = StatisticsRecord;
using namespace std::chrono;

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

// The date chart keeps one column a day while a phone can still draw each
// of them, then one a week, and one a month beyond about three years.
constexpr int kMostDaysByDay = 120;
constexpr int kMostDaysByWeek = 3 * 366;


// A column chart's plot is kPlotHeight units high whatever its width; the
// SVG stretches to its box and holds no text, so nothing in it scales a
// font.
constexpr double kPlotHeight = 100;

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

std::uint64_t clampCount(std::int64_t v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0; }

// With a comma between each three digits, as the report writes its counts.
std::string grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string groupedSigned(std::int64_t n) {
  if (n >= 0) return grouped(static_cast<std::uint64_t>(n));
  return "-" + grouped(static_cast<std::uint64_t>(-(n + 1)) + 1);
}

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return grouped(n) + " " + std::string(n == 1 ? one : many);
}

// The shortest text of a coordinate: "12", "12.5", "0.25".
std::string coordinate(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

// A share from 0 to 1 in at most four decimals: "1", "0.6", "0.4167".
std::string fraction(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", share);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", share);
  return text;
}

// A round top for an axis at or above `max` (1, 2, 2.5 or 5 times a power
// of ten per step) and the step between its gridlines: four steps or fewer.
std::pair<std::uint64_t, std::uint64_t> roundAxis(std::uint64_t max) {
  if (max <= 4) return {std::max<std::uint64_t>(max, 1), 1};
  std::uint64_t power = 1;
  while (power * 10 <= max / 4) power *= 10;
  for (;;) {
    for (std::uint64_t step : {power, power * 2, power * 5 / 2, power * 5}) {
      if (step == 0) continue;
      const std::uint64_t top = (max + step - 1) / step * step;
      if (top / step <= 4) return {top, step};
    }
    power *= 10;
  }
}

struct Calls {
  std::uint64_t received = 0;
  std::uint64_t made = 0;
  std::uint64_t total() const { return received + made; }
};

struct DatedCalls {
  sys_days day;
  Calls calls;
};

std::string isoText(sys_days d) {
  const year_month_day ymd{d};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

std::string monthText(int months) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", months / 12, months % 12 + 1);
  return text;
}

int monthIndex(sys_days d) {
  const year_month_day ymd{d};
  return static_cast<int>(ymd.year()) * 12 + static_cast<int>(unsigned(ymd.month())) - 1;
}

// What the page shows, from the history when the run keeps one, else from
// this run's logs.
struct Shown {
  const StatisticsRecord* counts = nullptr;  // the counters the charts draw
  std::vector<DatedCalls> dated;             // in date order, one per date
  std::map<std::uint64_t, CallTally::SpeedCount> bySpeed;
  std::array<CallTally::HourCount, 24> byHour{};
  Calls undated;
  Calls all;
  bool mailer = false;  // a mailer log (or its history) was read
};

std::vector<DatedCalls> datedCalls(std::span<const CallTally::DateCount> byDate) {
  std::vector<DatedCalls> out;
  for (const CallTally::DateCount& c : byDate) {
    const std::optional<sys_days> day = isoDay(c.date);
    if (!day) continue;
    if (!out.empty() && out.back().day == *day) {
      out.back().calls.received += c.received;
      out.back().calls.made += c.made;
    } else {
      out.push_back({*day, {c.received, c.made}});
    }
  }
  return out;
}

// A month or year of the tables: its calls and the days of it that the
// figures cover, from the first date shown to the last.
struct Period {
  std::string name;
  Calls calls;
  std::uint64_t days = 0;
};

std::vector<Period> byMonth(const std::vector<DatedCalls>& dated) {
  std::vector<Period> out;
  if (dated.empty()) return out;
  const sys_days first = dated.front().day;
  const sys_days last = dated.back().day;
  for (const DatedCalls& d : dated) {
    const std::string name = monthText(monthIndex(d.day));
    if (out.empty() || out.back().name != name) {
      const year_month_day ymd{d.day};
      const sys_days start = std::max(first, sys_days{ymd.year() / ymd.month() / 1d});
      const sys_days end = std::min(last, sys_days{year_month_day_last{ymd.year(), month_day_last{ymd.month()}}});
      out.push_back({name, {}, static_cast<std::uint64_t>((end - start).count() + 1)});
    }
    out.back().calls.received += d.calls.received;
    out.back().calls.made += d.calls.made;
  }
  return out;
}

std::vector<Period> byYear(const std::vector<Period>& months) {
  std::vector<Period> out;
  for (const Period& m : months) {
    const std::string name = m.name.substr(0, 4);
    if (out.empty() || out.back().name != name) out.push_back({name, {}, 0});
    out.back().calls.received += m.calls.received;
    out.back().calls.made += m.calls.made;
    out.back().days += m.days;
  }
  return out;
}

std::string dailyAverage(const Period& p) {
  if (p.days == 0) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f",
                static_cast<double>(p.calls.total()) / static_cast<double>(p.days));
  std::string out = text;
  const std::size_t dot = out.find('.');
  return grouped(std::stoull(out.substr(0, dot))) + out.substr(dot);
}

// ---- horizontal bars: a table whose last column draws its count

struct Bar {
  std::string label;  // HTML-escaped
  std::uint64_t value;
};

std::vector<Bar> rowBars(const StatisticsRecord& record, std::span<const Row> rows) {
  std::vector<Bar> bars;
  for (const Row& row : rows) bars.push_back({ascii(row.label), clampCount(record.*row.counter)});
  return bars;
}

std::string barTable(std::string_view id, std::string_view title, std::string_view what,
                     const std::vector<Bar>& bars, std::string_view none) {
  std::uint64_t max = 0;
  std::uint64_t sum = 0;
  for (const Bar& bar : bars) {
    max = std::max(max, bar.value);
    sum += bar.value;
  }
  std::string out = "<figure class=\"chart\" id=\"" + std::string(id) + "\" aria-labelledby=\"" +
                    std::string(id) + "-h\">\n<h3 id=\"" + std::string(id) + "-h\">" +
                    std::string(title) + "</h3>\n";
  if (sum == 0) {
    out += "<p class=\"none\">" + std::string(none) + "</p>\n</figure>\n";
    return out;
  }
  // The longest bar leaves room for the widest count beside it, whatever
  // the width of the chart.
  out += "<table class=\"bars\" style=\"--room:" + std::to_string(grouped(max).size() + 1) +
         "ch\">\n<caption class=\"sr\">" + std::string(title) +
         "</caption>\n<thead><tr><th scope=\"col\">" + std::string(what) +
         "</th><th scope=\"col\">Count</th></tr></thead>\n<tbody>\n";
  for (const Bar& bar : bars) {
    const double share = static_cast<double>(bar.value) / static_cast<double>(max);
    out += "<tr data-value=\"" + std::to_string(bar.value) + "\"><th scope=\"row\">" + bar.label +
           "</th><td style=\"--share:" + fraction(share) + "\">" + grouped(bar.value) +
           "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</figure>\n";
  return out;
}

// ---- columns of calls on a plot without text, its axes in HTML

struct Slot {
  bool present = false;
  Calls calls;
};

struct Tick {
  double at;  // 0 to 1 across the plot
  std::string label;  // empty for a gridline alone
};

std::string slotPaths(const std::vector<Slot>& slots, std::uint64_t top) {
  const double gap = slots.size() <= 160 ? 0.12 : 0;
  const auto height = [top](std::uint64_t v) {
    return kPlotHeight * static_cast<double>(v) / static_cast<double>(top);
  };
  std::string received;
  std::string made;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    if (!s.present || s.calls.total() == 0) continue;
    const std::string x = coordinate(static_cast<double>(i) + gap);
    const std::string w = coordinate(1 - 2 * gap);
    const double hr = height(s.calls.received);
    const double ht = height(s.calls.total());
    if (s.calls.received > 0)
      received += "M" + x + " 100V" + coordinate(kPlotHeight - hr) + "h" + w + "V100z";
    if (s.calls.made > 0)
      made += "M" + x + " " + coordinate(kPlotHeight - hr) + "V" + coordinate(kPlotHeight - ht) +
              "h" + w + "V" + coordinate(kPlotHeight - hr) + "z";
  }
  std::string out;
  if (!received.empty()) out += "<path class=\"received\" d=\"" + received + "\"/>";
  if (!made.empty()) out += "<path class=\"made\" d=\"" + made + "\"/>";
  return out;
}

struct ColumnChart {
  std::string id;
  std::string title;
  std::string summary;  // the aria-label: what the chart shows, in words
  std::vector<Slot> slots;
  std::vector<Tick> ticks;
  bool centredTicks = false;
  std::string table;  // the numbers, or a pointer to the table that holds them
};

std::string columnChart(const ColumnChart& c) {
  std::uint64_t max = 0;
  for (const Slot& s : c.slots) max = std::max(max, s.calls.total());
  const auto [top, step] = roundAxis(max);
  std::string out = "<figure class=\"chart wide\" id=\"" + c.id + "\" aria-labelledby=\"" + c.id +
                    "-h\" data-top=\"" + std::to_string(top) + "\">\n<h3 id=\"" + c.id + "-h\">" +
                    c.title + "</h3>\n";
  out +=
      "<p class=\"key\"><span class=\"swatch received\" aria-hidden=\"true\">&#9632;</span> received "
      "(below) <span class=\"swatch made\" aria-hidden=\"true\">&#9632;</span> made (stacked on "
      "top)</p>\n";
  std::size_t widest = 1;
  std::string yLabels;
  for (std::uint64_t v = 0; v <= top; v += step) {
    const std::string text = grouped(v);
    widest = std::max(widest, text.size());
    yLabels += "<span style=\"bottom:" +
               coordinate(100.0 * static_cast<double>(v) / static_cast<double>(top)) + "%\">" +
               text + "</span>";
  }
  std::string grid;
  for (std::uint64_t v = step; v <= top; v += step)
    grid += "M0 " + coordinate(kPlotHeight - kPlotHeight * static_cast<double>(v) /
                                                 static_cast<double>(top)) +
            "H" + std::to_string(c.slots.size());
  for (const Tick& t : c.ticks) {
    if (c.centredTicks || t.at <= 0) continue;
    grid += "M" + coordinate(t.at * static_cast<double>(c.slots.size())) + " 0V100";
  }
  out += "<div class=\"plot\" role=\"img\" aria-label=\"" + c.summary + "\">\n";
  out += "<div class=\"y\" style=\"width:" + std::to_string(widest) + "ch\">" + yLabels + "</div>\n";
  out += "<div class=\"area\"><svg viewBox=\"0 0 " + std::to_string(c.slots.size()) +
         " 100\" preserveAspectRatio=\"none\" aria-hidden=\"true\">";
  if (!grid.empty())
    out += "<path class=\"grid\" vector-effect=\"non-scaling-stroke\" d=\"" + grid + "\"/>";
  out += slotPaths(c.slots, top);
  out += "<path class=\"base\" vector-effect=\"non-scaling-stroke\" d=\"M0 100H" +
         std::to_string(c.slots.size()) + "\"/></svg>\n";
  out += "<div class=\"x\">";
  for (const Tick& t : c.ticks) {
    if (t.label.empty()) continue;
    out += "<span" + std::string(c.centredTicks ? " class=\"c\"" : "") + " style=\"left:" +
           coordinate(100 * t.at) + "%\">" + t.label + "</span>";
  }
  out += "</div></div>\n</div>\n";
  out += c.table;
  out += "</figure>\n";
  return out;
}

std::string callsTable(std::string_view caption, std::string_view what,
                       const std::vector<std::pair<std::string, Calls>>& rows) {
  std::string out = "<details><summary>The numbers</summary>\n<table class=\"numbers\">\n<caption>" +
                    std::string(caption) + "</caption>\n<thead><tr><th scope=\"col\">" +
                    std::string(what) +
                    "</th><th scope=\"col\">Received</th><th scope=\"col\">Made</th></tr></thead>\n"
                    "<tbody>\n";
  for (const auto& [name, calls] : rows) {
    out += "<tr><th scope=\"row\">" + name + "</th><td>" + grouped(calls.received) + "</td><td>" +
           grouped(calls.made) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</details>\n";
  return out;
}

std::string callsInWords(const Calls& calls) {
  return grouped(calls.received) + " received and " + grouped(calls.made) + " made";
}

ColumnChart hourChart(const Shown& shown) {
  ColumnChart c;
  c.id = "chart-hour";
  c.title = "Calls by hour of day";
  c.centredTicks = true;
  Calls all;
  std::size_t busiest = 0;
  std::vector<std::pair<std::string, Calls>> rows;
  for (std::size_t h = 0; h < 24; ++h) {
    const Calls calls{shown.byHour[h].received, shown.byHour[h].made};
    all.received += calls.received;
    all.made += calls.made;
    c.slots.push_back({true, calls});
    if (calls.total() > c.slots[busiest].calls.total()) busiest = h;
    char label[8];
    std::snprintf(label, sizeof label, "%02zu", h);
    rows.push_back({std::string(label) + ":00", calls});
    if (h % 3 == 0) c.ticks.push_back({(static_cast<double>(h) + 0.5) / 24, label});
  }
  c.summary = "Calls by hour of day: " + callsInWords(all) + "; the busiest hour is " +
              rows[busiest].first + " with " + counted(c.slots[busiest].calls.total(), "call", "calls") +
              ".";
  c.table = callsTable("Calls by hour of day", "Hour", rows);
  return c;
}

// The date chart's slots on a true time axis: one a day, week or month
// from the first date to the last, a slot without a date left empty.
ColumnChart dateChart(const Shown& shown) {
  ColumnChart c;
  c.id = "chart-date";
  const sys_days first = shown.dated.front().day;
  const sys_days last = shown.dated.back().day;
  const int span = static_cast<int>((last - first).count()) + 1;
  enum class Unit { Day, Week, Month } unit = Unit::Day;
  if (span > kMostDaysByWeek) {
    unit = Unit::Month;
  } else if (span > kMostDaysByDay) {
    unit = Unit::Week;
  }
  const auto mondayOf = [](sys_days d) { return d - (weekday{d} - Monday); };
  const sys_days firstMonday = mondayOf(first);
  const auto slotOf = [&](sys_days d) -> std::size_t {
    switch (unit) {
      case Unit::Day:
        return static_cast<std::size_t>((d - first).count());
      case Unit::Week:
        return static_cast<std::size_t>((mondayOf(d) - firstMonday).count() / 7);
      case Unit::Month:
        return static_cast<std::size_t>(monthIndex(d) - monthIndex(first));
    }
    return 0;
  };
  c.slots.resize(slotOf(last) + 1);
  Calls all;
  for (const DatedCalls& d : shown.dated) {
    Slot& s = c.slots[slotOf(d.day)];
    s.present = true;
    s.calls.received += d.calls.received;
    s.calls.made += d.calls.made;
    all.received += d.calls.received;
    all.made += d.calls.made;
  }
  const auto slotName = [&](std::size_t i) {
    switch (unit) {
      case Unit::Day:
        return isoText(first + days{static_cast<int>(i)});
      case Unit::Week:
        return isoText(firstMonday + days{7 * static_cast<int>(i)});
      case Unit::Month:
        return monthText(monthIndex(first) + static_cast<int>(i));
    }
    return std::string();
  };
  std::size_t busiest = 0;
  std::vector<std::pair<std::string, Calls>> rows;
  for (std::size_t i = 0; i < c.slots.size(); ++i) {
    if (c.slots[i].calls.total() > c.slots[busiest].calls.total()) busiest = i;
    if (c.slots[i].present) rows.push_back({slotName(i), c.slots[i].calls});
  }
  const char* unitName = unit == Unit::Day ? "day" : unit == Unit::Week ? "week" : "month";
  c.title = std::string("Calls by ") + unitName;
  if (unit == Unit::Week) c.title += " (from Monday)";
  const std::size_t missing =
      static_cast<std::size_t>(span) - shown.dated.size();
  c.summary = c.title + ", " + isoText(first) + " to " + isoText(last) + ": " + callsInWords(all) +
              "; the busiest " + unitName + " is " + slotName(busiest) + " with " +
              counted(c.slots[busiest].calls.total(), "call", "calls") + ".";
  if (missing > 0) c.summary += " " + counted(missing, "day has", "days have") + " no log and show as gaps.";

  // Ticks on the first day of a month, or of a year (every second, fifth or
  // tenth year as the span needs); a label only where it has room before
  // the next one and the plot's end.
  const double n = static_cast<double>(c.slots.size());
  const auto position = [&](sys_days d) {
    double at = static_cast<double>(slotOf(d));
    if (unit == Unit::Week) at += static_cast<double>((d - mondayOf(d)).count()) / 7;
    return at / n;
  };
  std::vector<std::pair<sys_days, std::string>> marks;
  const year_month_day from{first};
  const year_month_day to{last};
  const int years = static_cast<int>(to.year()) - static_cast<int>(from.year());
  if (unit == Unit::Month || years >= 2) {
    const int every = years <= 6 ? 1 : years <= 12 ? 2 : years <= 30 ? 5 : 10;
    for (int y = static_cast<int>(from.year()) + 1; y <= static_cast<int>(to.year()); ++y) {
      if (y % every == 0) marks.push_back({sys_days{year{y} / January / 1d}, std::to_string(y)});
    }
  } else {
    const int months = monthIndex(last) - monthIndex(first);
    const int every = months <= 6 ? 1 : months <= 12 ? 3 : 6;
    for (int m = monthIndex(first) + 1; m <= monthIndex(last); ++m) {
      if (m % every != 0) continue;
      marks.push_back(
          {sys_days{year{m / 12} / month{static_cast<unsigned>(m % 12 + 1)} / 1d}, monthText(m)});
    }
  }
  // At 12 px a digit or dash is about 2.5 % of a phone's plot.
  const auto room = [](const std::string& label) { return 2.6 * static_cast<double>(label.size()) + 3; };
  // The axis opens with its first date: a year that starts in January is
  // named by its year alone, as the ticks after it are.
  std::string start = isoText(first);
  if (unit == Unit::Month) start = from.month() == January ? std::to_string(int(from.year())) : monthText(monthIndex(first));
  c.ticks.push_back({0, start});
  double free = room(start) / 100;
  for (const auto& [day, label] : marks) {
    const double at = position(day);
    const bool fits = at >= free && at + room(label) / 100 <= 1;
    c.ticks.push_back({at, fits ? label : std::string()});
    if (fits) free = at + room(label) / 100;
  }
  if (unit == Unit::Month) {
    c.table =
        "<p class=\"numbers\">The numbers of each month are in the table "
        "<a href=\"#table-months\">Calls by month</a>.</p>\n";
  } else {
    c.table = callsTable(c.title, unit == Unit::Day ? "Date" : "Week from", rows);
  }
  return c;
}

std::string noCalls(std::string_view id, std::string_view title, std::string_view why) {
  return "<figure class=\"chart wide\" id=\"" + std::string(id) + "\" aria-labelledby=\"" +
         std::string(id) + "-h\">\n<h3 id=\"" + std::string(id) + "-h\">" + std::string(title) +
         "</h3>\n<p class=\"none\">" + std::string(why) + "</p>\n</figure>\n";
}

// ---- summary

struct Fact {
  std::string name;
  std::string value;
};

std::string hourName(std::size_t h) {
  char text[48];
  std::snprintf(text, sizeof text, "%02zu:00-%02zu:59", h, h);
  return text;
}

std::vector<Fact> summaryFacts(const RunSummary& run, const Shown& shown) {
  std::vector<Fact> facts;
  facts.push_back({"Board", htmlText(run.systemName)});
  if (!shown.dated.empty()) {
    const std::size_t span = static_cast<std::size_t>(
        (shown.dated.back().day - shown.dated.front().day).count() + 1);
    std::string range = isoText(shown.dated.front().day) + " to " + isoText(shown.dated.back().day) +
                        " (" + counted(span, "day", "days");
    if (shown.dated.size() != span) range += ", " + grouped(shown.dated.size()) + " of them logged";
    facts.push_back({"Dates", range + ")"});
  } else if (shown.mailer) {
    facts.push_back({"Dates", "none: the mailer log has no readable day header"});
  } else {
    facts.push_back({"Dates", "none: no mailer log was read"});
  }
  facts.push_back({"Activity log", "as of " + htmlText(run.record->activityAsOf)});
  if (!shown.mailer) return facts;
  facts.push_back({"Calls received", grouped(shown.all.received)});
  facts.push_back({"Calls made", grouped(shown.all.made)});
  if (shown.all.total() == 0) return facts;
  std::size_t hour = 0;
  for (std::size_t h = 1; h < 24; ++h) {
    if (shown.byHour[h].received + shown.byHour[h].made >
        shown.byHour[hour].received + shown.byHour[hour].made) {
      hour = h;
    }
  }
  const std::uint64_t atHour = shown.byHour[hour].received + shown.byHour[hour].made;
  if (atHour > 0) facts.push_back({"Busiest hour", hourName(hour) + ", " + counted(atHour, "call", "calls")});
  if (!shown.dated.empty()) {
    const DatedCalls* busiest = &shown.dated.front();
    for (const DatedCalls& d : shown.dated) {
      if (d.calls.total() > busiest->calls.total()) busiest = &d;
    }
    facts.push_back({"Busiest day", isoText(busiest->day) + ", " +
                                        counted(busiest->calls.total(), "call", "calls")});
  }
  std::uint64_t fast = 0;
  std::uint64_t speeds = 0;
  for (const auto& [speed, count] : shown.bySpeed) {
    speeds += count.calls;
    if (speed >= 14400) fast += count.calls;
  }
  if (speeds > 0) {
    facts.push_back({"At 14,400 bps or faster",
                     percent(100.0 * static_cast<double>(fast) / static_cast<double>(speeds)) +
                         " (" + grouped(fast) + " of " + counted(speeds, "call", "calls") + ")"});
  }
  facts.push_back({"Files received", grouped(clampCount(shown.counts->filesPktsRcvd))});
  std::uint64_t most = 0;
  std::vector<std::string_view> leaders;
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
      if (i != 0) names += i + 1 == leaders.size() ? " and " : ", ";
      names += ascii(leaders[i]);
    }
    facts.push_back({leaders.size() == 1 ? "Most frequent mailer" : "Most frequent mailers",
                     names + ", " + counted(most, "session", "sessions") +
                         (leaders.size() == 1 ? "" : " each")});
  }
  return facts;
}

// ---- tables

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
    out += "<tr><th scope=\"row\">No date</th><td>" + grouped(undated->received) + "</td><td>" +
           grouped(undated->made) + "</td><td>" + grouped(undated->total()) + "</td></tr>\n";
  }
  out += "</tbody>\n</table></div>\n";
  return out;
}

std::string counterTable(const StatisticsRecord& record) {
  const std::vector<ReportCounter> counters = reportCounterLabels();
  std::string out =
      "<table class=\"counters\" id=\"counters\">\n<caption>The report's counters</caption>\n"
      "<thead><tr><th scope=\"col\">Counter</th><th scope=\"col\">Count</th></tr></thead>\n";
  std::string_view group;
  for (std::size_t i = 0; i < counters.size(); ++i) {
    const ReportCounter& c = counters[i];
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
      if (j != i && counters[j].label == c.label) {
        label += " (" + htmlText(c.reportedBy) + ")";
        break;
      }
    }
    out += "<tr><th scope=\"row\">" + label + "</th><td>" + groupedSigned(record.*c.counter) +
           "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  return out;
}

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

std::string reportBlockHtml(std::string_view report) {
  std::string out;
  while (!report.empty()) {
    const std::size_t end = report.find("\r\n");
    std::string line(report.substr(0, end));
    report.remove_prefix(end == std::string_view::npos ? report.size() : end + 2);
    std::erase_if(line, [](char c) { return c == '\x0c' || c == '\x01'; });
    const std::size_t esc = line.find('\x1b');
    if (esc != std::string::npos) line.erase(esc);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += htmlText(line);
    out += '\n';
  }
  return out;
}

std::string formatHtml(const RunSummary& run) {
  const StatisticsRecord& record = *run.record;
  const CallTally& calls = *run.calls;
  std::optional<HistoryPeriods> history;
  if (run.history != nullptr) history = historyPeriods(*run.history);

  Shown shown;
  if (history) {
    shown.counts = &history->total;
    shown.dated = datedCalls(history->callsByDate);
    shown.bySpeed = history->calls.bySpeed;
    shown.byHour = history->calls.byHour;
    shown.undated = {history->undated.calls.received, history->undated.calls.made};
    shown.mailer = true;
    for (const CallTally::HourCount& h : shown.byHour) {
      shown.all.received += h.received;
      shown.all.made += h.made;
    }
    shown.all.received += history->calls.untimed.received;
    shown.all.made += history->calls.untimed.made;
  } else {
    shown.counts = &record;
    shown.dated = datedCalls(calls.byDate());
    shown.bySpeed = calls.bySpeed();
    shown.byHour = calls.byHour();
    shown.undated = {calls.undated().received, calls.undated().made};
    shown.mailer = std::any_of(run.logs.begin(), run.logs.end(),
                               [](const LogSummary& log) { return log.log == kMailerLog; });
    for (const CallTally::HourCount& h : shown.byHour) {
      shown.all.received += h.received;
      shown.all.made += h.made;
    }
    shown.all.received += calls.untimed().received;
    shown.all.made += calls.untimed().made;
  }
  const StatisticsRecord& charted = *shown.counts;
  const std::string system = htmlText(run.systemName);

  std::string title = system;
  if (!shown.dated.empty()) {
    title += ", " + isoText(shown.dated.front().day) + " to " + isoText(shown.dated.back().day);
  } else {
    title += " activity as of " + htmlText(record.activityAsOf);
  }

  std::string out;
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
  if (!shown.mailer) {
    out += noCalls("chart-date", "Calls by date", noMailer);
    out += noCalls("chart-hour", "Calls by hour of day", noMailer);
  } else {
    std::uint64_t datedCalls = 0;
    for (const DatedCalls& d : shown.dated) datedCalls += d.calls.total();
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
  if (shown.undated.total() > 0) {
    out += "<p id=\"undated\">" + counted(shown.undated.total(), "call", "calls") +
           " came before the mailer log's first day header and " +
           (shown.undated.total() == 1 ? "has" : "have") + " no date.</p>\n";
  }
  out += "</section>\n";

  out += "<section id=\"tables-section\" aria-labelledby=\"tables-h\">\n<h2 id=\"tables-h\">Tables</h2>\n";
  const std::vector<Period> months = byMonth(shown.dated);
  if (months.empty()) {
    out += "<p class=\"none\">No dated calls, so no table of months or years.</p>\n";
  } else {
    const Calls* undated = shown.undated.total() > 0 ? &shown.undated : nullptr;
    out += "<p>A month's or year's daily average is over its days from the first date shown to "
           "the last, days without a log included.</p>\n<div class=\"tables\">\n";
    out += periodTable("table-years", "Calls by year", "Year", byYear(months), undated);
    out += periodTable("table-months", "Calls by month", "Month", months, undated);
    out += "</div>\n";
  }
  out += "<table class=\"logs\" id=\"logs\">\n<caption>Logs read</caption>\n"
         "<thead><tr><th scope=\"col\">Log</th><th scope=\"col\">Name</th><th scope=\"col\">Style</th>"
         "<th scope=\"col\">Bytes</th><th scope=\"col\">Lines</th></tr></thead>\n<tbody>\n";
  for (const LogSummary& log : run.logs) {
    out += "<tr><th scope=\"row\">" + ascii(log.log) + "</th><td>" + htmlText(log.dosName) +
           "</td><td>" + ascii(log.style) + "</td><td>" + grouped(log.facts.bytes) + "</td><td>" +
           grouped(log.facts.lines) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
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
