// What standard error says of a failed run, through the built program: the
// line that names the failure, then what to fix and where TALLYRIX.ERR and
// TALLYRIX.LOG went; and, on a terminal, that those lines come after the
// final screen instead of inside it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/disk_installation.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::DiskInstallation;
using testing::quoted;
using testing::readFile;
using testing::runShell;
using testing::TempDir;
using testing::tmuxCommand;
using testing::writeFile;

// Every @ in `text` made `with`.
std::string filledIn(std::string text, const std::string& with) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, with);
    at += with.size();
  }
  return text;
}

// The installation's directories named on drive C, mounted on the scratch
// directory (C:\BBS is BBS), as a board copied from its DOS machine has them.
void onDriveC(DiskInstallation& inst) {
  inst.control[2] = "C:\\BBS\\RA";
  inst.control[4] = "C:\\BBS";
  inst.control[5] = "C:\\BBS\\REPORTS";
  inst.control[8] = "C:\\BBS\\FD";
  inst.writeControlFile();
}

struct MessageCase {
  const char* what;
  void (*breakIt)(DiskInstallation& inst);
  // The options, and standard error, with @ for the scratch directory.
  const char* args;
  const char* err;
};

void expectMessages(const MessageCase& c, const std::string& asUser = "") {
  DiskInstallation inst;
  c.breakIt(inst);
  const std::string root = fs::canonical(inst.root()).string();
  const testing::ProgramRun r =
      testing::runProgramIn(inst.bbs(), "-q " + filledIn(c.args, root), asUser);
  EXPECT_EQ(r.status, 1) << c.what;
  EXPECT_EQ(r.err, filledIn(c.err, root)) << c.what;
  EXPECT_EQ(r.out, "") << c.what;
}

TEST(Messages, AFailureSaysWhatToFixAndWhereItWasReported) {
  const MessageCase cases[] = {
      {"an empty line 4",
       [](DiskInstallation& inst) {
         inst.control[3] = "";
         inst.writeControlFile();
       },
       "",
       "tallyrix: error 52 (file missing) opening \"\": an empty name\n"
       "tallyrix:   TALLYRIX.CTL line 4 is empty; it must hold the activity log's file name\n"
       "tallyrix:   reported in @/BBS/RA/TALLYRIX.ERR and @/BBS/RA/TALLYRIX.LOG\n"},
      {"a control file of five lines",
       [](DiskInstallation& inst) {
         inst.control.resize(5);
         inst.writeControlFile();
       },
       "",
       "tallyrix: error 62 (other error) reading TALLYRIX.CTL (@/BBS/TALLYRIX.CTL): no more "
       "lines\n"
       "tallyrix:   TALLYRIX.CTL has 5 of its 10 lines; line 6, the report's directory, is "
       "missing\n"
       "tallyrix:   reported in @/BBS/TALLYRIX.ERR and @/BBS/TALLYRIX.LOG\n"},
      {"Ra.log beside rA.LOG",
       [](DiskInstallation& inst) {
         fs::rename(inst.raLog(), inst.ra() / "Ra.log");
         fs::copy_file(inst.ra() / "Ra.log", inst.ra() / "rA.LOG");
       },
       "",
       "tallyrix: error 75 (access refused) opening RA.LOG (@/BBS/RA/RA.LOG): several names "
       "match it only by case\n"
       "tallyrix:   from TALLYRIX.CTL line 4: RA.LOG\n"
       "tallyrix:   @/BBS/RA holds Ra.log and rA.LOG, which match RA.LOG only by case, so none "
       "is used; rename or remove all but one\n"
       "tallyrix:   reported in @/BBS/RA/TALLYRIX.ERR and @/BBS/RA/TALLYRIX.LOG\n"},
      {"drive D: without a mount",
       [](DiskInstallation& inst) {
         onDriveC(inst);
         inst.control[8] = "D:\\TALLYRIX-FD\\";
         inst.writeControlFile();
       },
       "--drive C=@",
       "tallyrix: error 76 (path not found) entering D:\\TALLYRIX-FD (/TALLYRIX-FD): No such "
       "file or directory\n"
       "tallyrix:   from TALLYRIX.CTL line 9: D:\\TALLYRIX-FD\n"
       "tallyrix:   drive D: is not mounted (use --drive D=DIR)\n"
       "tallyrix:   reported in @/BBS/RA/TALLYRIX.ERR and @/BBS/RA/TALLYRIX.LOG\n"},
      // As DOS does it, a name without a drive is on the current drive: the
      // run looks for the mailer log in C:\BBS\RA, and says how to name it.
      {"the mailer log on drive D named without its drive",
       [](DiskInstallation& inst) {
         onDriveC(inst);
         fs::create_directories(inst.root() / "D");
         fs::rename(inst.fd(), inst.root() / "D" / "FD");
         inst.control[8] = "D:\\FD\\";
         inst.writeControlFile();
       },
       "--drive C=@ --drive D=@/D",
       "tallyrix: error 53 (file missing) opening FD.LOG (@/BBS/RA/FD.LOG): No such file or "
       "directory\n"
       "tallyrix:   from TALLYRIX.CTL line 10: FD.LOG\n"
       "tallyrix:   line 9 enters drive D:, but a name without a drive is looked for on the "
       "current drive, C:, as DOS does; write D:FD.LOG on line 10\n"
       "tallyrix:   reported in @/BBS/RA/TALLYRIX.ERR and @/BBS/RA/TALLYRIX.LOG\n"},
      {"no control file", [](DiskInstallation& inst) { fs::remove(inst.bbs() / "TALLYRIX.CTL"); },
       "",
       "tallyrix: error 53 (file missing) opening TALLYRIX.CTL (@/BBS/TALLYRIX.CTL): No such "
       "file or directory\n"
       "tallyrix:   reported in @/BBS/TALLYRIX.ERR and @/BBS/TALLYRIX.LOG\n"},
      {"no activity log", [](DiskInstallation& inst) { fs::remove(inst.raLog()); }, "",
       "tallyrix: error 53 (file missing) opening RA.LOG (@/BBS/RA/RA.LOG): No such file or "
       "directory\n"
       "tallyrix:   from TALLYRIX.CTL line 4: RA.LOG\n"
       "tallyrix:   reported in @/BBS/RA/TALLYRIX.ERR and @/BBS/RA/TALLYRIX.LOG\n"},
      // The home directory is entered from the start directory, whose
      // parent gets the error files.
      {"nine lines with a relative home",
       [](DiskInstallation& inst) {
         inst.control[4] = "..\\";
         inst.control.resize(9);
         inst.writeControlFile();
       },
       "",
       "tallyrix: error 62 (other error) reading TALLYRIX.CTL (@/BBS/TALLYRIX.CTL): no more "
       "lines\n"
       "tallyrix:   TALLYRIX.CTL has 9 of its 10 lines; line 10, the FrontDoor log's file name, "
       "is missing\n"
       "tallyrix:   reported in @/TALLYRIX.ERR and @/TALLYRIX.LOG\n"},
  };
  for (const MessageCase& c : cases) expectMessages(c);
}

TEST(Messages, ReadOnlyLogsNeedWriteAccessOrNoStamp) {
  // Permission bits refuse root nothing, so root runs the program as nobody.
  std::string asUser;
  if (::geteuid() == 0) {
    if (runShell("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) {
      GTEST_SKIP() << "running as root without a working setpriv";
    }
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  expectMessages(
      {"read-only logs",
       [](DiskInstallation& inst) {
         for (const auto& entry : fs::recursive_directory_iterator(inst.root())) {
           ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
         }
         ::chmod(inst.root().c_str(), 0777);
         ::chmod(inst.raLog().c_str(), 0444);
         ::chmod(inst.fdLog().c_str(), 0444);
       },
       "",
       "tallyrix: error 75 (access refused) appending to RA.LOG (@/BBS/RA/RA.LOG): Permission "
       "denied\n"
       "tallyrix:   from TALLYRIX.CTL line 4: RA.LOG\n"
       "tallyrix:   a stamp line needs write access to the log; --no-stamp counts it without "
       "one\n"
       "tallyrix:   reported in @/BBS/RA/TALLYRIX.ERR and @/BBS/RA/TALLYRIX.LOG\n"},
      asUser);
}

bool haveTmux() { return runShell("command -v tmux >/dev/null 2>&1") == 0; }

// A run of the sample installation in a detached tmux pane; what the pane
// holds at the end, its scrolled-off rows first, wrapped lines joined and
// trailing blanks dropped.
class Pane {
 public:
  Pane(int columns, int rows, const fs::path& sample)
      : tmux_(tmuxCommand("tallyrix-messages-" + std::to_string(::getpid()))) {
    started_ = runShell(tmux_ + "new-session -d -x " + std::to_string(columns) + " -y " +
                        std::to_string(rows) + " -s run \"cd " + quoted(sample) + " && " +
                        TALLYRIX_BINARY + "; echo exit=\\$?; touch " + quoted(tmp_ / "done") +
                        "; sleep 30\"") == 0;
  }
  ~Pane() { runShell(tmux_ + "kill-server 2>/dev/null"); }
  bool started() const { return started_; }

  // Waits until `text` is on the pane, then presses a key there.
  bool pressAKeyOnceShown(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (capture().find(text) != std::string::npos) {
        return runShell(tmux_ + "send-keys -t run Enter") == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::vector<std::string> finalRows() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(tmp_ / "done") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> rows;
    std::string text = capture();
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string row = text.substr(start, end - start);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
      start = end + 1;
    }
    return rows;
  }

 private:
  std::string capture() {
    runShell(tmux_ + "capture-pane -p -J -S - -t run > " + quoted(tmp_ / "pane.txt"));
    return readFile(tmp_ / "pane.txt");
  }

  TempDir tmp_;
  std::string tmux_;
  bool started_ = false;
};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The 25 rows of the error screen of error 53, every line centred.
std::vector<std::string> errorScreen53() {
  std::vector<std::string> rows(25);
  rows[8 - 1] = blanks(27) + "*** ERROR ***** ERROR ***";
  rows[12 - 1] = blanks(33) + "ErrorNumber 53";
  rows[14 - 1] = blanks(11) + "One or more files are missing.  Please check your setup.!";
  rows[15 - 1] = blanks(7) + "Do your RA Log and FD Log actually exist in the named directory.?";
  rows[16 - 1] = blanks(15) + "Check TALLYRIX.CTL for correct log names and paths.";
  rows[18 - 1] =
      blanks(5) + "Make sure TALLYRIX.EXE and TALLYRIX.CTL reside in the same directory.";
  return rows;
}

// The 25 rows of the closing screen: the title above the two panels; ?
// stands for the one digit of the seconds.
std::vector<std::string> closingScreen() {
  std::vector<std::string> rows(25);
  rows[0] = blanks(26) + "╒" + repeated("═", 26) + "╕";
  rows[1] = blanks(26) + "│     Tallyrix  v1.9cß     │";
  rows[2] = blanks(26) + "│    Millbrook DataWare    │";
  rows[3] = blanks(26) + "│    Copyright (c) 2026    │";
  rows[4] = blanks(26) + "╘" + repeated("═", 26) + "╛";
  const std::string top = blanks(19) + "╒" + repeated("═", 39) + "╕";
  const std::string side = blanks(19) + "│" + blanks(39) + "│";
  const std::string bottom = blanks(19) + "╘" + repeated("═", 39) + "╛";
  rows[8 - 1] = top;
  rows[9 - 1] = side;
  rows[10 - 1] = blanks(19) + "│" + blanks(9) + "Tallyrix took ? seconds" + blanks(7) + "│";
  rows[11 - 1] = side;
  rows[12 - 1] = bottom;
  rows[15 - 1] = top;
  rows[16 - 1] = blanks(19) + "│   Thanks for using Tallyrix v1.9cß    │";
  rows[17 - 1] = bottom;
  return rows;
}

bool rowMatches(const std::string& row, const std::string& expected) {
  if (row.size() != expected.size()) return false;
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (expected[i] != '?' && row[i] != expected[i]) return false;
  }
  return true;
}

// Where `block` stands in `rows`, row for row, or -1.
long findBlock(const std::vector<std::string>& rows, const std::vector<std::string>& block) {
  for (std::size_t at = 0; at + block.size() <= rows.size(); ++at) {
    bool all = true;
    for (std::size_t i = 0; i < block.size() && all; ++i) all = rowMatches(rows[at + i], block[i]);
    if (all) return static_cast<long>(at);
  }
  return -1;
}

std::string shown(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) out += row + "|\n";
  return out;
}

// The final screen stands whole, as it always did, and what went to standard
// error follows it row for row, below its last row, not drawn over and not
// inside it; so does the shell's next line.
TEST(MessagesOnATerminal, StandardErrorComesBelowTheFinalScreen) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* what;
    int columns, rows;
    bool failing;  // no control file: the error screen; else a 0x1A in RA.LOG
  } cases[] = {
      {"a failure in 80x25", 80, 25, true},
      {"a failure in 120x40", 120, 40, true},
      {"a 0x1A warning in 80x25", 80, 25, false},
      {"a 0x1A warning in 120x40", 120, 40, false},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path sample = testing::copySample(tmp);
    const std::string at = fs::canonical(sample).string();
    std::vector<std::string> expected;
    if (c.failing) {
      fs::remove(sample / "TALLYRIX.CTL");
      expected = errorScreen53();
      expected.push_back("tallyrix: error 53 (file missing) opening TALLYRIX.CTL (" + at +
                         "/TALLYRIX.CTL): No such file or directory");
      expected.push_back("tallyrix:   reported in " + at + "/TALLYRIX.ERR and " + at +
                         "/TALLYRIX.LOG");
      expected.push_back("exit=1");
    } else {
      const fs::path log = sample / "RA" / "RA.LOG";
      const std::uintmax_t size = fs::file_size(log);
      writeFile(log, readFile(log) + "\x1a" + "junk\r\n");
      expected = closingScreen();
      expected.push_back("tallyrix: warning: RA.LOG (" + at + "/RA/RA.LOG): 0x1A at byte " +
                         std::to_string(size) + ": the 6 bytes after it are not read");
      expected.push_back("exit=0");
    }
    Pane pane(c.columns, c.rows, sample);
    ASSERT_TRUE(pane.started()) << c.what;
    // A key cuts the error screen's pause short.
    if (c.failing) {
      EXPECT_TRUE(pane.pressAKeyOnceShown("ErrorNumber 53")) << c.what;
    }
    const std::vector<std::string> rows = pane.finalRows();
    EXPECT_NE(findBlock(rows, expected), -1) << c.what << "\n" << shown(rows);
  }
}

}  // namespace
}  // namespace tallyrix
