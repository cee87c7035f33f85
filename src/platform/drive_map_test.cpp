/*
 * Checks how DOS names become host paths, first on DriveMap alone and then through PosixFiles on
 * real directories. In the first group roots such as /srv/bbs/c are only strings and need not
 * exist; most of those tests run a table of names or mount lists against the expected result.
 * Entering a directory takes two calls there: planChangeDir works out the target, and changedDir
 * then moves the drive, so later names resolve from the new place. The MountedFilesTest fixture
 * changes the working directory of the whole process and must put it back, so its tests cannot run
 * side by side in one process.
 */
#include "platform/drive_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/posix_files.h"
#include "platform/run_error.h"

namespace tallyrix {
namespace {

namespace fs = std::filesystem;

// Sets the current drive directly instead of through chooseCurrentDrive, so C and D both stand at
// their roots and no start directory is needed. Passing 0 leaves no drive current. The list is
// checked with EXPECT because gtest's ASSERT macros return without a value and so cannot be used
// in a function that returns one.
DriveMap boardMounts(char current) {
  DriveMap drives;
  EXPECT_EQ(drives.mountList("C=/srv/bbs/c;D=/mnt/d"), std::nullopt);
  drives.setCurrentDrive(current);
  return drives;
}

// The host side may be a plain pointer because hostPath returns a std::string, so EXPECT_EQ
// compares the text and not the addresses.
struct NameCase {
  const char* dos;
  const char* host;
};

// A bare letter has nothing left once it is dropped, and the result must then be "." and not an
// empty path. Without a mount ".." is passed through for the host to resolve, and a "\" at the end
// stays as "/".
TEST(DriveMap, WithoutMountsTheLetterIsDropped) {
  const NameCase cases[] = {
      {"C:\\RA", "/RA"},
      {"C:RA", "RA"},
      {"C:", "."},
      {"\\RA\\LOGS", "/RA/LOGS"},
      {"RA", "RA"},
      {"d:\\fd\\", "/fd/"},
      {"..\\REPORTS", "../REPORTS"},
  };
  const DriveMap drives;
  for (const NameCase& c : cases) EXPECT_EQ(drives.hostPath(c.dos), c.host) << c.dos;
}

// With C at its root, a rooted name and a relative one give the same path, and a ".." has nothing
// to remove. In "C:\RA\.\..\FD" the "." is skipped and the ".." takes RA away again, which leaves
// FD.
TEST(DriveMap, NamesOnTheCurrentMountedDrive) {
  const NameCase cases[] = {
      {"C:\\RA", "/srv/bbs/c/RA"},
      // Case stays as written; the file layer folds it when looking the path up.
      {"c:\\ra\\Ra.Log", "/srv/bbs/c/ra/Ra.Log"},
      {"\\RA", "/srv/bbs/c/RA"},
      // At the root, where no directory on C has been entered.
      {"C:RA", "/srv/bbs/c/RA"},
      {"C:", "/srv/bbs/c"},
      {"RA\\LOGS", "/srv/bbs/c/RA/LOGS"},
      {"..\\x", "/srv/bbs/c/x"},
      {"C:..", "/srv/bbs/c"},
      {"C:\\", "/srv/bbs/c"},
      // DOS keeps a rooted name on its drive.
      {"C:\\..\\..\\etc", "/srv/bbs/c/etc"},
      {"C:\\RA\\.\\..\\FD", "/srv/bbs/c/FD"},
      // Another mounted drive, still at its root.
      {"D:\\FD", "/mnt/d/FD"},
      {"D:FD", "/mnt/d/FD"},
      {"D:", "/mnt/d"},
      {"D:..", "/mnt/d"},
      // A letter without a mount keeps the old rule.
      {"E:\\X", "/X"},
      {"E:X", "X"},
  };
  const DriveMap drives = boardMounts('C');
  for (const NameCase& c : cases) EXPECT_EQ(drives.hostPath(c.dos), c.host) << c.dos;
}

// ".." is taken from the DOS name, never left to the host: from the
// working directory the host would climb out of the mount.
TEST(DriveMap, NoNameOnAMountedDriveLeavesItsRoot) {
  // These names start from TALLYRIX on C, so one ".." is real and any further one is dropped:
  // "..\..\outside" first loses TALLYRIX, then finds nothing to remove, and ends at outside under
  // the root. A leading "/" roots a name just as "\" does.
  const NameCase cases[] = {
      {"..\\..\\outside", "/srv/bbs/c/outside"},
      {"..\\..\\outside\\victim", "/srv/bbs/c/outside/victim"},
      {"..\\victim", "/srv/bbs/c/victim"},
      {"..", "/srv/bbs/c"},
      {"a\\..\\..\\b", "/srv/bbs/c/b"},
      {"a\\..\\b", "/srv/bbs/c/TALLYRIX/b"},
      {".\\RA.LOG", "/srv/bbs/c/TALLYRIX/RA.LOG"},
      {"RA.LOG", "/srv/bbs/c/TALLYRIX/RA.LOG"},
      {"C:..\\..", "/srv/bbs/c"},
      {"c:..\\..\\..\\etc\\passwd", "/srv/bbs/c/etc/passwd"},
      {"C:", "/srv/bbs/c/TALLYRIX"},
      {"C:STATS.RPT", "/srv/bbs/c/TALLYRIX/STATS.RPT"},
      {"\\..\\..\\x", "/srv/bbs/c/x"},
      {"C:\\..", "/srv/bbs/c"},
      {"/../x", "/srv/bbs/c/x"},
      {"D:..\\..\\x", "/mnt/d/x"},
      {"D:\\..\\x", "/mnt/d/x"},
      {"D:..", "/mnt/d"},
      // A letter without a mount is on no drive of the map.
      {"E:..\\x", "../x"},
  };
  DriveMap drives;
  ASSERT_EQ(drives.mountList("C=/srv/bbs/c;D=/mnt/d"), std::nullopt);
  // The paths are already canonical, so they are handed back unchanged; realpath would fail where
  // these directories do not exist, and then no drive would become current. The root is 10
  // characters long, so the rest, "/TALLYRIX", becomes C's current directory.
  drives.chooseCurrentDrive("/srv/bbs/c/TALLYRIX", [](const std::string& p) { return p; });
  // Fatal on failure, since the relative names in the table mean something else when C is not
  // current.
  ASSERT_EQ(drives.currentDrive(), 'C');
  for (const NameCase& c : cases) EXPECT_EQ(drives.hostPath(c.dos), c.host) << c.dos;
}

TEST(DriveMap, TheCurrentDriveKeepsTheDirectoryEnteredOnIt) {
  DriveMap drives = boardMounts('C');
  // C is still at its root here, so both ".." are dropped and the plan is the directory outside
  // just below it.
  const DriveMap::DirChange out = drives.planChangeDir("..\\..\\outside");
  EXPECT_EQ(out.hostPath, "/srv/bbs/c/outside");
  EXPECT_TRUE(out.movesWorkingDirectory);
  // Until this call the plan has no effect on how names resolve.
  drives.changedDir(out);
  EXPECT_EQ(drives.hostPath("victim"), "/srv/bbs/c/outside/victim");
  // Now one ".." is used up in leaving outside, and the second is dropped at the root.
  EXPECT_EQ(drives.hostPath("..\\..\\x"), "/srv/bbs/c/x");
  // A letter without "\" is relative to that drive's own directory, so SUB is looked for in
  // outside and not at the root.
  drives.changedDir(drives.planChangeDir("C:SUB"));
  EXPECT_EQ(drives.hostPath("C:"), "/srv/bbs/c/outside/SUB");
  // Entered again from itself, as the home directory is.
  drives.changedDir(drives.planChangeDir("..\\..\\HOME"));
  // The second time starts from HOME itself: ".." leads to the root and HOME is entered again. Had
  // the plan been appended to the old directory without resolving it, the result would be HOME
  // inside HOME.
  drives.changedDir(drives.planChangeDir("..\\..\\HOME"));
  EXPECT_EQ(drives.hostPath("TALLYRIX.LOG"), "/srv/bbs/c/HOME/TALLYRIX.LOG");
  // A change that was planned and failed changes nothing.
  drives.planChangeDir("NOPE");
  // planChangeDir is const, so a caller whose host call fails simply leaves out changedDir and the
  // drive stays where it was.
  EXPECT_EQ(drives.hostPath("."), "/srv/bbs/c/HOME");
}

// Having no current drive affects only names without a letter, which follow the rule for an
// installation without mounts. C: still leads to its mount, from the root, since nothing on C was
// entered.
TEST(DriveMap, NamesWhenNoMountedDriveHoldsTheStartDirectory) {
  const NameCase cases[] = {
      {"\\RA", "/RA"},           {"RA", "RA"},         {"C:\\RA", "/srv/bbs/c/RA"},
      {"C:RA", "/srv/bbs/c/RA"}, {"C:", "/srv/bbs/c"},
  };
  const DriveMap drives = boardMounts(0);
  for (const NameCase& c : cases) EXPECT_EQ(drives.hostPath(c.dos), c.host) << c.dos;
}

TEST(DriveMap, EachDriveKeepsItsOwnCurrentDirectory) {
  DriveMap drives = boardMounts('C');
  const DriveMap::DirChange toFd = drives.planChangeDir("D:\\FD");
  EXPECT_EQ(toFd.hostPath, "/mnt/d/FD");
  // The caller must not change the process's directory for this plan: names without a letter would
  // then be looked up on D while C is still the current drive.
  EXPECT_FALSE(toFd.movesWorkingDirectory);
  drives.changedDir(toFd);
  EXPECT_EQ(drives.currentDrive(), 'C');
  EXPECT_EQ(drives.hostPath("D:FD.LOG"), "/mnt/d/FD/FD.LOG");
  EXPECT_EQ(drives.hostPath("D:"), "/mnt/d/FD");
  // D's directory is FD, so ".." leads to D's root and OUT is found there, the same place as the
  // rooted name on the next line gives.
  EXPECT_EQ(drives.hostPath("D:..\\OUT"), "/mnt/d/OUT");
  EXPECT_EQ(drives.hostPath("D:\\OUT"), "/mnt/d/OUT");
  // Relative to FD, which D remembers although it never became the current drive.
  drives.changedDir(drives.planChangeDir("D:IN"));
  EXPECT_EQ(drives.hostPath("D:"), "/mnt/d/FD/IN");
  // Names without a drive stay on the current drive.
  EXPECT_EQ(drives.hostPath("FD.LOG"), "/srv/bbs/c/FD.LOG");

  // Entering directories on D left C current, so a change on C still has to move the working
  // directory.
  const DriveMap::DirChange toRa = drives.planChangeDir("C:\\RA");
  EXPECT_EQ(toRa.hostPath, "/srv/bbs/c/RA");
  EXPECT_TRUE(toRa.movesWorkingDirectory);
}

// With no drive current there is no other drive whose directory the process must keep, so the plan
// asks for the working directory to move and changedDir then makes D current. From there on a
// rooted name without a letter is on D.
TEST(DriveMap, EnteringAMountedDriveWithNoneCurrentMakesItCurrent) {
  DriveMap drives = boardMounts(0);
  const DriveMap::DirChange change = drives.planChangeDir("D:\\FD");
  EXPECT_TRUE(change.movesWorkingDirectory);
  drives.changedDir(change);
  EXPECT_EQ(drives.currentDrive(), 'D');
  EXPECT_EQ(drives.hostPath("\\X"), "/mnt/d/X");
  // Entering a directory through a letter without a mount changes no drive.
  drives.changedDir(drives.planChangeDir("E:\\X"));
  // E has no mount, so the recorded change carries no drive, and D must stay current and not be
  // reset to none.
  EXPECT_EQ(drives.currentDrive(), 'D');
}

// A later entry for the same letter wins, and one bad entry leaves the map empty even when a good
// one came before it, as in "C=/ok;bad". A ":" is legal inside a directory name, so only ":"
// followed by a single letter and "=" is refused; ":1=" and ":DD=" are taken as part of the path.
TEST(DriveMap, ListsOfMounts) {
  struct Case {
    const char* list;
    bool ok;
    const char* mounts;  // letter=root, space-separated
  } cases[] = {
      {"C=/srv/bbs/c;D=/mnt/d", true, "C=/srv/bbs/c D=/mnt/d"},
      {";c=/x;;", true, "C=/x"},
      {"C=/a;C=/b", true, "C=/b"},
      {"", true, ""},
      {"C:/x", false, ""},
      {"C=relative", false, ""},
      {"1=/x", false, ""},
      {"C=", false, ""},
      {"C=/ok;bad", false, ""},
      {"C=/a; D=/b", true, "C=/a D=/b"},
      {" C=/a ;\tD=/b\t; ", true, "C=/a D=/b"},
      {" ; ", true, ""},
      {"C=/srv/my board", true, "C=/srv/my board"},
      {"C=/a:D=/b", false, ""},
      {"C=/a;D=/b:e=/c", false, ""},
      {"C=/a:/b", true, "C=/a:/b"},
      {"C=/a:1=/b", true, "C=/a:1=/b"},
      {"C=/a:DD=/b", true, "C=/a:DD=/b"},
  };
  for (const Case& c : cases) {
    DriveMap drives;
    const auto error = drives.mountList(c.list);
    EXPECT_EQ(!error.has_value(), c.ok) << c.list << ": " << error.value_or("");
    // mounts() returns a std::map, so the letters come in ascending order and the text can be
    // compared whole, whatever order the list had.
    std::string mounts;
    for (const auto& [letter, root] : drives.mounts()) {
      if (!mounts.empty()) mounts += ' ';
      mounts += std::string(1, letter) + "=" + root;
    }
    EXPECT_EQ(mounts, c.mounts) << c.list;
  }
}

// The message quotes the offending entry alone, with the blanks around it gone but its letters in
// the case they were written. Its suggestion replaces only the ":" signs that come before a drive
// letter.
TEST(DriveMap, WhatIsWrongWithAList) {
  struct Case {
    const char* list;
    const char* error;
  } cases[] = {
      {"C=/a:D=/b",
       "\"C=/a:D=/b\" looks like drives separated by \":\"; separate them by \";\", as in "
       "\"C=/a;D=/b\""},
      {"C=/a; D=/b:e=/c:F=/d ",
       "\"D=/b:e=/c:F=/d\" looks like drives separated by \":\"; separate them by \";\", as in "
       "\"D=/b;e=/c;F=/d\""},
      {" C:/x ", "\"C:/x\" is not a drive letter, \"=\" and an absolute directory"},
  };
  for (const Case& c : cases) {
    DriveMap drives;
    // The fallback text makes a list that was wrongly accepted show up as a readable mismatch.
    EXPECT_EQ(drives.mountList(c.list).value_or("(accepted)"), c.error) << c.list;
  }
}

// Mounts are looked at in letter order, not list order: "D=/missing;C=/closed/c" has two bad roots
// and C is the one reported. The letter is shown in upper case even when it was mounted as "c".
TEST(DriveMap, AMountOnAMissingDirectoryOrAFileIsNamed) {
  struct Case {
    const char* list;
    const char* error;  // nullptr when every mount is a directory
  } cases[] = {
      {"C=/srv/c;D=/srv/d", nullptr},
      {"C=/srv/c;D=/missing", "drive D: cannot be mounted on /missing: No such file or directory"},
      {"c=/etc/passwd", "drive C: cannot be mounted on /etc/passwd: Not a directory"},
      {"D=/missing;C=/closed/c", "drive C: cannot be mounted on /closed/c: Permission denied"},
  };
  // The lambda answers for the file system, so no directory has to be missing or closed on the
  // machine that runs the test. Its return type is deduced, which works because the errno macros
  // are ints like the 0 at the end.
  const auto problem = [](const std::string& root) {
    if (root == "/missing") return ENOENT;
    if (root == "/etc/passwd") return ENOTDIR;
    if (root.starts_with("/closed/")) return EACCES;
    return 0;
  };
  for (const Case& c : cases) {
    DriveMap drives;
    ASSERT_EQ(drives.mountList(c.list), std::nullopt) << c.list;
    const auto error = drives.badMount(problem);
    // Both sides fall back to "(none)" because a std::string must not be compared with a null
    // pointer.
    EXPECT_EQ(error.value_or("(none)"), c.error ? c.error : "(none)") << c.list;
  }
}

// Both roots hold "/srv/bbs/d/FD/IN", and D wins with 10 characters against 8. A shared beginning
// is not enough: in "/srv/bbsx" the character after the root is "x" and not "/", so C does not
// hold it, and "/srv/bbs/dx/FD" falls to C and not D for the same reason.
TEST(DriveMap, TheCurrentDriveIsTheDeepestMountHoldingTheStartDirectory) {
  struct Case {
    const char* start;
    char drive;
    const char* up;  // where ".." is then
  } cases[] = {
      {"/srv/bbs/TALLYRIX", 'C', "/srv/bbs/"},
      {"/srv/bbs", 'C', "/srv/bbs/"},
      {"/srv/bbsx", 0, ".."},
      {"/srv/bbs/d/FD/IN", 'D', "/srv/bbs/d/FD"},
      {"/srv/bbs/dx/FD", 'C', "/srv/bbs/dx"},
      {"/home", 0, ".."},
  };
  for (const Case& c : cases) {
    DriveMap drives;
    // The "/" at the end is removed for the comparison only. The mount keeps its root as written,
    // which is why ".." at that root gives "/srv/bbs/".
    drives.mount('C', "/srv/bbs/");
    drives.mount('D', "/srv/bbs/d");
    drives.chooseCurrentDrive(c.start, [](const std::string& p) { return p; });
    EXPECT_EQ(drives.currentDrive(), c.drive) << c.start;
    EXPECT_EQ(drives.hostPath(".."), c.up) << c.start;
  }
  DriveMap whole;
  // This root shrinks to an empty string of length 0, which is not greater than the starting
  // bestSize, so it is chosen only because no drive had been found yet. The whole start path then
  // becomes C's directory, and of three ".." two are used and one is dropped.
  whole.mount('C', "/");
  whole.chooseCurrentDrive("/home/bbs", [](const std::string& p) { return p; });
  EXPECT_EQ(whole.currentDrive(), 'C');
  EXPECT_EQ(whole.hostPath("RA"), "/home/bbs/RA");
  EXPECT_EQ(whole.hostPath("..\\..\\..\\etc"), "/etc");
}

// The real file layer over mounted drives, in a scratch directory that
// holds a board copied from a DOS machine with its names in lower case.
class MountedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before any step that can fail, because TearDown runs even after a fatal failure here
    // and goes back to it.
    startDir_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "tallyrix-drives-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and the finished name is in pattern only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    root_ = pattern;
    fs::create_directories(root_ / "c" / "tallyrix");
    fs::create_directories(root_ / "c" / "ra");
    fs::create_directories(root_ / "d" / "fd");
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // a test reads it.
    std::ofstream(root_ / "c" / "ra" / "ra.log") << "ra line\r\n";
    std::ofstream(root_ / "d" / "fd" / "fd.log") << "fd line\r\n";
    fs::current_path(root_ / "c" / "tallyrix");
  }
  void TearDown() override {
    // Has to come before the removal: with the working directory deleted, current_path() in the
    // next SetUp would fail.
    fs::current_path(startDir_);
    std::error_code ignored;
    // The overload with an error code does not throw, so leftovers cannot fail a test that passed.
    fs::remove_all(root_, ignored);
  }

  std::string firstLine(PosixFiles& files, const char* name) {
    const FileId file = files.openRead(name);
    // Copied into a string of its own before the file is closed, so the result does not depend on
    // the file staying open.
    std::string line(files.readLine(file));
    files.close(file);
    return line;
  }

  fs::path startDir_;
  fs::path root_;
};

// The DOS names are in upper case and the files in lower case, so each step also needs the file
// layer to fold case below the mount.
TEST_F(MountedFilesTest, DosNamesFindTheBoardUnderItsMounts) {
  DriveMap drives;
  drives.mount('C', (root_ / "c").string());
  drives.mount('D', (root_ / "d").string());
  PosixFiles files(drives);
  files.changeDir("C:\\RA");
  // The temporary directory may be reached through a symbolic link, while the working directory is
  // reported with links resolved, so the expected path is made canonical as well.
  EXPECT_EQ(fs::current_path(), fs::canonical(root_ / "c" / "ra"));
  EXPECT_EQ(firstLine(files, "RA.LOG"), "ra line");
  // Entering a directory on D changes D's directory, not the working one.
  files.changeDir("D:\\FD");
  EXPECT_EQ(fs::current_path(), fs::canonical(root_ / "c" / "ra"));
  EXPECT_EQ(firstLine(files, "D:FD.LOG"), "fd line");
  EXPECT_EQ(firstLine(files, "RA.LOG"), "ra line");
  // Without a letter this is on C, although the last directory entered was on D.
  files.changeDir("\\TALLYRIX");
  EXPECT_EQ(fs::current_path(), fs::canonical(root_ / "c" / "tallyrix"));
}

TEST_F(MountedFilesTest, AFailureNamesTheDosNameTheHostPathAndTheReason) {
  DriveMap drives;
  drives.mount('C', (root_ / "c").string());
  drives.mount('D', (root_ / "d").string());
  PosixFiles files(drives);
  // Each row carries its call as a function, so that the throw happens inside the try block of the
  // loop and not while the table is built.
  struct Case {
    std::function<void()> operation;
    int number;
    std::string action, name, hostPath;
    int osError;
  } cases[] = {
      {[&] { files.changeDir("C:\\NOPE"); }, 76, "entering", "C:\\NOPE",
       (root_ / "c" / "NOPE").string(), ENOENT},
      {[&] { files.changeDir("D:\\NOPE"); }, 76, "entering", "D:\\NOPE",
       (root_ / "d" / "NOPE").string(), ENOENT},
      {[&] { files.openRead("C:\\RA\\MISSING.LOG"); }, 53, "opening", "C:\\RA\\MISSING.LOG",
       (root_ / "c" / "ra" / "MISSING.LOG").string(), ENOENT},
  };
  for (const Case& c : cases) {
    try {
      c.operation();
      // Reached only when nothing was thrown; without it a call that wrongly succeeds would pass
      // unnoticed.
      ADD_FAILURE() << c.name << " did not fail";
    } catch (const RunError& failure) {
      EXPECT_EQ(failure.number, c.number) << c.name;
      EXPECT_EQ(failure.action, c.action) << c.name;
      EXPECT_EQ(failure.name, c.name);
      // The missing part keeps the case of the DOS name, as there is no entry on disk whose
      // spelling could replace it.
      EXPECT_EQ(failure.hostPath, c.hostPath) << c.name;
      EXPECT_EQ(failure.osError, c.osError) << c.name;
    }
  }
}

// Here ".." is resolved by the host from the scratch tallyrix directory. The letter C is dropped,
// so the second name is looked up at the host's own root, and its unusual spelling makes it
// unlikely to exist there.
TEST_F(MountedFilesTest, WithoutMountsTheOldRuleHolds) {
  PosixFiles files;
  files.changeDir("..\\RA");
  EXPECT_EQ(fs::current_path(), fs::canonical(root_ / "c" / "ra"));
  try {
    files.changeDir("C:\\TALLYRIX-NO-SUCH-DIR");
    ADD_FAILURE() << "entered a directory that does not exist";
  } catch (const RunError& failure) {
    EXPECT_EQ(failure.number, 76);
    EXPECT_EQ(failure.hostPath, "/TALLYRIX-NO-SUCH-DIR");
  }
}

TEST_F(MountedFilesTest, A1AByteBeforeThePhysicalEndIsReported) {
  // Two lines of 5 bytes each come before the 0x1A, which puts it at byte 10 counted from 0, and
  // the 4 bytes of "lost" follow it.
  std::ofstream(root_ / "c" / "ra" / "cut.log") << "one\r\ntwo\r\n\x1a"
                                                << "lost";
  // Here the 0x1A is the last byte, so nothing is left unread and no warning may appear.
  std::ofstream(root_ / "c" / "ra" / "dos.log") << "one\r\n\x1a";
  PosixFiles files;
  std::ostringstream warnings;
  files.setWarnings(&warnings);
  files.changeDir("..\\RA");
  for (const char* name : {"CUT.LOG", "DOS.LOG"}) {
    const FileId file = files.openRead(name);
    std::string_view line;
    // The body is empty because only reaching the 0x1A matters, and that takes reading to the end.
    while (files.nextLine(file, line)) {
    }
    files.close(file);
  }
  // A log read only part way has not reached its 0x1A.
  const FileId partly = files.openRead("CUT.LOG");
  files.readLine(partly);
  files.close(partly);
  // One warning in all: DOS.LOG or the partial read would add to this text. It gives the name as
  // it was opened, then the path with the spelling found on disk.
  EXPECT_EQ(warnings.str(), "tallyrix: warning: CUT.LOG (" +
                                (fs::current_path() / "cut.log").string() +
                                "): 0x1A at byte 10: the 4 bytes after it are not read\n");
}

}  // namespace
}  // namespace tallyrix
