/*
 * Turns counts, dates and text into the short strings the page needs, and sums dated calls into
 * months and years. datedCalls makes the day list, byMonth adds it up by month, and byYear adds up
 * those months, so the later steps rely on the date order of the first. Months travel as one
 * number, made by monthIndex and read back by monthText. The functions depend on their arguments
 * alone.
 */
#include "report/html_parts.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "report/history_periods.h"

namespace tallyrix::page {

using namespace std::chrono;

// The page writes its attributes in double quotes, so an apostrophe may pass unchanged. Bytes
// beyond ASCII pass too; htmlText translates those before they could get here.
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

// Testing the sign before the cast matters: a negative value cast directly would become a huge
// count.
std::uint64_t clampCount(std::int64_t v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0; }

std::string grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // 1234567 gets one at 6 left and one at 3 left.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string groupedSigned(std::int64_t n) {
  if (n >= 0) return grouped(static_cast<std::uint64_t>(n));
  // Negating n directly would overflow for the lowest 64-bit value, so 1 is added first and given
  // back after: -5 becomes 4, then 5.
  return "-" + grouped(static_cast<std::uint64_t>(-(n + 1)) + 1);
}

// Only 1 takes the singular; 0 takes the plural.
std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return grouped(n) + " " + std::string(n == 1 ? one : many);
}

namespace {

// `v` to `places` decimals, without the zeros that end them, nor a point
// left with none after it.
std::string trimmedDecimal(double v, int places) {
  // places must be at least 1. Without a point to stop at, the loop below would strip the zeros of
  // a whole number and turn 100 into 1.
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", places, v);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

}  // namespace

// A tiny negative value such as -0.001 rounds to -0.00 and is trimmed to -0, which is written as
// plain 0.
std::string coordinate(double v) {
  const std::string out = trimmedDecimal(v, 2);
  return out == "-0" ? "0" : out;
}

std::string fraction(double share) { return trimmedDecimal(share, 4); }

// Takes a value already multiplied by 100: 12.5 gives 12.5%.
std::string percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", share);
  return text;
}

// Returns the axis top and its step: top is a multiple of step, not below max, and at most four
// steps high. An all-zero chart gets a top of 1, which keeps the callers' divisions valid.
std::pair<std::uint64_t, std::uint64_t> roundAxis(std::uint64_t max) {
  if (max <= 4) return {std::max<std::uint64_t>(max, 1), 1};
  std::uint64_t power = 1;
  while (power * 10 <= max / 4) power *= 10;
  for (;;) {
    // The steps are tried in rising order, so the finest that fits wins. For 1234 the power is
    // 100; steps 100, 200 and 250 need 13, 7 and 5 intervals, and 500 needs 3, giving a top of
    // 1500.
    for (std::uint64_t step : {power, power * 2, power * 5 / 2, power * 5}) {
      if (step == 0) continue;
      const std::uint64_t top = (max + step - 1) / step * step;
      if (top / step <= 4) return {top, step};
    }
    // Needed when no step of this power fits: for 39 the power is 1 and even step 5 needs 8
    // intervals, while step 10 needs 4.
    power *= 10;
  }
}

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

// Counts months from year 0 with January as 0 within its year: March 1995 is 23942, and monthText
// divides it back into 1995 and 3.
int monthIndex(sys_days d) {
  const year_month_day ymd{d};
  return static_cast<int>(ymd.year()) * 12 + static_cast<int>(unsigned(ymd.month())) - 1;
}

// Skips dates isoDay cannot read. A repeated day is merged only with the entry just before it, so
// byDate must be in date order.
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

std::vector<Period> byMonth(const std::vector<DatedCalls>& dated) {
  std::vector<Period> out;
  if (dated.empty()) return out;
  const sys_days first = dated.front().day;
  const sys_days last = dated.back().day;
  for (const DatedCalls& d : dated) {
    const std::string name = monthText(monthIndex(d.day));
    if (out.empty() || out.back().name != name) {
      const year_month_day ymd{d.day};
      // A month at either end counts only its days inside the shown range: from 2024-01-20 to
      // 2024-03-05 January has 12 days, February 29 and March 5.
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
    // The year is the part before the dash in the YYYY-MM names that byMonth makes.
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
  // Only the whole part is grouped: 1234.56 is rounded to 1234.6 and shown as 1,234.6.
  return grouped(std::stoull(out.substr(0, dot))) + out.substr(dot);
}


}  // namespace tallyrix::page
