// The web page in a real browser and before two validators: the sample
// installation's page as the built program writes it, and pages of ten and
// thirty years of a generated history. tests/browser/check_page.mjs does
// the browser's part (one Chromium launch for every page and width).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/day_counts.h"
#include "report/html_output.h"
#include "report/report_layout.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::readFile;
using testing::runShell;
using testing::TempDir;

const fs::path kSource = TALLYRIX_SOURCE_DIR;
const fs::path kBrowserChecks = kSource / "tests" / "browser";

bool have(const std::string& command) {
  return runShell("command -v " + command + " >/dev/null 2>&1") == 0;
}

// A board's history of `years` years from 1994: calls that rise over the
// years and fall at weekends, a mailer row and an activity row a day, and
// a month without a log in the third year.
std::vector<LogDay> generatedHistory(int years) {
  using namespace std::chrono;
  std::vector<LogDay> rows;
  const sys_days first{1994y / January / 1d};
  const sys_days last{year{1994 + years} / January / 1d};
  const sys_days outage{1996y / March / 1d};
  int n = 0;
  for (sys_days d = first; d < last; d += std::chrono::days{1}, ++n) {
    if (d >= outage && d < outage + std::chrono::days{31}) continue;
    const year_month_day ymd{d};
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    const unsigned weekend = weekday{d}.c_encoding() % 6 == 0 ? 2 : 1;
    const std::uint64_t received = static_cast<std::uint64_t>(20 + n / 60 + n % 7) / weekend;
    const std::uint64_t made = static_cast<std::uint64_t>(3 + n % 4);
    LogDay mailer{std::string(kMailerLog), {}};
    mailer.day.date = date;
    for (std::size_t h = 0; h < 24; ++h) {
      const std::uint64_t share = h >= 18 || h < 2 ? 3 : 1;
      mailer.day.calls.byHour[h] = {received * share / 40, h == 3 ? made : 0};
    }
    for (std::uint64_t speed : {2400u, 9600u, 14400u, 16800u, 19200u, 28800u, 33600u})
      mailer.day.calls.bySpeed[speed] = {received / 7, {speed >= 14400 ? received / 7 : 0, received / 7}};
    StatisticsRecord& c = mailer.day.counts;
    c.totalCallsMade = static_cast<std::int64_t>(made);
    c.totalSystemCalls = static_cast<std::int64_t>(received + made);
    c.arq = static_cast<std::int64_t>(received);
    c.emsi = static_cast<std::int64_t>(received / 2);
    c.mailFilesRcvd = static_cast<std::int64_t>(received / 3);
    c.zipFilesRcvd = n % 3;
    c.filesPktsRcvd = static_cast<std::int64_t>(received / 2);
    c.froDoCommercial = static_cast<std::int64_t>(received / 4);
    c.binkleyTerm = static_cast<std::int64_t>(received / 5);
    rows.push_back(mailer);
    LogDay activity{std::string(kActivityLog), {}};
    activity.day.date = date;
    activity.day.counts.downLoads = n % 9;
    activity.day.counts.messagesPosted = n % 5;
    rows.push_back(activity);
  }
  return rows;
}

struct Pages {
  TempDir tmp;
  fs::path sample, tenYears, thirtyYears;
  std::string error;

  Pages() {
    const fs::path installation = testing::copySample(tmp);
    sample = installation / "page.html";
    const testing::ProgramRun run = testing::runProgramIn(installation, "--html page.html");
    if (run.status != 0) error = "the sample run failed: " + run.err;
    StatisticsRecord record;
    record.activityAsOf = "Thu 31 Dec 03";
    CallTally calls;
    RunSummary summary;
    summary.date = "01-01-2004";
    summary.startTime = "04:00:00";
    summary.systemName = "Millbrook Board";
    summary.logs.push_back({"activity", "RA.LOG", "Compact", {}});
    summary.logs.push_back({"mailer", "FD.LOG", "FrontDoor", {}});
    summary.record = &record;
    summary.calls = &calls;
    const std::vector<LogDay> ten = generatedHistory(10);
    summary.history = &ten;
    tenYears = tmp / "ten-years.html";
    testing::writeFile(tenYears, formatHtml(summary));
    const std::vector<LogDay> thirty = generatedHistory(30);
    summary.history = &thirty;
    thirtyYears = tmp / "thirty-years.html";
    testing::writeFile(thirtyYears, formatHtml(summary));
  }
};

// At 390 and 1280 px, light and dark: no text cut from its chart, chart
// text 12 to 16 px, bars as long as their counts, colours at 3:1 and no
// axe-core violation. With TALLYRIX_UPDATE_SCREENSHOT set the sample's and
// the ten years' pages are photographed into docs/.
TEST(PageInABrowser, EveryWidthAndThemeReadsAndPassesTheAudit) {
  if (!have("node")) GTEST_SKIP() << "node is not installed";
  if (!fs::exists(kBrowserChecks / "node_modules" / "puppeteer-core") ||
      !fs::exists(kBrowserChecks / "node_modules" / "axe-core")) {
    GTEST_SKIP() << "the browser checks' modules are not installed (npm ci in tests/browser)";
  }
  if (!have("chromium") && !have("chromium-browser") && !have("google-chrome"))
    GTEST_SKIP() << "Chromium is not installed";
  Pages pages;
  ASSERT_EQ(pages.error, "");
  std::string shots;
  if (std::getenv("TALLYRIX_UPDATE_SCREENSHOT") != nullptr)
    shots = " --screenshots " + quoted(kSource / "docs") + " sample-page,history-page";
  const fs::path out = pages.tmp / "browser.txt";
  const int status = runShell("node " + quoted(kBrowserChecks / "check_page.mjs") + shots + " " +
                              quoted(pages.sample) + " " + quoted(pages.tenYears) + " " +
                              quoted(pages.thirtyYears) + " >" + quoted(out) + " 2>&1");
  if (status == 77) GTEST_SKIP() << readFile(out);
  EXPECT_EQ(status, 0) << readFile(out);
  std::printf("%s", readFile(out).c_str());
}

TEST(PageInABrowser, TidyAndTheNuCheckerFindNoError) {
  Pages pages;
  ASSERT_EQ(pages.error, "");
  const fs::path jar = kBrowserChecks / "node_modules" / "vnu-jar" / "build" / "dist" / "vnu.jar";
  const bool tidy = have("tidy");
  const bool vnu = have("java") && fs::exists(jar);
  if (!tidy && !vnu) GTEST_SKIP() << "neither tidy nor the Nu HTML checker (java, npm's vnu-jar)";
  const std::string all =
      quoted(pages.sample) + " " + quoted(pages.tenYears) + " " + quoted(pages.thirtyYears);
  const fs::path out = pages.tmp / "validator.txt";
  if (tidy) {
    for (const fs::path& page : {pages.sample, pages.tenYears, pages.thirtyYears}) {
      EXPECT_EQ(runShell("tidy -errors -quiet " + quoted(page) + " >" + quoted(out) + " 2>&1"), 0)
          << page.filename() << ": " << readFile(out);
    }
  }
  // One Java start for every page.
  if (vnu) {
    EXPECT_EQ(runShell("java -jar " + quoted(jar) + " --errors-only --also-check-css " + all +
                       " >" + quoted(out) + " 2>&1"),
              0)
        << readFile(out);
  }
  if (!vnu) GTEST_SKIP() << "tidy passed; the Nu HTML checker needs java and npm's vnu-jar";
}

}  // namespace
}  // namespace tallyrix
