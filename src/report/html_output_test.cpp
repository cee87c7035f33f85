#include "report/html_output.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tallyrix
