// Runs the built program the way an operator does: in a directory holding
// TALLYRIX.CTL, without a terminal (as from cron) and inside an 80x25 tmux
// pane.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
using testing::tmuxCommand;
using testing::TempDir;
using testing::writeFile;

// Runs the program in `dir` and checks what every run promises about the
// logs and the error files under `dir`.
int runHeadless(const fs::path& dir, const std::string& args = "") {
  // Taken before the shell creates stdout.txt and stderr.txt in the same directory, so on a first
  // run those two appear only in the later snapshot.
  const testing::FileTree before = testing::snapshot(dir);
  // args is joined straight onto the program's path, so a non-empty value has to begin with a
  // space. With input from /dev/null and both outputs going to files, the program finds no
  // terminal on any of its streams.
  const int status =
      runShell("cd " + quoted(dir) + " && " + TALLYRIX_BINARY + args + " </dev/null >" +
               quoted(dir / "stdout.txt") + " 2>" + quoted(dir / "stderr.txt"));
  testing::RunExpectations expected;
  expected.logs = {(dir / "RA" / "RA.LOG").string(), (dir / "FD" / "FD.LOG").string()};
  // The status the run really ended with is passed on, so a run that fails is checked as a failed
  // one; whether the status is the right one is left to the caller.
  expected.status = status;
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(testing::checkRunInvariants(before, testing::snapshot(dir), expected), "") << dir;
  return status;
}

// Counts CR LF pairs, stepping past both bytes of each match: "a\r\n\r\nb" gives 2. A bare LF or a
// last line without its ending adds nothing.
std::size_t countLines(const std::string& bytes) {
  std::size_t n = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2))
    ++n;
  return n;
}

TEST(EndToEnd, SampleInstallationWithoutATerminal) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  // Both logs are read before the run, because it appends to them in place; the old bytes must
  // come back as an exact prefix, and what follows them is the stamp.
  const std::string raBefore = readFile(sample / "RA" / "RA.LOG");
  const std::string fdBefore = readFile(sample / "FD" / "FD.LOG");

  ASSERT_EQ(runHeadless(sample), 0) << readFile(sample / "stderr.txt");

  const std::string report = readFile(sample / "REPORTS" / "STATS.RPT");
  EXPECT_EQ(countLines(report), 111u);
  EXPECT_TRUE(report.starts_with("\x0c\r\n \r\n           Millbrook Board activity as of: "));
  EXPECT_EQ(countLines(readFile(sample / "REPORTS" / "STATS.ANS")), 111u);

  const std::string raAfter = readFile(sample / "RA" / "RA.LOG");
  ASSERT_TRUE(raAfter.starts_with(raBefore));
  // The log holds the sharp s as the single byte E1, while the screen text checked below has it in
  // UTF-8. The space after \xe1 also ends the hex escape, which would swallow any hex digit that
  // followed.
  EXPECT_TRUE(
      raAfter.substr(raBefore.size()).ends_with("  Tallyrix v1.9c\xe1 processed this log\r\n"));
  const std::string fdAfter = readFile(sample / "FD" / "FD.LOG");
  ASSERT_TRUE(fdAfter.starts_with(fdBefore));
  EXPECT_TRUE(fdAfter.substr(fdBefore.size()).starts_with("+ "));

  const std::string log = readFile(sample / "TALLYRIX.LOG");
  EXPECT_NE(log.find("<> --------  Using the Compact type of RemoteAccess Log\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("<> --------  Sucessful operation...!\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(sample / "TALLYRIX.ERR"));

  // Off a terminal the final screen is printed once, as plain UTF-8.
  const std::string out = readFile(sample / "stdout.txt");
  // No escape byte at all means that no cursor movement or colour sequence reached the redirected
  // output.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(out.find("Tallyrix  v1.9cß"), std::string::npos) << out;
  EXPECT_NE(out.find("Tallyrix took "), std::string::npos) << out;
  EXPECT_NE(out.find("Thanks for using Tallyrix v1.9cß"), std::string::npos) << out;
}

TEST(EndToEnd, AMissingControlFileIsReportedWithStatusOne) {
  TempDir tmp;
  EXPECT_EQ(runHeadless(tmp.path()), 1);
  const std::string err = readFile(tmp / "TALLYRIX.ERR");
  EXPECT_NE(err.find(" ---------- ERROR REPORT on "), std::string::npos) << err;
  // No control file was read, so the log type is still empty and the line has two spaces between
  // "the" and "type".
  EXPECT_NE(
      readFile(tmp / "TALLYRIX.LOG").find("<> --------  Using the  type of RemoteAccess Log\r\n"),
      std::string::npos);
  EXPECT_NE(readFile(tmp / "stdout.txt").find("ErrorNumber 53"), std::string::npos);
}

TEST(EndToEnd, ArgumentsTouchNoFile) {
  struct Case {
    const char* args;
    int status;
  } cases[] = {{" --help", 0}, {" --version", 0}, {" --bogus", 2}, {" a b", 2}};
  // Each case gets a fresh directory holding only a control file, and the output goes to
  // /dev/null, so any second entry must have been made by the program.
  for (const Case& c : cases) {
    TempDir tmp;
    writeFile(tmp / "TALLYRIX.CTL", "x\r\n");
    const testing::FileTree before = testing::snapshot(tmp.path());
    const int status = runShell("cd " + quoted(tmp.path()) + " && " + TALLYRIX_BINARY + c.args +
                                " >/dev/null 2>&1");
    EXPECT_EQ(status, c.status) << c.args;
    testing::RunExpectations expected;
    expected.status = status;
    // Tells the invariant check that these arguments end the program before it processes anything,
    // whether the status is 0 or 2.
    expected.ran = false;
    EXPECT_EQ(testing::checkRunInvariants(before, testing::snapshot(tmp.path()), expected), "")
        << c.args;
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(tmp.path())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1u) << c.args;
  }
}

TEST(EndToEnd, VersionIsTheOneTheScreensAndStampsShow) {
  TempDir tmp;
  ASSERT_EQ(runShell("cd " + quoted(tmp.path()) + " && " + TALLYRIX_BINARY +
                     " --version >version.txt 2>&1"),
            0);
  EXPECT_EQ(readFile(tmp / "version.txt"), "tallyrix 1.9c\n");
}

TEST(EndToEnd, SampleInstallationInAnEightyByTwentyFiveTerminal) {
  if (runShell("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  const testing::FileTree before = testing::snapshot(sample);
  // The process id in the socket name gives this test a tmux server of its own, so that
  // kill-server below ends no other session.
  const std::string socket = "tallyrix-e2e-" + std::to_string(getpid());
  const std::string tmux = tmuxCommand(socket);
  // The pane runs the program and then stays open, so its last screen can be read.
  ASSERT_EQ(runShell(tmux + "new-session -d -x 80 -y 25 -s run \"cd " + quoted(sample) +
                     " && sleep 0.5 && " + TALLYRIX_BINARY + "; echo exit=\\$? > " +
                     quoted(sample / "status.txt") + "; sleep 30\""),
            0);
  // The pipe passes on only what the pane writes after it is attached; the half second of sleep
  // before the program starts leaves time for that, so the early marks are in stream.txt.
  EXPECT_EQ(runShell(tmux + "pipe-pane -t run -o 'cat >> " + quoted(sample / "stream.txt") + "'"),
            0);
  // status.txt appears once the program has ended. If it hangs, the loop gives up after 20 seconds
  // and the status check below fails instead of the test waiting for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(sample / "status.txt") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The screen has to be captured before the server is killed, and while the pane's closing sleep
  // of 30 seconds still keeps it open.
  runShell(tmux + "capture-pane -p -t run > " + quoted(sample / "screen.txt"));
  runShell(tmux + "kill-server");

  EXPECT_EQ(readFile(sample / "status.txt"), "exit=0\n");
  testing::RunExpectations expected;
  expected.logs = {(sample / "RA" / "RA.LOG").string(), (sample / "FD" / "FD.LOG").string()};
  EXPECT_EQ(testing::checkRunInvariants(before, testing::snapshot(sample), expected), "");
  const std::string screen = readFile(sample / "screen.txt");
  EXPECT_NE(screen.find("╒══════════════════════════╕"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│     Tallyrix  v1.9cß     │"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│    Millbrook DataWare    │"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Tallyrix took "), std::string::npos) << screen;
  EXPECT_NE(screen.find("│   Thanks for using Tallyrix v1.9cß    │"), std::string::npos) << screen;
  // The marks scroll by during the run; what the terminal was sent shows them.
  const std::string stream = readFile(sample / "stream.txt");
  EXPECT_NE(stream.find("Reading TALLYRIX.CTL"), std::string::npos);
  EXPECT_NE(stream.find(" Φ Φ Φ Φ Φ Φ Φ Φ Φ Φ"), std::string::npos);
  EXPECT_NE(stream.find("RA.LOG =>"), std::string::npos);
  EXPECT_NE(stream.find(" ■"), std::string::npos);

  // The screen the terminal was left with is the one a run without a
  // terminal prints: the marks drawn on the way lead to the same end.
  const fs::path headless = copySample(tmp, "headless");
  // A second copy of the sample is used because the first one's logs already carry the stamps of
  // the terminal run.
  ASSERT_EQ(runHeadless(headless), 0);
  // Makes the two screens comparable: digits in the elapsed time line become N, so "took 9" and
  // "took 10" both read "took N", and empty lines at the end are dropped, since a captured pane
  // can have unused rows below the text.
  const auto rows = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // The elapsed seconds may differ between two runs.
      if (line.find("Tallyrix took ") != std::string::npos) {
        line = std::regex_replace(line, std::regex("[0-9]+"), "N");
      }
      lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  };
  EXPECT_EQ(rows(screen), rows(readFile(headless / "stdout.txt")));
}

}  // namespace
}  // namespace tallyrix
