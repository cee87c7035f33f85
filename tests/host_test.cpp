// Runs the built program as a sysop on a Linux host does: with options,
// drive mounts and cron's need to tell failure from success by standard
// error and the exit status alone.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
using testing::occurrences;
using testing::quoted;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

using Result = testing::ProgramRun;

Result run(const fs::path& dir, const std::string& args, const std::string& env = "") {
  return testing::runProgramIn(dir, args, env);
}

// The sample installation in tmp/sample; a run ends in tmp, its home
// directory entered a second time from itself.
TEST(HostOptions, ADryRunChangesNoFileAndPrintsTheReport) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  // The snapshot takes in tmp and not only the sample below it, because a run ends in tmp and a
  // file left there has to show as a change too.
  const testing::FileTree before = testing::snapshot(tmp.path());
  const Result r = run(sample, "--dry-run");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::snapshot(tmp.path()), before);
  EXPECT_EQ(r.err, "");
  // The report as UTF-8 with LF line ends: its form feed, a blank line and
  // the title with the date of the Compact log's last day header.
  EXPECT_TRUE(r.out.starts_with("\x0c\n \n           Millbrook Board activity as of: ")) << r.out;
  // Standard output holds nothing but the report: a single screen line more would raise the count.
  // The report files of a real run have the same 111 lines, with CR LF ends.
  EXPECT_EQ(occurrences(r.out, "\n"), 111u);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  // No screen: the only escape is the one the report's last line carries
  // for the BBS's pager.
  EXPECT_TRUE(r.out.ends_with("\nPress <Enter>  \x01\x0c\x1b[0m\n")) << r.out;
  EXPECT_EQ(occurrences(r.out, "\x1b"), 1u);
}

TEST(HostOptions, NoStampWritesEverythingButTheLogs) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  // Both logs are read before the run because the checker used further down also accepts a log
  // that has gained one stamp. Only comparing the whole bytes shows that --no-stamp added nothing.
  const std::string ra = readFile(sample / "RA" / "RA.LOG");
  const std::string fd = readFile(sample / "FD" / "FD.LOG");
  const testing::FileTree before = testing::snapshot(sample);
  const Result r = run(sample, "--no-stamp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(sample / "RA" / "RA.LOG"), ra);
  EXPECT_EQ(readFile(sample / "FD" / "FD.LOG"), fd);
  testing::RunExpectations expected;
  expected.logs = {(sample / "RA" / "RA.LOG").string(), (sample / "FD" / "FD.LOG").string()};
  EXPECT_EQ(testing::checkRunInvariants(before, testing::snapshot(sample), expected), "");
  EXPECT_EQ(occurrences(readFile(sample / "REPORTS" / "STATS.RPT"), "\r\n"), 111u);
  EXPECT_EQ(occurrences(readFile(sample / "REPORTS" / "STATS.ANS"), "\r\n"), 111u);
  // The words are spelled as the program writes them to its log, so this text and the program's
  // have to change together.
  EXPECT_NE(readFile(sample / "TALLYRIX.LOG").find("Sucessful operation"), std::string::npos);
  EXPECT_NE(r.out.find("Tallyrix took "), std::string::npos);
}

// The run that wants to stamp has to fail at RA.LOG, which proves that mode 0444 really refuses
// the write; the run with --no-stamp has to succeed on the same modes.
TEST(HostOptions, ReadOnlyLogsAreCountedWithNoStamp) {
  // Permission bits refuse root nothing, so root runs the program as nobody.
  std::string asUser;
  if (::geteuid() == 0) {
    // A trial with the command true shows whether setpriv is there and may change the user.
    // Without it the test is skipped, since for root the append would succeed and the first case
    // would fail.
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) {
      GTEST_SKIP() << "running as root without a working setpriv";
    }
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  // errorLine is the whole text expected on standard error, several lines in the first case, and
  // is compared in full. An empty one means that nothing may be written there.
  struct Case {
    const char* args;
    int status;
    const char* errorLine;  // @ for the sample's canonical path
  } cases[] = {
      {"-q", 1,
       "tallyrix: error 75 (access refused) appending to RA.LOG (@/RA/RA.LOG): Permission "
       "denied\n"
       "tallyrix:   from TALLYRIX.CTL line 4: RA.LOG\n"
       "tallyrix:   a stamp line needs write access to the log; --no-stamp counts it without one\n"
       "tallyrix:   reported in @/RA/TALLYRIX.ERR and @/RA/TALLYRIX.LOG\n"},
      {"-q --no-stamp", 0, ""},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path sample = copySample(tmp);
    const fs::path logs[] = {sample / "RA" / "RA.LOG", sample / "FD" / "FD.LOG"};
    // When root makes the copy and nobody runs the program, the files belong to someone else, so
    // everyone gets write access. The iterator does not yield the directory it starts from, so tmp
    // gets its mode separately.
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    }
    ::chmod(tmp.path().c_str(), 0777);
    // This has to follow the loop above, which has just given the two logs 0666 like the other
    // files.
    for (const fs::path& log : logs) ::chmod(log.c_str(), 0444);
    const std::string ra = readFile(logs[0]);
    const std::string fd = readFile(logs[1]);
    const std::string command =
        asUser.empty() ? std::string(TALLYRIX_BINARY) : asUser + " " + TALLYRIX_BINARY;
    // The captured text lies outside the installation. The shell opens it before setpriv starts,
    // with the rights of the test itself, so the unprivileged user needs no access here.
    TempDir capture;
    const int raw = std::system(("cd " + quoted(sample) + " && " + command + " " + c.args +
                                 " </dev/null 2>" + quoted(capture / "err") + " >/dev/null")
                                    .c_str());
    // The exit status counts only if the shell ended by itself; otherwise -1 stands for it, which
    // no case expects.
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    EXPECT_EQ(status, c.status) << c.args;
    std::string line = c.errorLine;
    // The first case names the sample three times, so the loop goes on until no @ is left. It
    // searches from the front each time and relies on the inserted path holding no @.
    for (std::size_t at = line.find('@'); at != std::string::npos; at = line.find('@')) {
      line.replace(at, 1, fs::canonical(sample).string());
    }
    EXPECT_EQ(readFile(capture / "err"), line) << c.args;
    EXPECT_EQ(readFile(logs[0]), ra) << c.args;
    EXPECT_EQ(readFile(logs[1]), fd) << c.args;
    if (c.status == 0) {
      EXPECT_EQ(occurrences(readFile(sample / "REPORTS" / "STATS.RPT"), "\r\n"), 111u);
    }
  }
}

TEST(HostOptions, QuietShowsNoScreenAndRunsAsUsual) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  const Result r = run(sample, "-q");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(readFile(sample / "RA" / "RA.LOG").find("processed this log"), std::string::npos);
  EXPECT_EQ(occurrences(readFile(sample / "REPORTS" / "STATS.RPT"), "\r\n"), 111u);
}

TEST(HostOptions, DirectoryIsWhereTheRunStarts) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  // The run starts in the directory above the sample, and -C takes the name relative to it. A
  // report in the sample's REPORTS shows that the directory was changed before TALLYRIX.CTL was
  // looked for.
  const Result r = run(tmp.path(), "-q -C sample");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(occurrences(readFile(sample / "REPORTS" / "STATS.RPT"), "\r\n"), 111u);

  const testing::FileTree before = testing::snapshot(tmp.path());
  const Result missing = run(tmp.path(), "--directory=nope");
  // Status 2 marks a start refused because of its options, before anything was written; a run that
  // begins and then fails ends with 1.
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "tallyrix: cannot enter nope: No such file or directory\n"
            "Try 'tallyrix --help' for more information.\n");
  EXPECT_EQ(testing::snapshot(tmp.path()), before);
}

TEST(HostOptions, BadOptionsTouchNothingAndSayWhy) {
  // Only the first line of the message is checked, so further hints may follow it. In the third
  // case the bad mount comes from the environment, and the message names the variable in place of
  // the option.
  struct Case {
    const char* args;
    const char* env;
    const char* firstLine;
  } cases[] = {
      {"--frobnicate", "", "tallyrix: unknown option '--frobnicate'\n"},
      {"--drive C:/srv", "",
       "tallyrix: --drive: \"C:/srv\" is not a drive letter, \"=\" and an absolute directory\n"},
      {"", "TALLYRIX_DRIVES=C=relative",
       "tallyrix: TALLYRIX_DRIVES: \"C=relative\" is not a drive letter, \"=\" and an absolute "
       "directory\n"},
      {"extra", "", "tallyrix: unexpected argument 'extra'\n"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path sample = copySample(tmp);
    const testing::FileTree before = testing::snapshot(tmp.path());
    const Result r = run(sample, c.args, c.env);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_TRUE(r.err.starts_with(c.firstLine)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::snapshot(tmp.path()), before) << c.args;
  }
}

// A board copied from a DOS machine to /srv/bbs/c, names in lower case,
// with its control file unchanged: absolute names on drive C.
struct DosBoard {
  DosBoard() {
    const fs::path examples = fs::path(TALLYRIX_SOURCE_DIR) / "examples";
    fs::create_directories(c / "tallyrix");
    fs::create_directories(c / "reports");
    fs::create_directories(d / "fd");
    fs::create_directories(c / "ra");
    fs::copy_file(examples / "RA" / "RA.LOG", c / "ra" / "ra.log");
    fs::copy_file(examples / "FD" / "FD.LOG", d / "fd" / "fd.log");
    writeFile(
        c / "tallyrix" / "TALLYRIX.CTL",
        "Millbrook Board\r\n2:280/428\r\nC:\\RA\\\r\nRA.LOG\r\nC:\\TALLYRIX\\\r\nC:\\REPORTS\\\r\n"
        "STATS.RPT\r\nSTATS.ANS\r\nD:\\FD\\\r\nD:FD.LOG\r\n");
  }
  // tmp has to stay ahead of c and d, whose initialisers use it: members are set up in the order
  // of declaration, and all three are ready when the constructor's body runs.
  TempDir tmp;
  fs::path c = tmp / "c";
  fs::path d = tmp / "d";
};

TEST(HostDrives, AnUnchangedDosControlFileRunsOnMountedDrives) {
  struct Case {
    std::string args, env;
  };
  DosBoard board;
  // The same two mounts are given once as an option each and once in a single variable, with a
  // semicolon between them. The quotes keep a shell from ending the assignment at that semicolon.
  const Case cases[] = {
      {"--drive C=" + board.c.string() + " --drive D=" + board.d.string(), ""},
      {"", "TALLYRIX_DRIVES='C=" + board.c.string() + ";D=" + board.d.string() + "'"},
  };
  for (const Case& c : cases) {
    const std::string ra = readFile(board.c / "ra" / "ra.log");
    const Result r = run(board.c / "tallyrix", "-q " + c.args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The files found ignoring case; the report made with the name as written.
    EXPECT_EQ(occurrences(readFile(board.c / "reports" / "STATS.RPT"), "\r\n"), 111u);
    EXPECT_TRUE(readFile(board.c / "ra" / "ra.log").starts_with(ra));
    // Both cases run on one board, so on the second pass the log already holds a stamp. The search
    // begins at ra.size(), where the old text ended, and finds only what this run added.
    EXPECT_NE(readFile(board.c / "ra" / "ra.log").find("processed this log", ra.size()),
              std::string::npos);
    EXPECT_NE(readFile(board.d / "fd" / "fd.log").find("Tallyrix"), std::string::npos);
    EXPECT_NE(readFile(board.c / "tallyrix" / "TALLYRIX.LOG").find("Sucessful operation"),
              std::string::npos);
  }
}

TEST(HostDrives, WithoutAMountTheLetterIsDroppedAndTheErrorNamesThePath) {
  DosBoard board;
  writeFile(
      board.c / "tallyrix" / "TALLYRIX.CTL",
      "Millbrook Board\r\n2:280/428\r\nC:\\TALLYRIX-NO-SUCH-DIR\\\r\nRA.LOG\r\nC:\\TALLYRIX\\\r\n"
      "C:\\REPORTS\\\r\nSTATS.RPT\r\nSTATS.ANS\r\n;\r\n;\r\n");
  const Result r = run(board.c / "tallyrix", "-q");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tallyrix: error 76 (path not found) entering C:\\TALLYRIX-NO-SUCH-DIR "
            "(/TALLYRIX-NO-SUCH-DIR): No such file or directory\n"
            "tallyrix:   from TALLYRIX.CTL line 3: C:\\TALLYRIX-NO-SUCH-DIR\n"
            "tallyrix:   drive C: is not mounted (use --drive C=DIR)\n"
            "tallyrix:   reported in " +
                (fs::canonical(board.c) / "tallyrix" / "TALLYRIX.ERR").string() + " and " +
                (fs::canonical(board.c) / "tallyrix" / "TALLYRIX.LOG").string() + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_NE(readFile(board.c / "tallyrix" / "TALLYRIX.ERR").find("ERROR REPORT"),
            std::string::npos);
}

// One installation per error class, each failing in its own way, and the
// line standard error gets for it.
TEST(HostMessages, EveryFatalErrorClassGetsALineOnStandardError) {
  struct Case {
    const char* what;
    void (*breakIt)(const fs::path& sample);
    // The lines, with @ standing for the sample's canonical path and ^ for
    // the directory that holds it.
    std::string line;
  } cases[] = {
      {"missing control file", [](const fs::path& s) { fs::remove(s / "TALLYRIX.CTL"); },
       "tallyrix: error 53 (file missing) opening TALLYRIX.CTL (@/TALLYRIX.CTL): No such file or "
       "directory\n"
       "tallyrix:   reported in @/TALLYRIX.ERR and @/TALLYRIX.LOG\n"},
      {"missing log", [](const fs::path& s) { fs::remove(s / "RA" / "RA.LOG"); },
       "tallyrix: error 53 (file missing) opening RA.LOG (@/RA/RA.LOG): No such file or "
       "directory\n"
       "tallyrix:   from TALLYRIX.CTL line 4: RA.LOG\n"
       "tallyrix:   reported in @/RA/TALLYRIX.ERR and @/RA/TALLYRIX.LOG\n"},
      {"ANSI copy named like the report",
       [](const fs::path& s) {
         writeFile(s / "TALLYRIX.CTL",
                   "Millbrook "
                   "Board\r\n2:280/428\r\nRA\\\r\nRA.LOG\r\n..\\\r\n..\\REPORTS\\\r\nSTATS.RPT\r\n"
                   "STATS.RPT\r\n..\\FD\\\r\nFD.LOG\r\n");
       },
       "tallyrix: error 55 (file already open) writing STATS.RPT (@/REPORTS/STATS.RPT): already "
       "open in this run\n"
       "tallyrix:   from TALLYRIX.CTL line 7 or 8: STATS.RPT\n"
       "tallyrix:   the report and its ANSI copy need names of their own\n"
       "tallyrix:   reported in @/TALLYRIX.ERR and @/TALLYRIX.LOG\n"},
      {"control character in a name",
       [](const fs::path& s) {
         writeFile(s / "TALLYRIX.CTL",
                   "Millbrook "
                   "Board\r\n2:280/428\r\nRA\\\r\nRA\tLOG\r\n..\\\r\n..\\REPORTS\\\r\nSTATS.RPT\r\n"
                   "STATS.ANS\r\n..\\FD\\\r\nFD.LOG\r\n");
       },
       "tallyrix: error 64 (bad file name) opening RA\tLOG: a control character in the name\n"
       "tallyrix:   from TALLYRIX.CTL line 4: RA\tLOG\n"
       "tallyrix:   reported in @/TALLYRIX.ERR and @/TALLYRIX.LOG\n"},
      {"missing directory", [](const fs::path& s) { fs::remove_all(s / "FD"); },
       "tallyrix: error 76 (path not found) entering ..\\FD (@/FD): No such file or directory\n"
       "tallyrix:   from TALLYRIX.CTL line 9: ..\\FD\n"
       "tallyrix:   reported in @/RA/TALLYRIX.ERR and @/RA/TALLYRIX.LOG\n"},
      {"nine-line control file",
       [](const fs::path& s) {
         writeFile(s / "TALLYRIX.CTL",
                   "Millbrook "
                   "Board\r\n2:280/428\r\nRA\\\r\nRA.LOG\r\n..\\\r\n..\\REPORTS\\\r\nSTATS.RPT\r\n"
                   "STATS.ANS\r\n..\\FD\\\r\n");
       },
       "tallyrix: error 62 (other error) reading TALLYRIX.CTL (@/TALLYRIX.CTL): no more lines\n"
       "tallyrix:   TALLYRIX.CTL has 9 of its 10 lines; line 10, the FrontDoor log's file name, "
       "is missing\n"
       "tallyrix:   reported in ^/TALLYRIX.ERR and ^/TALLYRIX.LOG\n"},
      {"log of no known style",
       [](const fs::path& s) { writeFile(s / "RA" / "RA.LOG", "hello\r\nworld\r\n"); },
       "tallyrix: warning: RA.LOG: no line looks like a RemoteAccess activity log\n"
       "tallyrix: error 62 (other error) reading RA.LOG (@/RA/RA.LOG): no more lines\n"
       "tallyrix:   from TALLYRIX.CTL line 4: RA.LOG\n"
       "tallyrix:   reported in @/TALLYRIX.ERR and @/TALLYRIX.LOG\n"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path sample = copySample(tmp);
    c.breakIt(sample);
    const Result r = run(sample, "--quiet");
    EXPECT_EQ(r.status, 1) << c.what;
    std::string line = c.line;
    for (std::size_t at = line.find('@'); at != std::string::npos; at = line.find('@')) {
      line.replace(at, 1, fs::canonical(sample).string());
    }
    for (std::size_t at = line.find('^'); at != std::string::npos; at = line.find('^')) {
      line.replace(at, 1, fs::canonical(sample).parent_path().string());
    }
    EXPECT_EQ(r.err, line) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

TEST(HostMessages, A1AByteThatCutsALogShortIsWarnedOf) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  const std::string ra = readFile(sample / "RA" / "RA.LOG");
  // 0x1A is the DOS mark for the end of a text file. It sits at offset ra.size(), counted from 0,
  // and the line after it has 24 characters and CR LF, which makes the 26 bytes of the warning.
  writeFile(sample / "RA" / "RA.LOG", ra + "\x1a" + "+ 23:59:00  Lost carrier\r\n");
  const Result r = run(sample, "-q --no-stamp");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tallyrix: warning: RA.LOG (" +
                       (fs::canonical(sample) / "RA" / "RA.LOG").string() + "): 0x1A at byte " +
                       std::to_string(ra.size()) + ": the 26 bytes after it are not read\n");
}

}  // namespace
}  // namespace tallyrix
