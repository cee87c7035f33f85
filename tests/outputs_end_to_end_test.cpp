// The --json and --html outputs of the built program, run on scratch copies
// of the sample installation.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/invariants.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::copySample;
using testing::quoted;
using testing::readFile;
using testing::runShell;
using testing::TempDir;
using testing::writeFile;

// Goes into `dir`, runs the program there and returns what runShell gives. Input comes from
// /dev/null, so the run can't wait for a key, and both output streams land in `dir`, where the
// tests read them back. `args` is joined straight to the binary's path and read by the shell, so
// it is either empty or starts with a space. `dir` has to be absolute, since the two output paths
// are resolved after the cd.
int runIn(const fs::path& dir, const std::string& args) {
  return runShell("cd " + quoted(dir) + " && " + TALLYRIX_BINARY + args + " </dev/null >" +
                  quoted(dir / "stdout.txt") + " 2>" + quoted(dir / "stderr.txt"));
}

// The log as it was before its stamp line, and the stamp without its time.
std::string withoutStampTime(std::string log) {
  // A search from size() - 3 passes over the CRLF that ends the log, which starts at size() - 2,
  // and so finds the one before the last line. With fewer than three bytes the subtraction wraps
  // round and the whole log is searched; the length test below then leaves it unchanged.
  const std::size_t stamp = log.rfind("\r\n", log.size() - 3);
  // Past the two bytes of the CRLF and two more characters, the time fills offsets 4 to 11: in
  // "\r\n> 00:19:10" the first 0 is at offset 4. The length test keeps all eight characters inside
  // the log.
  if (stamp != std::string::npos && log.size() > stamp + 12) log.replace(stamp + 4, 8, "HH:MM:SS");
  return log;
}

// A last line without its newline isn't counted.
std::size_t lineEnds(const std::string& bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

TEST(OutputsEndToEnd, WrongOptionsTouchNoFile) {
  // Status 2 marks a refused command line. Help wins over a valid --json beside it and ends with
  // 0, still without making x.json.
  struct Case {
    const char* args;
    int status;
  } cases[] = {
      {" --json", 2},
      {" --html", 2},
      {" --json ''", 2},
      {" --json - --html -", 2},
      {" --json x.json extra", 2},
      {" --jsn x.json", 2},
      {" -j x.json", 2},
      {" --help --json x.json", 0},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so that a file left by one can't be blamed on the next.
    TempDir tmp;
    writeFile(tmp / "TALLYRIX.CTL", "x\r\n");
    const testing::FileTree before = testing::snapshot(tmp.path());
    // runIn won't do here: its stdout.txt and stderr.txt would be new files in the directory whose
    // contents are checked.
    EXPECT_EQ(runShell("cd " + quoted(tmp.path()) + " && " + TALLYRIX_BINARY + c.args +
                       " >/dev/null 2>&1"),
              c.status)
        << c.args;
    testing::RunExpectations expected;
    expected.status = c.status;
    expected.ran = false;
    EXPECT_EQ(testing::checkRunInvariants(before, testing::snapshot(tmp.path()), expected), "")
        << c.args;
    // The control file must still be the only entry, so an x.json made by mistake shows up here.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1)
        << c.args;
  }
}

TEST(OutputsEndToEnd, TheOutputsChangeNothingElse) {
  TempDir tmp;
  const fs::path plain = copySample(tmp, "plain");
  const fs::path both = copySample(tmp, "both");
  ASSERT_EQ(runIn(plain, ""), 0) << readFile(plain / "stderr.txt");
  // Relative names mean the start directory, although the run ends in
  // another one.
  ASSERT_EQ(runIn(both, " --json out.json --html out.html"), 0) << readFile(both / "stderr.txt");

  // The reports have to agree byte for byte.
  for (const char* file : {"REPORTS/STATS.RPT", "REPORTS/STATS.ANS"}) {
    EXPECT_EQ(readFile(plain / file), readFile(both / file)) << file;
  }
  // The two runs stamp their logs at different moments, so the time of day is masked before the
  // comparison.
  for (const char* file : {"RA/RA.LOG", "FD/FD.LOG"}) {
    EXPECT_EQ(withoutStampTime(readFile(plain / file)), withoutStampTime(readFile(both / file)))
        << file;
  }
  // Only the number of lines is compared for this log, not its text.
  EXPECT_EQ(lineEnds(readFile(plain / "TALLYRIX.LOG")), lineEnds(readFile(both / "TALLYRIX.LOG")));
  EXPECT_TRUE(fs::is_regular_file(both / "out.json"));
  EXPECT_TRUE(fs::is_regular_file(both / "out.html"));
  EXPECT_FALSE(fs::exists(tmp / "out.json"));
  EXPECT_FALSE(fs::exists(both / "REPORTS" / "out.json"));
}

TEST(OutputsEndToEnd, TheJsonNamesTheLogsReadAndEveryCall) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  // Both logs are read before the run, which adds its stamp line to them; the JSON has to give the
  // sizes and line counts from before that.
  const std::string ra = readFile(sample / "RA" / "RA.LOG");
  const std::string fd = readFile(sample / "FD" / "FD.LOG");
  ASSERT_EQ(runIn(sample, " --json out.json"), 0) << readFile(sample / "stderr.txt");
  const std::string json = readFile(sample / "out.json");
  // The JSON is expected to hold the resolved path, which differs from `sample` if the temporary
  // directory is reached through a link.
  const std::string root = fs::canonical(sample).string();

  // One unbroken string checks the order and indentation of the keys as well as their values. It
  // ends without a comma, so "lines" has to be the last key.
  const std::string activity =
      "      \"log\": \"activity\",\n      \"dosName\": \"RA.LOG\",\n      \"hostPath\": \"" +
      root + "/RA/RA.LOG\",\n      \"style\": \"Compact\",\n      \"bytes\": " +
      std::to_string(ra.size()) + ",\n      \"lines\": " + std::to_string(lineEnds(ra)) + "\n";
  EXPECT_NE(json.find(activity), std::string::npos) << activity << json.substr(0, 900);
  const std::string mailer =
      "      \"log\": \"mailer\",\n      \"dosName\": \"FD.LOG\",\n      \"hostPath\": \"" + root +
      "/FD/FD.LOG\",\n      \"style\": \"FrontDoor\",\n      \"bytes\": " +
      std::to_string(fd.size()) + ",\n      \"lines\": " + std::to_string(lineEnds(fd)) + "\n";
  EXPECT_NE(json.find(mailer), std::string::npos) << mailer;

  // Worked from the sample mailer log: 19 CONNECT lines with a speed (the
  // bare CONNECT of 18:44 is none), four of them answering a dial.
  for (const char* part : {
           "\n    \"total\": 19,\n",
           "\n        \"speed\": 19200,\n        \"calls\": 1,\n        \"connectionTypes\": {\n"
           "          \"hst\": 0,\n          \"arq\": 1,\n          \"v42bis\": 0,\n          "
           "\"v32bis\": 0,\n"
           "          \"v32\": 0,\n          \"lapm\": 0,\n          \"mnp\": 0\n",
           "\n        \"speed\": 2400,\n        \"calls\": 5,\n        \"connectionTypes\": {\n"
           "          \"hst\": 0,\n          \"arq\": 5,\n          \"v42bis\": 0,\n          "
           "\"v32bis\": 0,\n"
           "          \"v32\": 0,\n          \"lapm\": 0,\n          \"mnp\": 3\n",
           "\n        \"hour\": 1,\n        \"received\": 0,\n        \"made\": 3\n",
           "\n        \"hour\": 3,\n        \"received\": 6,\n        \"made\": 0\n",
           "\n        \"hour\": 18,\n        \"received\": 0,\n        \"made\": 0\n",
           "\n        \"date\": \"1993-06-01\",\n        \"received\": 6,\n        \"made\": 1\n",
           "\n        \"date\": \"1993-06-02\",\n        \"received\": 7,\n        \"made\": 1\n",
           "\n        \"date\": \"1993-06-03\",\n        \"received\": 2,\n        \"made\": 2\n",
           "\n    \"undated\": {\n      \"received\": 0,\n      \"made\": 0\n    },\n",
           "\n    \"totalCallsMade\": 4,\n",
           "\n    \"nonIemsi\": 11,\n",
       }) {
    // The expected numbers agree with each other: the three dates give 6 + 7 + 2 = 15 calls
    // received and 1 + 1 + 2 = 4 made, with none undated, which is the total of 19.
    EXPECT_NE(json.find(part), std::string::npos) << part;
  }
}

TEST(OutputsEndToEnd, JsonOnStandardOutputSendsTheScreenToStandardError) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  ASSERT_EQ(runIn(sample, " --json -"), 0) << readFile(sample / "stderr.txt");
  const std::string out = readFile(sample / "stdout.txt");
  // With the exact start here and the exact end below, any screen text before or after the JSON
  // fails the test.
  EXPECT_TRUE(out.starts_with("{\n  \"schema\": 2,\n  \"program\": \"Tallyrix\",\n"))
      << out.substr(0, 200);
  EXPECT_TRUE(out.ends_with("\n}\n"));
  // The screen has moved to the other stream rather than been dropped.
  EXPECT_NE(readFile(sample / "stderr.txt").find("Tallyrix took "), std::string::npos);
}

TEST(OutputsEndToEnd, AFailedRunWritesNoOutput) {
  TempDir tmp;
  // The directory holds no installation at all, so the run fails with status 1 and leaves its
  // error file but neither output.
  EXPECT_EQ(runIn(tmp.path(), " --json out.json --html out.html"), 1);
  EXPECT_FALSE(fs::exists(tmp / "out.json"));
  EXPECT_FALSE(fs::exists(tmp / "out.html"));
  EXPECT_TRUE(fs::exists(tmp / "TALLYRIX.ERR"));
}

// The user's own link in the user's own directory is the user's choice of
// where the page goes, as a link at the report's name is.
TEST(OutputsEndToEnd, TheUsersOwnLinkWhereAnOutputGoesIsFollowed) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  writeFile(tmp / "victim", "keep me");
  fs::create_symlink(tmp / "victim", sample / "out.html");
  ASSERT_EQ(runIn(sample, " --html out.html"), 0) << readFile(sample / "stderr.txt");
  // The link is still a link and its target holds the page, so the output was written through it
  // and did not replace it.
  EXPECT_TRUE(fs::is_symlink(sample / "out.html"));
  EXPECT_TRUE(readFile(tmp / "victim").starts_with("<!DOCTYPE html>\n"));
  // No file with this prefix may stay behind beside the link.
  for (const auto& entry : fs::directory_iterator(sample)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".out.html.")) << entry.path();
  }
}

TEST(OutputsEndToEnd, AnOutputThatCannotBeWrittenFailsAfterTheReport) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  // Status 3 sets a failed output apart from a failed run (1) and a refused command line (2).
  EXPECT_EQ(runIn(sample, " --json no-such-dir/out.json"), 3);
  // The message gives the full path, although the option named a relative one.
  EXPECT_NE(readFile(sample / "stderr.txt")
                .find("the JSON output " + (sample / "no-such-dir/out.json").string() +
                      " could not be written: No such file or directory"),
            std::string::npos)
      << readFile(sample / "stderr.txt");
  // The report is there despite the status, so the failed output did not cost the run its main
  // result.
  EXPECT_TRUE(fs::exists(sample / "REPORTS" / "STATS.RPT"));
}

}  // namespace
}  // namespace tallyrix
