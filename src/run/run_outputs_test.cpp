// The outputs of a whole run, walked from the one table of writers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "report/output_writers.h"
#include "run/recording_files.h"
#include "run/run_driver.h"
#include "support/harness.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

using testing::Harness;
using testing::TempDir;

constexpr const char* kControl =
    "Millbrook Board\r\n2:280/428\r\nC:\\RA\\\r\nRA.LOG\r\nC:\\TALLY\\\r\nC:\\REPORTS\\\r\n"
    "STATS.RPT\r\nSTATS.ANS\r\nC:\\FD\\\r\nFD.LOG\r\n";
constexpr const char* kRaLog = "> 00:19:10  RemoteAccess v2.02 system log created.\r\n";
// Three calls, one of them made (its CONNECT follows the Calling line): two
// received, a total no scanner counts and every output shows.
constexpr const char* kFdLog =
    "+ 00:22:31  CONNECT 2400/ARQ\r\n"
    "+ 00:40:02  CONNECT 9600/ARQ\r\n"
    "+ 01:10:00  Calling 2:280/428, The Bit Bucket (41-38-1174176)\r\n"
    "+ 01:10:40  CONNECT 2400/ARQ\r\n";

void install(Harness& h, bool withReportDir = true) {
  h.files.addFile("/START/TALLYRIX.CTL", kControl);
  h.files.addFile("/RA/RA.LOG", kRaLog);
  h.files.addFile("/FD/FD.LOG", kFdLog);
  if (withReportDir) h.files.addDir("/REPORTS");
  h.files.addDir("/TALLY");
  h.files.changeDir("/START");
}

// The report's row for the calls: 3 - 1 = 2 received, in "#,###" fields.
constexpr std::string_view kCallsRow = "Total Calls Rcvd ....     2  Total Calls Made....     1";

TEST(RunOutputs, EveryWriterOfTheTableShowsTheDerivedTotals) {
  struct Case {
    std::string_view writer;
    std::string file;  // in memory for the run's files, else on disk
    std::vector<std::string_view> shown;
  };
  TempDir tmp;
  const std::vector<Case> cases = {
      {kReportOutput, "/REPORTS/STATS.RPT", {kCallsRow}},
      {kAnsiCopyOutput, "/REPORTS/STATS.ANS", {kCallsRow}},
      {"JSON",
       tmp / "run.json",
       {"\"totalSystemCalls\": 3,", "\"totalCallsRcvd\": 2,", "\"mailCallsRcvd\": 2,"}},
      {"HTML", tmp / "run.html", {kCallsRow}},
  };
  OutputRequest request;
  for (const OutputWriter& writer : outputWriters()) {
    const auto c = std::find_if(cases.begin(), cases.end(),
                                [&](const Case& k) { return k.writer == writer.name; });
    ASSERT_NE(c, cases.end()) << "no case for the writer " << writer.name;
    if (writer.channel == OutputChannel::CommandLine) {
      request.paths[std::string(writer.option)] = c->file;
    }
  }

  Harness h;
  install(h);
  RecordingFiles files(h.files);
  RunDriver driver(files, h.clock, h.console);
  driver.requestOutputs(request, files, -1);
  ASSERT_EQ(driver.run(), 0);

  for (const Case& c : cases) {
    const std::string bytes = c.file.starts_with('/') && h.files.exists(c.file)
                                  ? h.files.contents(c.file)
                                  : testing::readFile(c.file);
    for (std::string_view text : c.shown) {
      EXPECT_NE(bytes.find(text), std::string::npos) << c.writer << " lacks " << text;
    }
  }
}

// The command line's outputs come once the run's own files and screen are
// done, only after a run that succeeded; one that cannot be written makes
// the status 1 and leaves the others written.
TEST(RunOutputs, FollowOnlyASuccessfulRun) {
  struct Case {
    const char* what;
    bool reportDirMissing;
    bool jsonDirMissing;
    int status;
    bool successEntry, jsonWritten, htmlWritten;
    const char* told;
  } cases[] = {
      {"a run that succeeds", false, false, 0, true, true, true, ""},
      {"a run that fails", true, false, 1, false, false, false, ""},
      {"an output that cannot be written", false, true, 3, true, false, true,
       "tallyrix: the JSON output TMP/none/run.json could not be written: No such file or "
       "directory\n"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    Harness h;
    install(h, !c.reportDirMissing);
    const std::filesystem::path json = tmp / (c.jsonDirMissing ? "none/run.json" : "run.json");
    const std::filesystem::path html = tmp / "run.html";
    OutputRequest request;
    request.paths["json"] = json;
    request.paths["html"] = html;
    RecordingFiles files(h.files);
    std::ostringstream diagnostics;
    RunDriver driver(files, h.clock, h.console, diagnostics);
    driver.requestOutputs(request, files, -1);
    EXPECT_EQ(driver.run(), c.status) << c.what;
    EXPECT_EQ(h.files.exists("/TALLY/TALLYRIX.LOG") &&
                  h.files.contents("/TALLY/TALLYRIX.LOG").find("seconds elapsed time") !=
                      std::string::npos,
              c.successEntry)
        << c.what;
    EXPECT_EQ(std::filesystem::exists(json), c.jsonWritten) << c.what;
    EXPECT_EQ(std::filesystem::exists(html), c.htmlWritten) << c.what;
    std::string told = c.told;
    if (const std::size_t at = told.find("TMP"); at != std::string::npos) {
      told.replace(at, 3, tmp.path().string());
    }
    EXPECT_EQ(diagnostics.str(), told) << c.what;
  }
}

}  // namespace
}  // namespace tallyrix
