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

TEST(HtmlOutput, TheReportShowsAsItsAnsiCopy) {
  const std::string nine(9, ' ');
  struct Case {
    std::string reportLine;
    std::string html;
  } cases[] = {
      // Indented by nine blanks, then bold yellow on blue to nine blanks
      // past the trimmed line.
      {"         \xba  Total \xba",
       nine + "<span class=\"ansi\">\xe2\x95\x91  Total \xe2\x95\x91" + nine + "</span>\n"},
      {"\x0c", nine + "<span class=\"ansi\">\xe2\x99\x80" + nine + "</span>\n"},
      {" ", nine + "<span class=\"ansi\">" + nine + "</span>\n"},
      {"           Caf\x82 activity as of: ",
       nine + "<span class=\"ansi\">Caf\xc3\xa9 activity as of:" + nine + "</span>\n"},
      // The reset at the end of the last line leaves its nine blanks uncoloured.
      {"Press <Enter>  \x01\x0c\x1b[0m",
       nine + "<span class=\"ansi\">Press &lt;Enter&gt;  \xe2\x98\xba\xe2\x99\x80</span>" + nine +
           "\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ansiReportHtml(c.reportLine + "\r\n"), c.html) << c.reportLine;
}

struct Fixture {
  StatisticsRecord record;
  CallTally calls;
  RunSummary run;

  Fixture() {
    record.activityAsOf = "Tue 01 Jun 93";
    record.zipFilesRcvd = 3;
    record.arjFilesRcvd = 1;
    record.mailFilesRcvd = 6;
    record.froDoNc = 2;
    record.arq = 8;
    run.date = "06-01-1993";
    run.startTime = "01:00:00";
    run.systemName = "Caf\x82 <Board>";
    run.logs.push_back({"activity", "RA.LOG", "Compact", {"/secret/ra/RA.LOG", 10, 1}});
    run.record = &record;
    run.calls = &calls;
    calls.noteDayHeader("----------  Tue 01 Jun 93, FD 2.02");
    for (int i = 0; i < 5; ++i) calls.countConnect("= 03:00:00  CONNECT 2400/ARQ", 1u << kArq);
    for (int i = 0; i < 2; ++i) calls.countConnect("= 04:00:00  CONNECT 33600", 0);
    calls.startDial();
    calls.countConnect("= 05:00:30  CONNECT 9600", 0);
  }
};

TEST(HtmlOutput, ABarIsAsLongAsItsCountAgainstTheLargest) {
  Fixture f;
  const std::string html = formatHtml(f.run);
  // Horizontal bars are 400 units for the chart's largest count.
  EXPECT_NE(html.find("<g class=\"bar\" data-label=\"2400\" data-value=\"5\"><title>2400: 5</title>"
                      "<text class=\"label\" x=\"150.00\" y=\"17.00\">2400</text>"
                      "<rect x=\"160.00\" y=\"4.00\" width=\"400.00\" height=\"16.00\"/>"),
            std::string::npos);
  EXPECT_NE(html.find("data-label=\"33600\" data-value=\"2\">"), std::string::npos);
  EXPECT_NE(html.find("<rect x=\"160.00\" y=\"52.00\" width=\"160.00\" height=\"16.00\"/>"),
            std::string::npos);
  EXPECT_NE(html.find("data-label=\"ZIP\" data-value=\"3\"><title>ZIP: 3</title>"
                      "<text class=\"label\" x=\"150.00\" y=\"89.00\">ZIP</text>"
                      "<rect x=\"160.00\" y=\"76.00\" width=\"200.00\" height=\"16.00\"/>"),
            std::string::npos);
  EXPECT_NE(html.find("data-label=\"FroDo NC\" data-value=\"2\">"), std::string::npos);
  EXPECT_NE(html.find("data-label=\"ARQ\" data-value=\"8\">"), std::string::npos);
}

TEST(HtmlOutput, ColumnsStackCallsMadeOnCallsReceived) {
  Fixture f;
  const std::string html = formatHtml(f.run);
  // 24 columns of 590/24 units; the largest (5 received at 03) is 160 high.
  EXPECT_NE(
      html.find(
          "<g class=\"bar\" data-label=\"03\" data-received=\"5\" data-made=\"0\">"
          "<title>03: 5 received, 0 made</title>"
          "<rect class=\"received\" x=\"115.59\" y=\"20.00\" width=\"20.90\" height=\"160.00\"/>"
          "<rect class=\"made\" x=\"115.59\" y=\"20.00\" width=\"20.90\" height=\"0.00\"/></g>"),
      std::string::npos);
  EXPECT_NE(html.find("data-label=\"05\" data-received=\"0\" data-made=\"1\">"), std::string::npos);
  EXPECT_NE(
      html.find(
          "<rect class=\"made\" x=\"164.76\" y=\"148.00\" width=\"20.90\" height=\"32.00\"/>"),
      std::string::npos);
  EXPECT_NE(html.find("data-label=\"1993-06-01\" data-received=\"7\" data-made=\"1\">"),
            std::string::npos);
}

TEST(HtmlOutput, ThePageStandsAlone) {
  Fixture f;
  const std::string html = formatHtml(f.run);
  EXPECT_TRUE(
      html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Caf\xc3\xa9 &lt;Board&gt; activity as of Tue 01 Jun 93</title>"));
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("href="), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);
  // A page for the web does not tell where the logs lie on the host.
  EXPECT_EQ(html.find("/secret"), std::string::npos);
}

TEST(HtmlOutput, ThousandsOfDatesAreOneColumnEachWithSixLabels) {
  StatisticsRecord record;
  CallTally calls;
  RunSummary run;
  run.record = &record;
  run.calls = &calls;
  int days = 0;
  for (int year = 1990; year < 2000; ++year) {
    for (const char* month :
         {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}) {
      for (int day = 1; day <= 28; ++day) {
        char header[64];
        std::snprintf(header, sizeof header, "----------  Mon %02d %s %02d, FD 2.02", day, month,
                      year % 100);
        calls.noteDayHeader(header);
        calls.countConnect("= 12:00:00  CONNECT 2400", 0);
        ++days;
      }
    }
  }
  const std::string html = formatHtml(run);
  const std::size_t chart = html.find("id=\"chart-date\"");
  ASSERT_NE(chart, std::string::npos);
  const std::string dates = html.substr(chart, html.find("</figure>", chart) - chart);
  std::size_t columns = 0;
  for (std::size_t at = dates.find("<g class=\"bar\""); at != std::string::npos;
       at = dates.find("<g class=\"bar\"", at + 1)) {
    ++columns;
  }
  std::size_t ticks = 0;
  for (std::size_t at = dates.find("class=\"tick\""); at != std::string::npos;
       at = dates.find("class=\"tick\"", at + 1)) {
    ++ticks;
  }
  EXPECT_EQ(columns, static_cast<std::size_t>(days));
  EXPECT_EQ(ticks, 7u);  // every 560th of 3360 days from the first, and the last
  EXPECT_LT(html.size(), 2'000'000u);
}

// The history under a run: an undated mailer row, then two days of both
// logs either side of New Year, each row's derived totals its own day's.
struct HistoryFixture : Fixture {
  std::vector<LogDay> days;

  HistoryFixture() {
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
    call.day.counts.nonIemsi = 1;
    call.day.calls.byHour[23] = {1, 0};
    call.day.calls.bySpeed[2400] = {1, {}};
    days.push_back(call);
    run.history = &days;
    run.historyTo = "1994-01-31";
  }
};

std::string between(const std::string& html, const std::string& from, const std::string& to) {
  const std::size_t at = html.find(from);
  if (at == std::string::npos) return {};
  return html.substr(at, html.find(to, at) - at);
}

TEST(HtmlOutput, AHistoryGetsItsTablesOfYearsAndMonths) {
  HistoryFixture f;
  const std::string html = formatHtml(f.run);
  const std::string head =
      "<thead><tr><th scope=\"col\">Month</th><th scope=\"col\">Calls received</th>"
      "<th scope=\"col\">Calls made</th><th scope=\"col\">BBS calls</th>"
      "<th scope=\"col\">Downloads</th><th scope=\"col\">Uploads</th>"
      "<th scope=\"col\">Files sent</th><th scope=\"col\">Files received</th>"
      "<th scope=\"col\">Messages posted</th></tr></thead>\n";
  const std::string december =
      "<td>3</td><td>1</td><td>2</td><td>3</td><td>0</td><td>5</td><td>6</td><td>2</td></tr>\n";
  const std::string january =
      "<td>1</td><td>0</td><td>1</td><td>0</td><td>1</td><td>0</td><td>0</td><td>1</td></tr>\n";
  const std::string undated =
      "<tr><th scope=\"row\">No date</th>"
      "<td>1</td><td>0</td><td>0</td><td>0</td><td>0</td><td>0</td><td>0</td><td>0</td></tr>\n";
  EXPECT_EQ(
      between(html, "<div class=\"table-wrap\"><table class=\"periods\" id=\"history-months\">",
              "</div>"),
      "<div class=\"table-wrap\"><table class=\"periods\" id=\"history-months\">\n"
      "<caption>By month</caption>\n" +
          head + "<tbody>\n<tr><th scope=\"row\">1993-12</th>" + december +
          "<tr><th scope=\"row\">1994-01</th>" + january + undated + "</tbody>\n</table>");
  std::string years = head;
  years.replace(years.find("Month"), 5, "Year");
  EXPECT_NE(html.find("<caption>By year</caption>\n" + years +
                      "<tbody>\n<tr><th scope=\"row\">1993</th>" + december +
                      "<tr><th scope=\"row\">1994</th>" + january + undated),
            std::string::npos);
  EXPECT_NE(html.find("<p class=\"meta\" id=\"history-range\">From the history, 1993-12-30 to "
                      "1994-01-02 (asked for to 1994-01-31); the report above is this run's logs "
                      "alone.</p>\n"),
            std::string::npos);
}

TEST(HtmlOutput, WithAHistoryTheChartsShowItAndTheReportThisRun) {
  HistoryFixture f;
  const std::string html = formatHtml(f.run);
  const std::string speeds = between(html, "id=\"chart-speed\"", "</figure>");
  EXPECT_NE(speeds.find("data-label=\"2400\" data-value=\"2\"><title>2400: 2</title>"
                        "<text class=\"label\" x=\"150.00\" y=\"17.00\">2400</text>"
                        "<rect x=\"160.00\" y=\"4.00\" width=\"200.00\" height=\"16.00\"/>"),
            std::string::npos);
  EXPECT_NE(speeds.find("data-label=\"9600\" data-value=\"4\">"), std::string::npos);
  EXPECT_EQ(speeds.find("33600"), std::string::npos);  // only this run's log had it
  const std::string types = between(html, "id=\"chart-type\"", "</figure>");
  EXPECT_NE(types.find("data-label=\"ARQ\" data-value=\"4\">"), std::string::npos);
  EXPECT_NE(types.find("data-label=\"IEMSI\" data-value=\"1\">"), std::string::npos);
  // Three BBS calls over both logs, one of them IEMSI.
  EXPECT_NE(types.find("data-label=\"NonIEMSI\" data-value=\"2\">"), std::string::npos);
  EXPECT_NE(html.find("data-label=\"09\" data-received=\"3\" data-made=\"1\">"), std::string::npos);
  EXPECT_NE(html.find("data-label=\"23\" data-received=\"1\" data-made=\"0\">"), std::string::npos);
  const std::string dates = between(html, "id=\"chart-date\"", "</figure>");
  EXPECT_NE(dates.find("<figcaption>Calls by date <span"), std::string::npos);
  EXPECT_NE(dates.find("data-label=\"1993-12-30\" data-received=\"3\" data-made=\"1\">"),
            std::string::npos);
  EXPECT_NE(dates.find("data-label=\"1994-01-02\" data-received=\"1\" data-made=\"0\">"),
            std::string::npos);
  EXPECT_EQ(testing::occurrences(dates, "<g class=\"bar\""), 2u);
  const std::string files = between(html, "id=\"chart-files\"", "</figure>");
  EXPECT_NE(files.find("data-label=\"ZIP\" data-value=\"0\">"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"meta\" id=\"undated\">1 calls came before"), std::string::npos);
  // The report is never limited: it is this run's record.
  EXPECT_NE(html.find(ansiReportHtml(formatReport(f.record, f.run.systemName))), std::string::npos);
}

TEST(HtmlOutput, AnEmptyHistorySaysSo) {
  HistoryFixture f;
  f.days.clear();
  f.run.historyFrom = "2030-01-01";
  const std::string html = formatHtml(f.run);
  EXPECT_NE(html.find("<p class=\"meta\" id=\"history-range\">From the history (asked for from "
                      "2030-01-01 to 1994-01-31); the report above"),
            std::string::npos);
  EXPECT_NE(html.find("<h2>History</h2>\n<p class=\"none\">The history holds no day in the "
                      "dates asked for.</p>\n</section>\n"),
            std::string::npos);
  EXPECT_EQ(html.find("id=\"undated\""), std::string::npos);
  EXPECT_EQ(testing::occurrences(between(html, "id=\"chart-date\"", "</figure>"), "<g "), 0u);
}

TEST(HtmlOutput, WithoutAHistoryThePageHasNoneOfIt) {
  Fixture f;
  const std::string html = formatHtml(f.run);
  EXPECT_EQ(html.find("istory"), std::string::npos);
  EXPECT_EQ(html.find("periods"), std::string::npos);
}

// One mailer row a day with one call received, `count` days from `first`.
std::vector<LogDay> dailyCalls(std::chrono::sys_days first, int count) {
  std::vector<LogDay> days;
  for (int i = 0; i < count; ++i) {
    const std::chrono::year_month_day date{first + std::chrono::days{i}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    LogDay row{std::string(kMailerLog), {}};
    row.day.date = text;
    row.day.calls.byHour[12] = {1, 0};
    days.push_back(row);
  }
  return days;
}

TEST(HtmlOutput, AHistoryOfManyDaysIsDrawnByWeekThenByMonth) {
  using namespace std::chrono;
  const sys_days monday = 2024y / January / 1d;
  struct Case {
    int days;
    const char* title;
    std::size_t columns;
    const char* first;  // label, calls received
    const char* last;
  } cases[] = {
      {400, "Calls by date", 400, "2024-01-01\" data-received=\"1\"",
       "2025-02-03\" data-received=\"1\""},
      // 57 whole weeks and two days of the 58th, from its Monday 2025-02-03
      {401, "Calls by week (from its Monday)", 58, "2024-01-01\" data-received=\"7\"",
       "2025-02-03\" data-received=\"2\""},
      {2800, "Calls by week (from its Monday)", 400, "2024-01-01\" data-received=\"7\"",
       "2031-08-25\" data-received=\"7\""},
      // 401 weeks, to Sunday 2031-09-07: January 2024 to September 2031
      {2807, "Calls by month", 93, "2024-01\" data-received=\"31\"",
       "2031-09\" data-received=\"7\""},
  };
  for (const Case& c : cases) {
    HistoryFixture f;
    f.days = dailyCalls(monday, c.days);
    const std::string html = formatHtml(f.run);
    const std::string dates = between(html, "id=\"chart-date\"", "</figure>");
    EXPECT_NE(dates.find(std::string("<figcaption>") + c.title + " <span"), std::string::npos)
        << c.days;
    EXPECT_EQ(testing::occurrences(dates, "<g class=\"bar\""), c.columns) << c.days;
    const std::size_t first = dates.find("<g class=\"bar\" data-label=\"");
    EXPECT_EQ(dates.find(c.first), first + 27) << c.days;
    const std::size_t last = dates.rfind("<g class=\"bar\" data-label=\"");
    EXPECT_EQ(dates.find(c.last), last + 27) << c.days;
  }
}

// tidy, as the test of the sample installation's page uses it, on pages
// with a history; that test holds the page without one.
TEST(HtmlOutput, PagesWithAHistoryPassTidy) {
  if (testing::runShell("command -v tidy >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tidy";
  testing::TempDir tmp;
  HistoryFixture f;
  testing::writeFile(tmp / "full.html", formatHtml(f.run));
  f.days = dailyCalls(std::chrono::sys_days{std::chrono::year{2024} / 1 / 1}, 3000);
  testing::writeFile(tmp / "months.html", formatHtml(f.run));
  f.days.clear();
  testing::writeFile(tmp / "empty.html", formatHtml(f.run));
  for (const char* page : {"full.html", "months.html", "empty.html"}) {
    EXPECT_EQ(testing::runShell("tidy -errors -quiet " + testing::quoted(tmp / page) + " 2>" +
                                testing::quoted(tmp / "tidy.txt")),
              0)
        << page << ": " << testing::readFile(tmp / "tidy.txt");
  }
}

}  // namespace
}  // namespace tallyrix
