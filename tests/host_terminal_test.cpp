// Runs the built program in tmux panes of other sizes and kinds than the
// 80x25 colour screen it was drawn for.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/invariants.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::occurrences;
using testing::quoted;
using testing::readFile;
using testing::runShell;
using testing::TempDir;
using testing::tmuxCommand;

bool waitFor(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A run of the sample installation in a detached tmux pane of the given
// size, with `env` before the command; what the pane was sent and what it
// shows at the end.
struct PaneRun {
  std::string stream, screen, status;
};

class Pane {
 public:
  Pane(int columns, int rows, const std::string& env, const std::string& args = "")
      : sample_(tmp_ / "sample"),
        tmux_(tmuxCommand("tallyrix-host-" + std::to_string(getpid()))) {
    fs::copy(fs::path(TALLYRIX_SOURCE_DIR) / "examples", sample_, fs::copy_options::recursive);
    // The pane waits for its output to be piped before the run starts.
    started_ = runShell(tmux_ + "new-session -d -x " + std::to_string(columns) + " -y " +
                        std::to_string(rows) + " -s run \"cd " + quoted(sample_) +
                        " && while [ ! -f go ]; do sleep 0.05; done && " + env + " " +
                        TALLYRIX_BINARY + " " + args + "; echo exit=\\$? > " +
                        quoted(tmp_ / "status.txt") + "; sleep 30\"") == 0;
    if (!started_) return;
    runShell(tmux_ + "pipe-pane -t run -o 'cat >> " + quoted(tmp_ / "stream.txt") + "'");
    runShell("touch " + quoted(sample_ / "go"));
  }
  ~Pane() { runShell(tmux_ + "kill-server 2>/dev/null"); }

  bool started() const { return started_; }
  const fs::path& sample() const { return sample_; }
  int command(const std::string& args) { return runShell(tmux_ + args); }
  // Waits until `text` is on the pane's screen.
  bool shows(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      runShell(tmux_ + "capture-pane -p -t run > " + quoted(tmp_ / "screen.txt"));
      if (readFile(tmp_ / "screen.txt").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  PaneRun finish() {
    PaneRun r;
    if (!waitFor(tmp_ / "status.txt")) return r;
    // Lets the pipe catch up with the pane.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    runShell(tmux_ + "capture-pane -p -t run > " + quoted(tmp_ / "screen.txt"));
    r.status = readFile(tmp_ / "status.txt");
    r.stream = readFile(tmp_ / "stream.txt");
    r.screen = readFile(tmp_ / "screen.txt");
    return r;
  }

 private:
  TempDir tmp_;
  fs::path sample_;
  std::string tmux_;
  bool started_ = false;
};

bool haveTmux() { return runShell("command -v tmux >/dev/null 2>&1") == 0; }

TEST(HostTerminal, ASmallPaneGetsNoFullScreenButTheFinalScreenAsText) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane(60, 20, "");
  ASSERT_TRUE(pane.started());
  const PaneRun r = pane.finish();
  EXPECT_EQ(r.status, "exit=0\n");
  // No cursor positioning, no clearing, no colour: the screen arrives as
  // plain lines at the end.
  EXPECT_EQ(r.stream.find("\x1b[2J"), std::string::npos) << r.stream;
  EXPECT_EQ(r.stream.find("\x1b[0;"), std::string::npos);
  EXPECT_NE(r.stream.find("Tallyrix  v1.9cß"), std::string::npos);
  EXPECT_NE(r.screen.find("Tallyrix took "), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("Thanks for using Tallyrix v1.9cß"), std::string::npos) << r.screen;
}

TEST(HostTerminal, NoColourKeepsTheLayoutAndDropsTheColours) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane(80, 25, "NO_COLOR=1");
  ASSERT_TRUE(pane.started());
  const PaneRun r = pane.finish();
  EXPECT_EQ(r.status, "exit=0\n");
  EXPECT_NE(r.stream.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(r.stream.find("m\x1b"), std::string::npos);
  EXPECT_EQ(r.stream.find("\x1b[0;"), std::string::npos);
  EXPECT_EQ(r.stream.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(r.screen.find("│     Tallyrix  v1.9cß     │"), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("│   Thanks for using Tallyrix v1.9cß    │"), std::string::npos)
      << r.screen;
}

// A dumb terminal cannot place the cursor, but it shows the progress line
// from the first file read, overwritten after "\r", and no bell rings.
TEST(HostTerminal, ADumbTerminalGetsAProgressLineAndNoEscape) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane(80, 25, "TERM=dumb");
  ASSERT_TRUE(pane.started());
  const PaneRun r = pane.finish();
  EXPECT_EQ(r.status, "exit=0\n");
  EXPECT_EQ(r.stream.find('\x1b'), std::string::npos) << r.stream;
  EXPECT_EQ(r.stream.find('\a'), std::string::npos) << r.stream;
  EXPECT_TRUE(r.stream.starts_with("\rTALLYRIX.CTL  ")) << r.stream;
  EXPECT_NE(r.stream.find("\r" + std::string(79, ' ') + "\r"), std::string::npos) << r.stream;
  EXPECT_NE(r.stream.find("Tallyrix took "), std::string::npos);
}

TEST(HostTerminal, ALargerPaneShowsTheScreenInItsTopLeftCorner) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane(120, 40, "");
  ASSERT_TRUE(pane.started());
  const PaneRun r = pane.finish();
  EXPECT_EQ(r.status, "exit=0\n");
  // Row 1 of the pane is the title frame's top edge from column 27.
  EXPECT_TRUE(r.screen.starts_with(std::string(26, ' ') + "╒══════════════════════════╕\n"))
      << r.screen;
  EXPECT_NE(r.screen.find("Tallyrix took "), std::string::npos) << r.screen;
}

TEST(HostTerminal, AResizeDuringTheErrorScreenRedrawsIt) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  // Without a control file the error screen waits five seconds for a key.
  Pane pane(80, 25, "rm -f TALLYRIX.CTL &&");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("ErrorNumber 53"));
  const std::size_t before =
      occurrences(readFile(pane.sample().parent_path() / "stream.txt"), "\x1b[2J");
  EXPECT_EQ(pane.command("resize-window -t run -x 90 -y 30"), 0);
  const PaneRun r = pane.finish();
  EXPECT_EQ(r.status, "exit=1\n");
  EXPECT_GT(occurrences(r.stream, "\x1b[2J"), before) << r.stream;
  EXPECT_NE(r.screen.find("ErrorNumber 53"), std::string::npos) << r.screen;
}

}  // namespace
}  // namespace tallyrix
