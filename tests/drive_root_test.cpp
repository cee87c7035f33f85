// A control file that climbs with ".." on a mounted drive: whatever the
// name, the run stays inside the drive's root, as DOS keeps a name on its
// drive, and the directory beside the mount is never touched.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/disk_installation.h"
#include "support/invariants.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;
using testing::DiskInstallation;
using testing::readFile;
using testing::snapshot;
using testing::writeFile;

// Drive C is mounted on BBS, the start directory; its RA and FD are C:\RA
// and C:\FD. Beside BBS stands a directory "outside" with a file "victim"
// that a report named by line 6 and 7 must never replace. The home
// directory ".." is C:\ from the report's directory, and C:\ again when
// entered from itself.
struct MountedBoard {
  DiskInstallation inst;
  fs::path outside = inst.root() / "outside";

  explicit MountedBoard(const std::string& reportDir) {
    fs::create_directories(outside);
    writeFile(outside / "victim", "the sysop's own file\n");
    inst.control = {"Millbrook Board", "2:280/428", "RA",        "RA.LOG", "..",
                    reportDir,         "victim",    "STATS.ANS", "..\\FD", "FD.LOG"};
    inst.writeControlFile();
  }

  int run() {
    const std::string drive = "C=" + inst.bbs().string();
    return inst.runInChild([&drive] {
      ::execl(TALLYRIX_BINARY, TALLYRIX_BINARY, "-q", "--drive", drive.c_str(),
              static_cast<char*>(nullptr));
      return 98;
    });
  }
};

// Line 6 is entered from C:\FD, one level below the drive's root.
const char* const kClimbingNames[] = {
    "..\\..\\outside", "C:..\\..\\outside", "..\\..\\..\\..\\outside",
    "\\..\\outside",   "C:\\..\\outside",   "..\\nope\\..\\..\\outside",
};

TEST(DriveRoot, AReportNamedAboveTheDriveIsWrittenAtItsRoot) {
  for (const char* reportDir : kClimbingNames) {
    SCOPED_TRACE(reportDir);
    MountedBoard board(reportDir);
    fs::create_directories(board.inst.bbs() / "outside");
    const testing::FileTree outsideBefore = snapshot(board.outside);
    board.run();
    EXPECT_EQ(board.inst.status, 0) << board.inst.errors;
    EXPECT_EQ(board.inst.errors, "");
    EXPECT_EQ(snapshot(board.outside), outsideBefore);
    const std::string report = readFile(board.inst.bbs() / "outside" / "victim");
    EXPECT_TRUE(report.starts_with("\x0c\r\n \r\n           Millbrook Board activity as of: "))
        << report.substr(0, 80);
    testing::RunExpectations expected;
    expected.replaced = {"victim", "STATS.ANS"};
    EXPECT_EQ(board.inst.brokenInvariants(expected), "");
    EXPECT_NE(readFile(board.inst.bbs() / "TALLYRIX.LOG").find("Sucessful operation"),
              std::string::npos);
  }
}

TEST(DriveRoot, ADirectoryMissingAtTheDrivesRootFailsWithoutLeavingIt) {
  MountedBoard board("..\\..\\outside");
  const testing::FileTree outsideBefore = snapshot(board.outside);
  board.run();
  EXPECT_EQ(board.inst.status, 1);
  EXPECT_EQ(board.inst.errors, "tallyrix: error 76 (path not found) entering ..\\..\\outside (" +
                                   (board.inst.bbs() / "outside").string() +
                                   "): No such file or directory\n"
                                   "tallyrix:   from TALLYRIX.CTL line 6: ..\\..\\outside\n"
                                   "tallyrix:   reported in " +
                                   (board.inst.fd() / "TALLYRIX.ERR").string() + " and " +
                                   (board.inst.fd() / "TALLYRIX.LOG").string() + "\n");
  EXPECT_EQ(snapshot(board.outside), outsideBefore);
  // The error files stay in the directory current at the failure, C:\FD.
  EXPECT_EQ(testing::errorFilesUnder(board.inst.root()),
            (std::vector<std::string>{(board.inst.fd() / "TALLYRIX.ERR").string(),
                                      (board.inst.fd() / "TALLYRIX.LOG").string()}));
  EXPECT_EQ(board.inst.brokenInvariants({}), "");
}

}  // namespace
}  // namespace tallyrix
