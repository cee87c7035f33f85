// The short options, the drive lists a sysop writes by hand and a control
// file saved by an editor that marks its UTF-8, through the built program.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/version.h"
#include "support/invariants.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::copySample;
using testing::quoted;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Makes a whole value one shell word: the drive lists hold semicolons and blanks, at which a shell
// would otherwise cut them.
std::string q(const std::string& text) { return quoted(fs::path(text)); }

using Result = testing::ProgramRun;

// The arguments are one string of shell text, not a list, so a caller may join several options and
// has to quote what needs it.
Result run(const fs::path& dir, const std::string& args, const std::string& env = "") {
  return testing::runProgramIn(dir, args, env);
}

TEST(HostShortOptions, HAndVAreHelpAndVersion) {
  TempDir tmp;
  const std::string version = "tallyrix " + std::string(kVersionNumber) + "\n";
  struct Case {
    const char* args;
    // Holds its own copy, because the -h case takes its text from a temporary result that a
    // pointer would outlive.
    std::string out;
  } cases[] = {
      {"-V", version},
      {"--version", version},
      {"-h", run(tmp.path(), "--help").out},
  };
  for (const Case& c : cases) {
    const Result r = run(tmp.path(), c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
  }
  // The -h case is compared with what --help prints, so two empty outputs would agree; this pins
  // down how the text starts. The index follows the order of the table.
  EXPECT_TRUE(cases[2].out.starts_with("Usage: tallyrix [OPTION]...\n")) << cases[2].out;
}

// A board copied from a DOS machine, its names in lower case, on drives C
// and D.
struct TwoDrives {
  TwoDrives() {
    const fs::path examples = fs::path(TALLYRIX_SOURCE_DIR) / "examples";
    fs::create_directories(c / "tallyrix");
    fs::create_directories(c / "reports");
    fs::create_directories(c / "ra");
    fs::create_directories(d / "fd");
    fs::copy_file(examples / "RA" / "RA.LOG", c / "ra" / "ra.log");
    fs::copy_file(examples / "FD" / "FD.LOG", d / "fd" / "fd.log");
    writeFile(
        c / "tallyrix" / "TALLYRIX.CTL",
        "Millbrook Board\r\n2:280/428\r\nC:\\RA\\\r\nRA.LOG\r\nC:\\TALLYRIX\\\r\nC:\\REPORTS\\\r\n"
        "STATS.RPT\r\nSTATS.ANS\r\nD:\\FD\\\r\nD:FD.LOG\r\n");
  }
  // Has to stay declared before c and d: members are initialised in order of declaration, and both
  // paths are built from this one.
  TempDir tmp;
  fs::path c = tmp / "c";
  fs::path d = tmp / "d";
};

TEST(HostDriveLists, BlanksAroundTheSemicolonsAreDropped) {
  TwoDrives board;
  // The list also ends in a semicolon, so the empty entry after it has to be accepted.
  const Result r =
      run(board.c / "tallyrix", "-q",
          "TALLYRIX_DRIVES=" + q(" C=" + board.c.string() + " ;  D=" + board.d.string() + " ;"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One check for each mount: the log is written to under d, the report is made under c.
  EXPECT_NE(readFile(board.d / "fd" / "fd.log").find("Tallyrix"), std::string::npos);
  EXPECT_TRUE(fs::exists(board.c / "reports" / "STATS.RPT"));
}

TEST(HostDriveLists, AColonListOrAMissingMountIsRefusedAtStart) {
  TwoDrives board;
  const std::string c = board.c.string();
  const std::string d = board.d.string();
  const std::string file = (board.c / "tallyrix" / "TALLYRIX.CTL").string();
  struct Case {
    std::string args, env, firstLine;
  } cases[] = {
      {"", "TALLYRIX_DRIVES=" + q("C=" + c + ":D=" + d),
       "tallyrix: TALLYRIX_DRIVES: \"C=" + c + ":D=" + d +
           "\" looks like drives separated by \":\"; separate them by \";\", as in \"C=" + c +
           ";D=" + d + "\"\n"},
      {"--drive " + q("C=" + c + ":d=" + d), "",
       "tallyrix: --drive: \"C=" + c + ":d=" + d +
           "\" looks like drives separated by \":\"; separate them by \";\", as in \"C=" + c +
           ";d=" + d + "\"\n"},
      {"--drive C=" + c + " --drive D=" + d + "/missing", "",
       "tallyrix: drive D: cannot be mounted on " + d + "/missing: No such file or directory\n"},
      {"", "TALLYRIX_DRIVES=" + q("C=" + c + ";D=" + file),
       "tallyrix: drive D: cannot be mounted on " + file + ": Not a directory\n"},
  };
  for (const Case& k : cases) {
    // Taken anew for each case, so that the comparison after the run shows that this refusal came
    // before any file was made or changed.
    const testing::FileTree before = testing::snapshot(board.tmp.path());
    const Result r = run(board.c / "tallyrix", "-q " + k.args, k.env);
    EXPECT_EQ(r.status, 2) << k.args << k.env;
    EXPECT_EQ(r.err, k.firstLine + "Try 'tallyrix --help' for more information.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::snapshot(board.tmp.path()), before) << k.args << k.env;
  }
  // A later mount of the letter replaces the missing one before it is looked at.
  const Result r = run(board.c / "tallyrix", "-q --drive D=" + d,
                       "TALLYRIX_DRIVES=" + q("C=" + c + ";D=" + d + "/missing"));
  // C is named only in the variable and D has a good directory only in the option, so the two
  // sources have to be merged letter by letter for both drives to be mounted.
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(HostControlFile, AByteOrderMarkStaysInTheTitleAndIsWarnedOfOnce) {
  TempDir tmp;
  const fs::path sample = copySample(tmp);
  const std::string control = readFile(sample / "TALLYRIX.CTL");
  writeFile(sample / "TALLYRIX.CTL", "\xef\xbb\xbf" + control);
  const Result r = run(sample, "-q");
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole error output is compared, so a second warning would fail here.
  EXPECT_EQ(r.err,
            "tallyrix: warning: TALLYRIX.CTL begins with a UTF-8 byte-order mark (EF BB BF), "
            "which stays part of line 1: the report's title shows it; save the file without "
            "one\n");
  const std::string report = readFile(sample / "REPORTS" / "STATS.RPT");
  // The escape ends at the M only because M is no hexadecimal digit; a title starting with A to F
  // would need the literal split after the mark.
  EXPECT_NE(report.find("\xef\xbb\xbfMillbrook Board activity as of: "), std::string::npos)
      << report.substr(0, 200);
}

}  // namespace
}  // namespace tallyrix
