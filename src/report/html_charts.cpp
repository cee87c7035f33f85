/*
 * Builds chart markup as HTML strings: tables whose cells become bars through CSS, and stacked
 * column charts drawn as SVG. hourChart and dateChart turn a Shown into a ColumnChart, and
 * columnChart turns that into markup, with roundAxis for the scale and slotPaths for the columns.
 * Apart from the labels that rowBars escapes, text is joined in as it comes, so ids, titles and
 * names must already be valid HTML. Nothing is kept between calls. dateChart needs at least one
 * dated day, and noCalls gives the figure to show when there is nothing to draw.
 */
#include "report/html_parts.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "report/history_periods.h"

namespace tallyrix::page {

using namespace std::chrono;

// The date chart keeps one column a day while a phone can still draw each
// of them, then one a week, and one a month beyond about three years.
constexpr int kMostDaysByDay = 120;
// Counting 366 days a year gives 1098, so three whole calendar years stay in weeks even with a
// leap day among them.
constexpr int kMostDaysByWeek = 3 * 366;

// A column chart's plot is kPlotHeight units high whatever its width; the
// SVG stretches to its box and holds no text, so nothing in it scales a
// font.
constexpr double kPlotHeight = 100;

// Bars keep the order of the rows. Labels are escaped here because barTable writes them unchanged,
// and a negative counter becomes 0 so that no bar gets a negative length.
std::vector<Bar> rowBars(const StatisticsRecord& record, std::span<const Row> rows) {
  std::vector<Bar> bars;
  for (const Row& row : rows) bars.push_back({ascii(row.label), clampCount(record.*row.counter)});
  return bars;
}

// The bars are table cells that the style sheet fills from two custom properties: --room on the
// table and --share on each cell. A figure is named by the heading whose id is its own id with
// "-h" added, so ids must differ across the page.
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
  // Covers both an empty list and one of zeros only. Returning here also keeps the division by max
  // below from dividing by zero.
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
    // Lengths are relative to the largest bar, not to the sum: with values 50 and 200 the shares
    // are 0.25 and 1.
    const double share = static_cast<double>(bar.value) / static_cast<double>(max);
    // data-value carries the plain digits, while the visible count is grouped with commas.
    out += "<tr data-value=\"" + std::to_string(bar.value) + "\"><th scope=\"row\">" + bar.label +
           "</th><td style=\"--share:" + fraction(share) + "\">" + grouped(bar.value) +
           "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</figure>\n";
  return out;
}


// Draws all columns as at most two paths, one for each colour, in a box one unit wide per slot and
// 100 high. SVG measures y downward, so a column starts at 100 and rises to smaller values. top
// must not be zero; roundAxis gives at least 1. With top 4, 1 received and 2 made, the received
// part runs from 100 to 75 and the made part from 75 to 25.
std::string slotPaths(const std::vector<Slot>& slots, std::uint64_t top) {
  // The gap is left on both sides of a column, so it is 0.76 wide; above 160 slots the columns
  // touch.
  const double gap = slots.size() <= 160 ? 0.12 : 0;
  const auto height = [top](std::uint64_t v) {
    return kPlotHeight * static_cast<double>(v) / static_cast<double>(top);
  };
  std::string received;
  std::string made;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    // A slot without data and one with zero calls both draw nothing, but the slot's width stays,
    // since x comes from the index.
    if (!s.present || s.calls.total() == 0) continue;
    const std::string x = coordinate(static_cast<double>(i) + gap);
    const std::string w = coordinate(1 - 2 * gap);
    const double hr = height(s.calls.received);
    // The made part ends at the height of the total, so it sits on the received part and the full
    // column shows both.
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

// The slots, the grid and the x labels share one horizontal scale: a tick's position is a fraction
// of the plot's width, multiplied by the slot count inside the SVG and by 100 for the labels' CSS
// percentage. The labels are HTML beside the SVG because the SVG is stretched.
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
  // The y column is as wide as its longest label, in ch units. The labels are positioned
  // absolutely in the style sheet and so cannot widen it themselves.
  std::size_t widest = 1;
  std::string yLabels;
  // top is a multiple of step, so the last label falls exactly on the plot's upper edge.
  for (std::uint64_t v = 0; v <= top; v += step) {
    const std::string text = grouped(v);
    widest = std::max(widest, text.size());
    yLabels += "<span style=\"bottom:" +
               coordinate(100.0 * static_cast<double>(v) / static_cast<double>(top)) + "%\">" +
               text + "</span>";
  }
  std::string grid;
  // Starts at step, not 0, because the line at zero is drawn apart as the base path.
  for (std::uint64_t v = step; v <= top; v += step)
    grid += "M0 " + coordinate(kPlotHeight - kPlotHeight * static_cast<double>(v) /
                                                 static_cast<double>(top)) +
            "H" + std::to_string(c.slots.size());
  for (const Tick& t : c.ticks) {
    // Centred ticks name the middle of a column, where a line would cut through it, and a tick at
    // 0 would lie on the plot's left edge.
    if (c.centredTicks || t.at <= 0) continue;
    grid += "M" + coordinate(t.at * static_cast<double>(c.slots.size())) + " 0V100";
  }
  // The summary becomes an attribute value, so it must hold no double quote. It stands in for the
  // drawing, which is hidden from screen readers.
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
    // A tick with an empty label has had its grid line above and gets no text here.
    if (t.label.empty()) continue;
    out += "<span" + std::string(c.centredTicks ? " class=\"c\"" : "") + " style=\"left:" +
           coordinate(100 * t.at) + "%\">" + t.label + "</span>";
  }
  out += "</div></div>\n</div>\n";
  out += c.table;
  out += "</figure>\n";
  return out;
}

// Gives the exact numbers of a chart in a part that opens on request. Rows appear in the order
// given, and their names are written unescaped.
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

// Makes 24 slots, one for each hour, all marked present. The totals in its summary are sums of the
// hourly counts, so calls without a time, which formatHtml adds to shown.all, are not in them.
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
    // The slot is pushed before this comparison, so index 0 is valid on the first pass. A tie
    // keeps the earlier hour.
    if (calls.total() > c.slots[busiest].calls.total()) busiest = h;
    char label[8];
    std::snprintf(label, sizeof label, "%02zu", h);
    rows.push_back({std::string(label) + ":00", calls});
    // Every third hour gets a label at the middle of its column: hour 3 stands at 3.5 / 24, about
    // 0.146 of the width.
    if (h % 3 == 0) c.ticks.push_back({(static_cast<double>(h) + 0.5) / 24, label});
  }
  c.summary = "Calls by hour of day: " + callsInWords(all) + "; the busiest hour is " +
              rows[busiest].first + " with " + counted(c.slots[busiest].calls.total(), "call", "calls") +
              ".";
  c.table = callsTable("Calls by hour of day", "Hour", rows);
  return c;
}

// shown.dated must be non-empty, in ascending order and without repeated days: its ends are taken
// as the first and last date, and its size is subtracted from the span. The unit chosen from the
// span then decides the slots, the names and the title.
ColumnChart dateChart(const Shown& shown) {
  ColumnChart c;
  c.id = "chart-date";
  const sys_days first = shown.dated.front().day;
  const sys_days last = shown.dated.back().day;
  // Both ends count, so a single day has a span of 1.
  const int span = static_cast<int>((last - first).count()) + 1;
  enum class Unit { Day, Week, Month } unit = Unit::Day;
  if (span > kMostDaysByWeek) {
    unit = Unit::Month;
  } else if (span > kMostDaysByDay) {
    unit = Unit::Week;
  }
  // Subtracting weekdays gives 0 to 6 days whatever the order, so a Sunday goes back six days to
  // its own week's Monday.
  const auto mondayOf = [](sys_days d) { return d - (weekday{d} - Monday); };
  const sys_days firstMonday = mondayOf(first);
  // Weeks count from the Monday on or before the first date. If that date is Wednesday 2024-01-03,
  // Sunday 2024-01-14 belongs to the Monday 2024-01-08 and so to slot 1.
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
  // Slots are made for the whole span at once, so units without any dated day keep their place on
  // the axis.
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
  // The reverse of slotOf: the name of a slot's first day or month. The first week's name can be a
  // date before the first logged day.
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
    // Only slots with a dated day get a row, and a logged day without calls gets one with zeros.
    if (c.slots[i].present) rows.push_back({slotName(i), c.slots[i].calls});
  }
  const char* unitName = unit == Unit::Day ? "day" : unit == Unit::Week ? "week" : "month";
  c.title = std::string("Calls by ") + unitName;
  if (unit == Unit::Week) c.title += " (from Monday)";
  // Counts days even when the slots are weeks or months.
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
    // Moves a mark inside its week's column: the first of a month on a Thursday stands 3/7 of the
    // way through.
    if (unit == Unit::Week) at += static_cast<double>((d - mondayOf(d)).count()) / 7;
    return at / n;
  };
  std::vector<std::pair<sys_days, std::string>> marks;
  const year_month_day from{first};
  const year_month_day to{last};
  const int years = static_cast<int>(to.year()) - static_cast<int>(from.year());
  if (unit == Unit::Month || years >= 2) {
    // Thins the marks as the span grows. From 1990 to 2005 is 15 years, so every fifth year is
    // marked: 1995, 2000 and 2005.
    const int every = years <= 6 ? 1 : years <= 12 ? 2 : years <= 30 ? 5 : 10;
    for (int y = static_cast<int>(from.year()) + 1; y <= static_cast<int>(to.year()); ++y) {
      if (y % every == 0) marks.push_back({sys_days{year{y} / January / 1d}, std::to_string(y)});
    }
  } else {
    const int months = monthIndex(last) - monthIndex(first);
    // Month indexes are multiples of 12 in January, so a step of 3 marks January, April, July and
    // October, and a step of 6 marks January and July.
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
    // After an opening full date the next label may start at 0.29. A month label at 0.30 ends near
    // 0.51 and fits; one at 0.25 is left out. Only a label that is written moves the free point
    // on.
    const bool fits = at >= free && at + room(label) / 100 <= 1;
    c.ticks.push_back({at, fits ? label : std::string()});
    if (fits) free = at + room(label) / 100;
  }
  // The link relies on formatHtml giving the monthly table the id table-months, which it does
  // whenever there is a dated day.
  if (unit == Unit::Month) {
    c.table =
        "<p class=\"numbers\">The numbers of each month are in the table "
        "<a href=\"#table-months\">Calls by month</a>.</p>\n";
  } else {
    c.table = callsTable(c.title, unit == Unit::Day ? "Date" : "Week from", rows);
  }
  return c;
}

// Keeps the id and heading the chart would have had, so the page's structure is the same with or
// without data.
std::string noCalls(std::string_view id, std::string_view title, std::string_view why) {
  return "<figure class=\"chart wide\" id=\"" + std::string(id) + "\" aria-labelledby=\"" +
         std::string(id) + "-h\">\n<h3 id=\"" + std::string(id) + "-h\">" + std::string(title) +
         "</h3>\n<p class=\"none\">" + std::string(why) + "</p>\n</figure>\n";
}

}  // namespace tallyrix::page
