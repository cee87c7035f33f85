/*
 * Builds runs in memory, passes them to formatHtml and searches the page for exact fragments of
 * markup, so a changed attribute order or rounding fails here. Fixture supplies one run's record
 * and call tally; HistoryFixture adds history rows, which then feed the charts and tables while
 * the report stays the run's own. A helper cuts one figure or table out of the page, so a fragment
 * is matched in its own place. For the date chart, one helper makes long stretches of dated rows
 * and another reads the axis back. The run points into its fixture, which must therefore outlive
 * the formatHtml call.
 */
#include "report/html_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "report/report_layout.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

// Bytes 0x01 and 0x0c come out as glyphs here, while reportBlockHtml drops the same two bytes. The
// apostrophe stays as it is; the double quote is escaped along with the two angle brackets and the
// ampersand.
TEST(HtmlOutput, CodePage437TextBecomesEscapedGlyphs) {
  struct Case {
    std::string cp437;
    std::string html;
  } cases[] = {
      {"Millbrook Board", "Millbrook Board"},
      {"<a & \"b\">", "&lt;a &amp; &quot;b&quot;&gt;"},
      {"D'Bridge", "D'Bridge"},
      {"\xba\xcd\xc4", "\xe2\x95\x91\xe2\x95\x90\xe2\x94\x80"},  // ║ ═ ─
      {"\x01\x0c", "\xe2\x98\xba\xe2\x99\x80"},                  // ☺ ♀
      {"v1.9c\xe1", "v1.9c\xc3\x9f"},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlText(c.cp437), c.html) << c.cp437;
}

// Trailing blanks are cut after the control bytes and colour sequences are taken out: in the last
// case the two spaces after the prompt go although 0x01, a form feed and a colour reset follow
// them. A line left with nothing still yields its newline, so the block keeps the report's line
// count.
TEST(HtmlOutput, TheReportIsOneBlockWithoutItsPageControlBytes) {
  struct Case {
    std::string reportLine;
    std::string html;
  } cases[] = {
      {"         \xba  Total \xba", "         \xe2\x95\x91  Total \xe2\x95\x91\n"},
      {"\x0c", "\n"},
      {" ", "\n"},
      {"           Caf\x82 activity as of: ", "           Caf\xc3\xa9 activity as of:\n"},
      {"Press <Enter>  \x01\x0c\x1b[0m", "Press &lt;Enter&gt;\n"},
  };
  // The line end is added here, so each case also shows CR LF becoming a single newline.
  for (const Case& c : cases)
    EXPECT_EQ(reportBlockHtml(c.reportLine + "\r\n"), c.html) << c.reportLine;
}

// The run points at the record and calls of the same object, so a copied Fixture would still point
// into the one it was copied from. Build it in place, one for each test.
struct Fixture {
  StatisticsRecord record;
  CallTally calls;
  RunSummary run;

  Fixture() {
    // The record's counters are set by hand and need not agree with each other or with the tally:
    // the file types add up to 10 here, yet the summary's "Files received" is 0 because it is
    // taken from another field.
    record.activityAsOf = "Tue 01 Jun 93";
    record.zipFilesRcvd = 3;
    record.arjFilesRcvd = 1;
    // The largest of the file counts, so it sets the scale of the file chart: ZIP's 3 against 6
    // gives a share of 0.5.
    record.mailFilesRcvd = 6;
    record.froDoNc = 2;
    record.arq = 8;
    run.date = "06-01-1993";
    run.startTime = "01:00:00";
    run.systemName = "Caf\x82 <Board>";
    // The paths are made easy to recognise so that a test can assert that no part of them reaches
    // the page.
    run.logs.push_back({"activity", "RA.LOG", "Compact", {"/secret/ra/RA.LOG", 10, 1}});
    run.logs.push_back({"mailer", "FD.LOG", "FrontDoor", {"/secret/fd/FD.LOG", 10, 1}});
    run.record = &record;
    run.calls = &calls;
    // The day header must come before the connects, since it gives them their date; without it
    // these calls would be counted as undated.
    calls.noteDayHeader("----------  Tue 01 Jun 93, FD 2.02");
    // Five calls at 03:00 make this the busiest hour, and the bit for kArq marks them as ARQ. With
    // the two at 04:00 they give 7 received.
    for (int i = 0; i < 5; ++i) calls.countConnect("= 03:00:00  CONNECT 2400/ARQ", 1u << kArq);
    for (int i = 0; i < 2; ++i) calls.countConnect("= 04:00:00  CONNECT 33600", 0);
    // Makes the 05:00 connect count as a call made instead of received, which is where the page's
    // "1 made" comes from.
    calls.startDial();
    calls.countConnect("= 05:00:30  CONNECT 9600", 0);
  }
};

// The result starts with the from text itself and stops before the to text. If from is absent it
// is empty, so a later search for a fragment fails but a check that something is absent passes. If
// to is absent the difference is huge and substr stops at the end of the page.
std::string between(const std::string& html, const std::string& from, const std::string& to) {
  const std::size_t at = html.find(from);
  if (at == std::string::npos) return {};
  return html.substr(at, html.find(to, at) - at);
}

// The bars of a horizontal chart are the last cell of a table row, as long
// as its count's share of the largest, the count written beside it; the
// table leaves room for the widest count.
TEST(HtmlOutput, ABarIsAsLongAsItsCountAgainstTheLargest) {
  // The speeds have 5, 1 and 2 calls, so their shares are 5/5, 1/5 and 2/5, listed by rising speed
  // and not by count.
  Fixture f;
  const std::string html = formatHtml(f.run);
  const std::string speeds = between(html, "id=\"chart-speed\"", "</figure>");
  EXPECT_NE(speeds.find("<table class=\"bars\" style=\"--room:2ch\">"), std::string::npos);
  EXPECT_NE(speeds.find("<tr data-value=\"5\"><th scope=\"row\">2,400</th>"
                        "<td style=\"--share:1\">5</td></tr>\n"
                        "<tr data-value=\"1\"><th scope=\"row\">9,600</th>"
                        "<td style=\"--share:0.2\">1</td></tr>\n"
                        "<tr data-value=\"2\"><th scope=\"row\">33,600</th>"
                        "<td style=\"--share:0.4\">2</td></tr>\n"),
            std::string::npos)
      << speeds;
  const std::string files = between(html, "id=\"chart-files\"", "</figure>");
  EXPECT_NE(files.find("<th scope=\"row\">ZIP</th><td style=\"--share:0.5\">3</td>"),
            std::string::npos);
  // A file type with no files keeps its row, with a share of 0, as long as some other type has a
  // count.
  EXPECT_NE(files.find("<th scope=\"row\">ZOO</th><td style=\"--share:0\">0</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<th scope=\"row\">FroDo NC</th><td style=\"--share:1\">2</td>"),
            std::string::npos);
}

// The largest hour has 5 calls, so the axis runs to 6 in steps of 2; a
// column is 0.76 of its hour's slot and 100 units for 6 calls.
TEST(HtmlOutput, ColumnsStackCallsMadeOnCallsReceivedUnderARoundTop) {
  Fixture f;
  const std::string hours = between(formatHtml(f.run), "id=\"chart-hour\"", "</figure>");
  EXPECT_NE(hours.find("data-top=\"6\""), std::string::npos);
  // The labels are HTML spans placed from the bottom in percent: 2 of 6 is 33.33% and 4 of 6 is
  // 66.67%.
  EXPECT_NE(hours.find("<div class=\"y\" style=\"width:1ch\"><span style=\"bottom:0%\">0</span>"
                       "<span style=\"bottom:33.33%\">2</span><span style=\"bottom:66.67%\">4</span>"
                       "<span style=\"bottom:100%\">6</span></div>"),
            std::string::npos)
      << hours;
  // SVG counts y from the top, so a column of n calls starts at 100 - 100n/6: 5 calls give 16.67,
  // 2 give 66.67, 1 gives 83.33. The column's x is its hour plus 0.12, half of the 0.24 left over
  // in the slot. All columns of one series share a single path, so more columns do not mean more
  // elements.
  EXPECT_NE(hours.find("<svg viewBox=\"0 0 24 100\" preserveAspectRatio=\"none\" "
                       "aria-hidden=\"true\"><path class=\"grid\" vector-effect=\"non-scaling-stroke\" "
                       "d=\"M0 66.67H24M0 33.33H24M0 0H24\"/>"
                       "<path class=\"received\" d=\"M3.12 100V16.67h0.76V100zM4.12 100V66.67h0.76V100z\"/>"
                       "<path class=\"made\" d=\"M5.12 100V83.33h0.76V100z\"/>"),
            std::string::npos);
  EXPECT_EQ(hours.find("<text"), std::string::npos);  // no text that the SVG would scale
  EXPECT_NE(hours.find("<tr><th scope=\"row\">03:00</th><td>5</td><td>0</td></tr>"),
            std::string::npos);
  // The SVG is hidden from screen readers, so this label and the table of figures carry its
  // content for them.
  EXPECT_NE(hours.find("aria-label=\"Calls by hour of day: 7 received and 1 made; the busiest "
                       "hour is 03:00 with 5 calls.\""),
            std::string::npos);
}

// The cases fit a step of 1, 2, 2.5 or 5 times a power of ten, the smallest that reaches the
// largest count in at most four steps. For 1,000 a step of 250 just reaches; for 1,001 it falls
// one short, so the step becomes 500 and three steps end at 1,500.
TEST(HtmlOutput, AnAxisEndsAtARoundNumber) {
  struct Case {
    std::uint64_t largest;
    const char* labels;
  } cases[] = {
      {1, "0 1"},
      {4, "0 1 2 3 4"},
      {7, "0 2 4 6 8"},
      {68063, "0 20,000 40,000 60,000 80,000"},
      {1000, "0 250 500 750 1,000"},
      {1001, "0 500 1,000 1,500"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Assigns into the same object, so the run's pointer to it stays valid while the fixture's
    // eight calls are gone. All calls then fall in one hour, which makes c.largest the tallest
    // column.
    f.calls = CallTally();
    f.calls.noteDayHeader("----------  Tue 01 Jun 93, FD 2.02");
    for (std::uint64_t i = 0; i < c.largest; ++i) f.calls.countConnect("= 03:00:00  CONNECT 2400", 0);
    // Two cuts are needed, because other charts can have an axis of the same class: first the hour
    // figure, then the axis inside it.
    const std::string y = between(between(formatHtml(f.run), "id=\"chart-hour\"", "</figure>"),
                                  "<div class=\"y\"", "</div>");
    std::string labels;
    // Each label follows the end of its span's style, which closes with a percent sign; the axis's
    // own style ends in "ch" and is not matched. The 3 skips the marker itself.
    for (std::size_t at = y.find("%\">"); at != std::string::npos; at = y.find("%\">", at + 1)) {
      if (!labels.empty()) labels += ' ';
      labels += y.substr(at + 3, y.find('<', at) - at - 3);
    }
    EXPECT_EQ(labels, c.labels) << c.largest;
  }
}

TEST(HtmlOutput, ThePageStandsAloneAndOpensWithItsSummary) {
  Fixture f;
  const std::string html = formatHtml(f.run);
  EXPECT_TRUE(
      html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Caf\xc3\xa9 &lt;Board&gt;, 1993-06-01 to 1993-06-01</title>"));
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  // Equal counts mean that every link on the page leads to a place within the page.
  EXPECT_EQ(testing::occurrences(html, "href="), testing::occurrences(html, "href=\"#"));
  EXPECT_EQ(html.find("url("), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);
  EXPECT_NE(html.find("@media (prefers-color-scheme: dark)"), std::string::npos);
  // A page for the web does not tell where the logs lie on the host.
  EXPECT_EQ(html.find("/secret"), std::string::npos);
  // The calls are 5 at 2400, 2 at 33600 and 1 at 9600, so 2 of 8 reach 14,400 bps, which is 25.0%.
  // The busiest hour and day count received and made calls together.
  EXPECT_NE(html.find("<dl class=\"facts\" id=\"summary\">\n"
                      "<dt>Board</dt><dd>Caf\xc3\xa9 &lt;Board&gt;</dd>\n"
                      "<dt>Dates</dt><dd>1993-06-01 to 1993-06-01 (1 day)</dd>\n"
                      "<dt>Activity log</dt><dd>as of Tue 01 Jun 93</dd>\n"
                      "<dt>Calls received</dt><dd>7</dd>\n"
                      "<dt>Calls made</dt><dd>1</dd>\n"
                      "<dt>Busiest hour</dt><dd>03:00-03:59, 5 calls</dd>\n"
                      "<dt>Busiest day</dt><dd>1993-06-01, 8 calls</dd>\n"
                      "<dt>At 14,400 bps or faster</dt><dd>25.0% (2 of 8 calls)</dd>\n"
                      "<dt>Files received</dt><dd>0</dd>\n"
                      "<dt>Most frequent mailer</dt><dd>FroDo NC, 2 sessions</dd>\n</dl>\n"),
            std::string::npos)
      << html.substr(0, 200);
  // Summary, charts, tables, then the report; its skip link past it.
  const std::size_t summary = html.find("id=\"summary\"");
  const std::size_t charts = html.find("<h2 id=\"charts-h\">Charts</h2>");
  const std::size_t tables = html.find("<h2 id=\"tables-h\">Tables</h2>");
  const std::size_t report = html.find("<h2 id=\"report-h\">Report</h2>");
  EXPECT_LT(summary, charts);
  EXPECT_LT(charts, tables);
  EXPECT_LT(tables, report);
  // A missing heading gives npos, the largest value there is, which would satisfy the comparison
  // above it; this check rules that out.
  EXPECT_NE(report, std::string::npos);
  // The link and the id of the counters table have to agree, or the skip link would lead nowhere.
  EXPECT_NE(html.find("<a class=\"skip\" href=\"#counters\">"), std::string::npos);
  EXPECT_NE(html.find("<table class=\"counters\" id=\"counters\">"), std::string::npos);
  EXPECT_NE(html.find("role=\"region\" tabindex=\"0\" aria-label=\"The statistics report"),
            std::string::npos);
}

// The counters beside the report in its sections: a count too wide for
// the report's field is whole here.
TEST(HtmlOutput, TheCountersBesideTheReportAreGroupedAsItsSections) {
  Fixture f;
  // Seven digits, to need two thousands separators. The tally still holds 8 calls, so the row
  // shows that the table reads the record.
  f.record.totalSystemCalls = 1'098'477;
  f.record.raModemFailure = 2;
  // A counter can be negative and keeps its sign in the table.
  f.record.downLoads = -3;
  const std::string table = between(formatHtml(f.run), "<table class=\"counters\"", "</table>");
  for (const char* row : {
           "<tbody>\n<tr class=\"group\"><th colspan=\"2\" scope=\"rowgroup\">MAIN SYSTEM Activity</th></tr>\n"
           "<tr><th scope=\"row\">Total System Calls (Rcvd + Made)</th><td>1,098,477</td></tr>\n",
           "</tbody>\n<tbody>\n<tr class=\"group\"><th colspan=\"2\" scope=\"rowgroup\">FILE System: RemoteAccess</th></tr>\n"
           "<tr><th scope=\"row\">DownLoads</th><td>-3</td></tr>\n",
           "<tr><th scope=\"row\">Modem Failure (RemoteAccess)</th><td>2</td></tr>\n"
           "<tr><th scope=\"row\">Modem Failure (FrontDoor)</th><td>0</td></tr>\n",
           "</tbody>\n<tbody>\n<tr class=\"group\"><th colspan=\"2\" scope=\"rowgroup\">MAILER Types</th></tr>\n"
           "<tr><th scope=\"row\">FroDo Commercial</th><td>0</td></tr>\n"
           "<tr><th scope=\"row\">FroDo NC</th><td>2</td></tr>\n",
       }) {
    EXPECT_NE(table.find(row), std::string::npos) << row;
  }
  EXPECT_EQ(testing::occurrences(table, "<tbody>\n<tr class=\"group\">"), 8u);
  // One row for each entry of reportCounters, so a counter left out of the table or shown twice
  // changes the count. Group headings have a class on their row and are not matched.
  EXPECT_EQ(testing::occurrences(table, "<tr><th scope=\"row\">"), reportCounters().size());
}

// The history under a run: an undated mailer row, then two days of both
// logs either side of New Year, each row's derived totals its own day's.
struct HistoryFixture : Fixture {
  std::vector<LogDay> days;

  HistoryFixture() {
    // A row without a date stands for calls logged before the first day header. It counts in the
    // speed and hour charts and gets the "No date" row in the tables.
    LogDay undated{std::string(kMailerLog), {}};
    undated.day.counts.lostCarrier = 1;
    undated.day.counts.totalSystemCalls = 1;
    undated.day.counts.totalCallsRcvd = 1;
    undated.day.counts.mailCallsRcvd = 1;
    undated.day.calls.byHour[2] = {1, 0};
    undated.day.calls.bySpeed[2400] = {1, {}};
    days.push_back(undated);
    LogDay december{std::string(kActivityLog), {}};
    december.day.date = "1993-12-30";
    december.day.counts.messagesPosted = 2;
    december.day.counts.downLoads = 3;
    days.push_back(december);
    LogDay mailer{std::string(kMailerLog), {}};
    mailer.day.date = "1993-12-30";
    StatisticsRecord& c = mailer.day.counts;
    // The row agrees with itself: 4 calls are 3 received and 1 made, and the 3 received are 2 to
    // the BBS and 1 for mail. The hour and speed entries below add up to the same 4.
    c.totalSystemCalls = 4;
    c.totalCallsMade = 1;
    c.bbsCallsRcvd = 2;
    c.filesSent = 5;
    c.filesPktsRcvd = 6;
    c.arq = 4;
    c.totalCallsRcvd = 3;
    c.mailCallsRcvd = 1;
    c.nonIemsi = 2;
    mailer.day.calls.byHour[9] = {3, 1};
    mailer.day.calls.bySpeed[9600] = {4, {0, 4}};
    days.push_back(mailer);
    LogDay january{std::string(kActivityLog), {}};
    january.day.date = "1994-01-02";
    january.day.counts.upLoads = 1;
    january.day.counts.messagesPosted = 1;
    january.day.counts.iemsi = 1;
    days.push_back(january);
    LogDay call{std::string(kMailerLog), {}};
    call.day.date = "1994-01-02";
    call.day.counts.totalSystemCalls = 1;
    call.day.counts.bbsCallsRcvd = 1;
    call.day.counts.totalCallsRcvd = 1;
    // The mailer row cannot see the IEMSI session in the activity row of the same date, so it
    // counts its BBS call as non-IEMSI. Adding up the rows would give 2 + 1 = 3, while the chart
    // is expected to show 2: three BBS calls less one IEMSI.
    call.day.counts.nonIemsi = 1;
    call.day.calls.byHour[23] = {1, 0};
    call.day.calls.bySpeed[2400] = {1, {}};
    days.push_back(call);
    // Points at this object's own vector. Tests may assign to days or clear it afterwards, because
    // the vector object stays the same.
    run.history = &days;
    run.historyTo = "1994-01-31";
  }
};

TEST(HtmlOutput, AHistoryGetsItsTablesOfYearsAndMonths) {
  HistoryFixture f;
  const std::string html = formatHtml(f.run);
  const std::string head =
      "<thead><tr><th scope=\"col\">Month</th><th scope=\"col\">Received</th>"
      "<th scope=\"col\">Made</th><th scope=\"col\">Total (daily average)</th></tr></thead>\n";
  // Two days of each month lie between the first date and the last.
  const std::string december = "<td>3</td><td>1</td><td>4 (2.0)</td></tr>\n";
  const std::string january = "<td>1</td><td>0</td><td>1 (0.5)</td></tr>\n";
  // No average here, as calls without a date cannot be spread over a number of days.
  const std::string undated =
      "<tr><th scope=\"row\">No date</th><td>1</td><td>0</td><td>1</td></tr>\n";
  // Compares the whole table, so an extra row or a different order fails too.
  EXPECT_EQ(between(html, "<table class=\"periods\" id=\"table-months\">", "</div>"),
            "<table class=\"periods\" id=\"table-months\">\n<caption>Calls by month</caption>\n" +
                head + "<tbody>\n<tr><th scope=\"row\">1993-12</th>" + december +
                "<tr><th scope=\"row\">1994-01</th>" + january + undated + "</tbody>\n</table>");
  // The year table differs from the month table in its first heading and in the row names. Its
  // figures are the same because each year here holds a single month.
  std::string years = head;
  years.replace(years.find("Month"), 5, "Year");
  EXPECT_NE(html.find("<caption>Calls by year</caption>\n" + years +
                      "<tbody>\n<tr><th scope=\"row\">1993</th>" + december +
                      "<tr><th scope=\"row\">1994</th>" + january + undated),
            std::string::npos);
  EXPECT_NE(html.find("<p id=\"history-range\">From the board's history (asked for to "
                      "1994-01-31); the report at the end is this run's logs alone.</p>\n"),
            std::string::npos);
  EXPECT_NE(html.find("<dt>Dates</dt><dd>1993-12-30 to 1994-01-02 (4 days, 2 of them logged)</dd>"),
            std::string::npos);
}

// Without a history the same tables come from this run's calls by date.
TEST(HtmlOutput, WithoutAHistoryTheTablesComeFromTheLogs) {
  // June has the fixture's 7 received and 1 made plus one more received, 9 calls over 30 days, or
  // 0.3 a day. The year divides 10 calls by the 31 days from the first date to the last.
  Fixture f;
  f.calls.noteDayHeader("----------  Wed 02 Jun 93, FD 2.02");
  f.calls.countConnect("= 05:00:30  CONNECT 9600", 0);
  f.calls.noteDayHeader("----------  Thu 01 Jul 93, FD 2.02");
  f.calls.countConnect("= 05:00:30  CONNECT 9600", 0);
  const std::string html = formatHtml(f.run);
  // 1993-06-01 to 1993-07-01: all thirty days of June, one of July.
  EXPECT_NE(html.find("<tr><th scope=\"row\">1993-06</th><td>8</td><td>1</td><td>9 (0.3)</td>"
                      "</tr>\n<tr><th scope=\"row\">1993-07</th><td>1</td><td>0</td>"
                      "<td>1 (1.0)</td></tr>\n</tbody>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><th scope=\"row\">1993</th><td>9</td><td>1</td><td>10 (0.3)</td>"
                      "</tr>\n</tbody>"),
            std::string::npos);
  // Leaving out the first letter catches the word with a capital or without.
  EXPECT_EQ(html.find("istory"), std::string::npos);
}

TEST(HtmlOutput, WithAHistoryTheChartsShowItAndTheReportThisRun) {
  HistoryFixture f;
  const std::string html = formatHtml(f.run);
  const std::string speeds = between(html, "id=\"chart-speed\"", "</figure>");
  // The undated call and the one on 1994-01-02 make 2 at this speed, half of the 4 at 9600.
  EXPECT_NE(speeds.find("<tr data-value=\"2\"><th scope=\"row\">2,400</th>"
                        "<td style=\"--share:0.5\">2</td></tr>\n"),
            std::string::npos);
  EXPECT_NE(speeds.find("<tr data-value=\"4\"><th scope=\"row\">9,600</th>"), std::string::npos);
  EXPECT_EQ(speeds.find("33,600"), std::string::npos);  // only this run's log had it
  const std::string types = between(html, "id=\"chart-type\"", "</figure>");
  EXPECT_NE(types.find("<th scope=\"row\">ARQ</th><td style=\"--share:1\">4</td>"),
            std::string::npos);
  EXPECT_NE(types.find("<th scope=\"row\">IEMSI</th><td style=\"--share:0.25\">1</td>"),
            std::string::npos);
  // Three BBS calls over both logs, one of them IEMSI.
  EXPECT_NE(types.find("<th scope=\"row\">NonIEMSI</th><td style=\"--share:0.5\">2</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><th scope=\"row\">09:00</th><td>3</td><td>1</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr><th scope=\"row\">23:00</th><td>1</td><td>0</td></tr>"),
            std::string::npos);
  const std::string dates = between(html, "id=\"chart-date\"", "</figure>");
  EXPECT_NE(dates.find("<h3 id=\"chart-date-h\">Calls by day</h3>"), std::string::npos);
  // Four days from 1993-12-30, the two without a log left as gaps.
  EXPECT_NE(dates.find("<svg viewBox=\"0 0 4 100\""), std::string::npos);
  // The axis ends at 4. The first day's 3 received reach up to y 25, and its 1 made is drawn from
  // there to 0, on top of them. The second logged day lies in slot 3, since slots follow the
  // calendar and not the rows.
  EXPECT_NE(dates.find("<path class=\"received\" d=\"M0.12 100V25h0.76V100zM3.12 100V75h0.76V100z\"/>"
                       "<path class=\"made\" d=\"M0.12 25V0h0.76V25z\"/>"),
            std::string::npos)
      << dates;
  EXPECT_NE(dates.find("2 days have no log and show as gaps."), std::string::npos);
  // The table under the chart lists the logged days alone, without rows for the gaps.
  EXPECT_NE(dates.find("<tr><th scope=\"row\">1993-12-30</th><td>3</td><td>1</td></tr>\n"
                       "<tr><th scope=\"row\">1994-01-02</th><td>1</td><td>0</td></tr>\n"),
            std::string::npos);
  const std::string files = between(html, "id=\"chart-files\"", "</figure>");
  // The run's own record has ZIP, ARJ and mail files, but the history's rows name no file type,
  // and with a history the chart goes by those.
  EXPECT_NE(files.find("No file was received."), std::string::npos);
  EXPECT_NE(html.find("<p id=\"undated\">1 call came before the mailer log's first day header "
                      "and has no date.</p>"),
            std::string::npos);
  // The report is never limited: it is this run's record.
  EXPECT_NE(html.find(reportBlockHtml(formatReport(f.record, f.run.systemName))), std::string::npos);
}

// What is missing is said in words, never drawn as an empty frame.
TEST(HtmlOutput, EmptyStatesAreSaidInWords) {
  struct Case {
    const char* what;
    bool mailerLog;
    bool calls;
    bool dates;
    std::vector<const char*> said;
  } cases[] = {
      {"no mailer log", false, false, false,
       {"<dd>none: no mailer log was read</dd>",
        "<h3 id=\"chart-date-h\">Calls by date</h3>\n<p class=\"none\">No mailer log was read, so "
        "there are no calls to show.</p>",
        "<h3 id=\"chart-hour-h\">Calls by hour of day</h3>\n<p class=\"none\">No mailer log was "
        "read",
        "<h3 id=\"chart-type-h\">Connection types</h3>\n<p class=\"none\">No mailer log was read",
        "No dated calls, so no table of months or years."}},
      {"no calls", true, false, true,
       {"<dt>Calls received</dt><dd>0</dd>", "<h3 id=\"chart-hour-h\">Calls by hour of day</h3>\n"
        "<p class=\"none\">No call was counted.</p>",
        "<h3 id=\"chart-speed-h\">Calls by speed</h3>\n<p class=\"none\">No call was counted.</p>",
        "No connection type was named.", "No mailer was named."}},
      {"no dates", true, true, false,
       {"<dd>none: the mailer log has no readable day header</dd>",
        "<p class=\"none\">The mailer log has no readable day header, so no call has a date.</p>",
        "<p id=\"undated\">2 calls came before the mailer log's first day header and have no "
        "date.</p>"}},
  };
  for (const Case& c : cases) {
    // Starts from an empty record instead of Fixture, whose counters would fill the charts that
    // have to be empty here.
    StatisticsRecord record;
    CallTally calls;
    RunSummary run;
    run.record = &record;
    run.calls = &calls;
    run.logs.push_back({"activity", "RA.LOG", "Compact", {}});
    // The entry in the list of logs, not the number of calls, decides between "No mailer log was
    // read" and "No call was counted".
    if (c.mailerLog) run.logs.push_back({"mailer", "FD.LOG", "FrontDoor", {}});
    if (c.dates) calls.noteDayHeader("----------  Tue 01 Jun 93, FD 2.02");
    // In the "no dates" case no header came before these calls, yet their time still gives them an
    // hour, so the hour chart is drawn while the date chart gives its reason in words.
    if (c.calls) {
      calls.countConnect("= 03:00:00  CONNECT 2400", 0);
      calls.countConnect("= 03:00:00  CONNECT 2400", 0);
    }
    const std::string html = formatHtml(run);
    for (const char* said : c.said) EXPECT_NE(html.find(said), std::string::npos) << c.what << ": " << said;
    // A chart is drawn only over calls that have a date or an hour.
    EXPECT_EQ(html.find("<svg") != std::string::npos, c.calls) << c.what;
  }
}

TEST(HtmlOutput, AnEmptyHistorySaysSo) {
  HistoryFixture f;
  // An empty history is not the same as none: the run still points at the vector, so the page
  // speaks of a history and does not fall back on the eight calls of this run's logs.
  f.days.clear();
  f.run.historyFrom = "2030-01-01";
  const std::string html = formatHtml(f.run);
  EXPECT_NE(html.find("<p id=\"history-range\">From the board's history (asked for from "
                      "2030-01-01 to 1994-01-31); the report"),
            std::string::npos);
  EXPECT_NE(html.find("<p class=\"none\">The history holds no dated day in the dates asked for.</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<p class=\"none\">No call was counted.</p>"), std::string::npos);
  EXPECT_EQ(html.find("id=\"undated\""), std::string::npos);
  EXPECT_EQ(html.find("<svg"), std::string::npos);
}

TEST(HtmlOutput, WithoutAHistoryThePageHasNoneOfIt) {
  Fixture f;
  const std::string html = formatHtml(f.run);
  EXPECT_EQ(html.find("istory"), std::string::npos);
}

// One mailer row a day with one call received, `count` days from `first`.
std::vector<LogDay> dailyCalls(std::chrono::sys_days first, int count) {
  std::vector<LogDay> days;
  for (int i = 0; i < count; ++i) {
    // Counting in days and converting each one to a calendar date gets month ends and leap days
    // right.
    const std::chrono::year_month_day date{first + std::chrono::days{i}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    LogDay row{std::string(kMailerLog), {}};
    row.day.date = text;
    // The hour entry is enough for the date chart to draw a column; the row's counters and speeds
    // stay empty.
    row.day.calls.byHour[12] = {1, 0};
    days.push_back(row);
  }
  return days;
}

struct DateAxis {
  std::string title;
  std::size_t slots;
  std::vector<std::string> labels;  // under the axis, from the left
};

DateAxis dateAxisOf(const std::string& html) {
  const std::string chart = between(html, "id=\"chart-date\"", "</figure>");
  DateAxis axis;
  // The cut still begins with its four-character marker, which substr removes. The heading must be
  // on the page, because substr(4) throws on an empty string.
  axis.title = between(chart, "-h\">", "</h3>").substr(4);
  const std::size_t box = chart.find("<svg viewBox=\"0 0 ");
  // The marker is 18 characters long, and stoul reads the width after it up to the next space.
  // That width is the number of slots; without an SVG it is 0.
  axis.slots = box == std::string::npos ? 0 : std::stoul(chart.substr(box + 18));
  const std::string x = between(chart, "<div class=\"x\">", "</div>");
  for (std::size_t at = x.find("%\">"); at != std::string::npos; at = x.find("%\">", at + 1))
    axis.labels.push_back(x.substr(at + 3, x.find('<', at) - at - 3));
  return axis;
}

// A true time axis: one slot a day up to 120 days, a week (from Monday) up
// to three years, a month beyond; ticks on the first of a month or a year,
// labelled where a label has room.
TEST(HtmlOutput, TheDateChartDrawsATrueTimeAxis) {
  using namespace std::chrono;
  // Starting on a Monday lines the weeks up with the data: 121 days are 17 full weeks and 2 days,
  // hence 18 slots. The limit of 1098 days is three times 366, and day 1099 falls in January 2027,
  // the 37th month.
  const sys_days monday = 2024y / January / 1d;
  struct Case {
    int days;
    const char* title;
    std::size_t slots;
    std::vector<std::string> labels;
  } cases[] = {
      {3, "Calls by day", 3, {"2024-01-01"}},
      // The first label takes 2.6 % a character and 3 % more: 29 % for a
      // date, so 2024-02-01 (31 of 120 days in) has no room.
      {120, "Calls by day", 120, {"2024-01-01", "2024-03", "2024-04"}},
      {121, "Calls by week (from Monday)", 18, {"2024-01-01", "2024-03", "2024-04"}},
      // Past six months every third month: April is 13 weeks of 53 in.
      {366, "Calls by week (from Monday)", 53, {"2024-01-01", "2024-07", "2024-10"}},
      {1098, "Calls by week (from Monday)", 157, {"2024-01-01", "2025", "2026"}},
      {1099, "Calls by month", 37, {"2024", "2025", "2026"}},
      // Every fifth year; 2050 would end past the plot.
      {30 * 365, "Calls by month", 360, {"2024", "2030", "2035", "2040", "2045"}},
  };
  for (const Case& c : cases) {
    HistoryFixture f;
    f.days = dailyCalls(monday, c.days);
    const DateAxis axis = dateAxisOf(formatHtml(f.run));
    EXPECT_EQ(axis.title, c.title) << c.days;
    EXPECT_EQ(axis.slots, c.slots) << c.days;
    EXPECT_EQ(axis.labels, c.labels) << c.days;
  }
}

// A month without a log is a gap where it falls, not a column left out.
TEST(HtmlOutput, MissingDaysAreGapsOnTheDateAxis) {
  using namespace std::chrono;
  HistoryFixture f;
  f.days = dailyCalls(sys_days{2020y / January / 1d}, 31);
  // Appended after January, so the rows stay in order of date.
  for (LogDay& day : dailyCalls(sys_days{2020y / April / 1d}, 30)) f.days.push_back(day);
  const std::string html = formatHtml(f.run);
  const std::string chart = between(html, "id=\"chart-date\"", "</figure>");
  // 2020-01-01 to 2020-04-30 is 121 days: by week, Mondays from 2019-12-30.
  EXPECT_NE(chart.find("<svg viewBox=\"0 0 18 100\""), std::string::npos);
  // Each column opens with one M, and the marker kept by the cut has no capital M, so counting
  // that letter counts the columns.
  const std::string received = between(chart, "<path class=\"received\" d=\"", "\"/>");
  EXPECT_EQ(testing::occurrences(received, "M"), 10u);  // 5 weeks, a gap of 8, 5 weeks
  // Slot 4 is the week of 27 January, the last with a call, and slot 13 the week of 30 March,
  // which holds 1 April. Slots 5 to 12 stay empty.
  EXPECT_NE(received.find("M4.12 100"), std::string::npos);
  EXPECT_EQ(received.find("M5.12 100"), std::string::npos);
  EXPECT_NE(received.find("M13.12 100"), std::string::npos);
  // February 2020 has 29 days and March 31, which makes 60.
  EXPECT_NE(chart.find("60 days have no log and show as gaps."), std::string::npos);
}

// Thirty years of days stay a page a phone loads at once.
TEST(HtmlOutput, ThirtyYearsOfDaysStayWithinTheBudget) {
  using namespace std::chrono;
  for (const int years : {10, 30}) {
    HistoryFixture f;
    // The quarter adds the leap days: 3,652 days end on 2003-12-31 and 10,957 on 2023-12-31.
    f.days = dailyCalls(sys_days{1994y / January / 1d}, years * 365 + years / 4);
    for (std::size_t i = 0; i < f.days.size(); ++i) {
      LogDay& day = f.days[i];
      // Uneven counts spread over all 24 hours, with 40 speeds from 300 to 12,000 and no counter
      // at zero, so that rows are not left out and numbers are not unusually short.
      day.day.calls.byHour[i % 24] = {1000 + i % 977, i % 13};
      day.day.calls.bySpeed[300 * (1 + i % 40)] = {5, {1, 1, 1, 0, 0, 0, 0}};
      StatisticsRecord& c = day.day.counts;
      for (const CounterField& field : counterFields()) c.*field.member = 1 + static_cast<std::int64_t>(i % 7);
    }
    const std::string html = formatHtml(f.run);
    std::size_t elements = 0;
    // Counts opening tags: a letter must follow the bracket, which leaves out closing tags and the
    // doctype. The cast is needed because the page holds UTF-8 bytes, and isalpha is undefined for
    // negative values.
    for (std::size_t i = 0; i + 1 < html.size(); ++i) {
      if (html[i] == '<' && std::isalpha(static_cast<unsigned char>(html[i + 1]))) ++elements;
    }
    // The limits are the same for 10 and 30 years, so the page must not grow in step with the
    // number of days.
    EXPECT_LE(html.size(), 150'000u) << years;
    EXPECT_LE(elements, 3'000u) << years;
    std::printf("%d years: %zu bytes, %zu elements\n", years, html.size(), elements);
    // The variable's value is put in front of the file name as it is: "page-" writes page-10.html
    // and page-30.html.
    if (std::getenv("TALLYRIX_PAGE_DUMP")) testing::writeFile(std::string(std::getenv("TALLYRIX_PAGE_DUMP")) + std::to_string(years) + ".html", html);
  }
}

// tidy, as the test of the sample installation's page uses it, on pages
// with a history; that test holds the page without one.
TEST(HtmlOutput, PagesWithAHistoryPassTidy) {
  // Without tidy on the path the test is skipped, not failed, and nothing below runs.
  if (testing::runShell("command -v tidy >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tidy";
  testing::TempDir tmp;
  HistoryFixture f;
  testing::writeFile(tmp / "full.html", formatHtml(f.run));
  // 3,000 days are past the three-year limit, so this page has the chart by month.
  f.days = dailyCalls(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}, 3000);
  testing::writeFile(tmp / "months.html", formatHtml(f.run));
  f.days.clear();
  testing::writeFile(tmp / "empty.html", formatHtml(f.run));
  for (const char* page : {"full.html", "months.html", "empty.html"}) {
    // tidy exits with 1 for warnings and 2 for errors, so expecting 0 rejects both. Its messages
    // go to a file that is printed when the check fails.
    EXPECT_EQ(testing::runShell("tidy -errors -quiet " + testing::quoted(tmp / page) + " 2>" +
                                testing::quoted(tmp / "tidy.txt")),
              0)
        << page << ": " << testing::readFile(tmp / "tidy.txt");
  }
}

}  // namespace
}  // namespace tallyrix
