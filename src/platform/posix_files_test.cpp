/*
 * Checks PosixFiles against real files, FIFOs, sockets and devices: which error number a failing
 * operation raises, and what is left on disk afterwards. The tests set the scene with plain system
 * calls, run an operation through errorOf, which gives 0 when nothing is raised, and then look at
 * the bytes, modes or directory entries directly. Names are relative, so they depend on the
 * current directory being the test's own root. Where one case could disturb the next, a new
 * PosixFiles is made for each.
 */
#include "platform/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>

#include "platform/posix_files_fixture.h"

namespace tallyrix {
namespace {

using namespace posix_test;

TEST_F(PosixFilesTest, FailuresCarryTheRunsErrorNumbers) {
  make("LOGS/RA.LOG", "line\r\n");
  make("FILE.TXT", "text\r\n");
  fs::create_directory("DIR");
  ASSERT_EQ(::mkfifo("FIFO", 0666), 0) << std::strerror(errno);
  {
    // Binding creates the directory entry SOCK, and closing the descriptor leaves it there, so the
    // cases below meet a socket that nobody listens on.
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "SOCK");
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
  }
  // Longer than the 255 bytes Linux file systems commonly allow for one name.
  const std::string longComponent(300, 'A');
  std::string longPath;
  // 2100 times two bytes and the final X make 4201 bytes, over Linux's PATH_MAX of 4096. Each
  // component is one letter, so only the length of the whole path can be at fault.
  for (int i = 0; i < 2100; ++i) longPath += "A\\";
  longPath += "X";

  // The name holding a NUL is passed with its length, 7, because a plain literal would end at "RA"
  // and test another name.
  struct Case {
    const char* what;
    std::function<void(Files&)> operation;
    int number;
  } cases[] = {
      {"read, empty name", [](Files& f) { f.openRead(""); }, 52},
      {"replace, empty name", [](Files& f) { f.openReplace(""); }, 52},
      {"append, empty name", [](Files& f) { f.openAppend(""); }, 52},
      {"enter, empty name", [](Files& f) { f.changeDir(""); }, 76},
      {"close, unknown file", [](Files& f) { f.close(99); }, 52},
      {"next line, unknown file",
       [](Files& f) {
         std::string_view l;
         f.nextLine(99, l);
       },
       52},
      {"write, unknown file", [](Files& f) { f.write(99, "x"); }, 52},
      {"read, missing file", [](Files& f) { f.openRead("MISSING.LOG"); }, 53},
      {"read, missing file in a directory", [](Files& f) { f.openRead("LOGS\\MISSING.LOG"); }, 53},
      {"read, missing directory", [](Files& f) { f.openRead("NODIR\\RA.LOG"); }, 76},
      {"append, missing directory", [](Files& f) { f.openAppend("NODIR\\TALLYRIX.LOG"); }, 76},
      {"replace, missing directory", [](Files& f) { f.openReplace("NODIR\\REPORT.TXT"); }, 76},
      {"read, path through a file", [](Files& f) { f.openRead("FILE.TXT\\RA.LOG"); }, 76},
      {"append, path through a file", [](Files& f) { f.openAppend("FILE.TXT\\X.LOG"); }, 76},
      {"enter, missing directory", [](Files& f) { f.changeDir("NODIR"); }, 76},
      {"enter, missing subdirectory", [](Files& f) { f.changeDir("LOGS\\NODIR"); }, 76},
      {"enter, a file", [](Files& f) { f.changeDir("FILE.TXT"); }, 76},
      {"read, a directory", [](Files& f) { f.openRead("DIR"); }, 75},
      {"read, the current directory", [](Files& f) { f.openRead("C:"); }, 75},
      {"append, a directory", [](Files& f) { f.openAppend("DIR"); }, 75},
      {"replace, a directory", [](Files& f) { f.openReplace("DIR"); }, 75},
      {"read, a FIFO", [](Files& f) { f.openRead("FIFO"); }, 75},
      {"append, a FIFO", [](Files& f) { f.openAppend("FIFO"); }, 75},
      {"replace, a FIFO", [](Files& f) { f.openReplace("FIFO"); }, 75},
      {"read, a socket", [](Files& f) { f.openRead("SOCK"); }, 75},
      {"append, a socket", [](Files& f) { f.openAppend("SOCK"); }, 75},
      {"read, a device", [](Files& f) { f.openRead("/dev/null"); }, 75},
      {"read, NUL in the name", [](Files& f) { f.openRead(std::string_view("RA\0.LOG", 7)); }, 64},
      {"append, control byte", [](Files& f) { f.openAppend("TALLY\x01.LOG"); }, 64},
      {"replace, control byte", [](Files& f) { f.openReplace("REPORT\x1f.TXT"); }, 64},
      {"enter, control byte", [](Files& f) { f.changeDir("LOGS\t"); }, 64},
      {"read, over-long name", [&](Files& f) { f.openRead(longComponent); }, 64},
      {"append, over-long name", [&](Files& f) { f.openAppend(longComponent); }, 64},
      {"replace, over-long path", [&](Files& f) { f.openReplace(longPath); }, 64},
      {"enter, over-long name", [&](Files& f) { f.changeDir(longComponent); }, 64},
  };
  for (const Case& c : cases) {
    // A new object for each case, so that a file one case wrongly left open cannot turn the next
    // case's number into 55.
    PosixFiles files;
    EXPECT_EQ(errorOf([&] { c.operation(files); }), c.number) << c.what;
  }
  // Only what was set up is there: no refused append or replace left a new or temporary file
  // behind.
  EXPECT_EQ(entries("."), (std::vector<std::string>{"DIR", "FIFO", "FILE.TXT", "LOGS", "SOCK"}));
  EXPECT_EQ(entries("LOGS"), (std::vector<std::string>{"RA.LOG"}));
  // A refused changeDir must not have moved the process part of the way, as "LOGS\NODIR" could by
  // entering LOGS first.
  EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(PosixFilesTest, RefusedPermissionIs75) {
  // A file with no write bit is the DOS read-only attribute: refused to
  // root as well, though root's writes pass every permission bit.
  struct Case {
    const char* name;
    mode_t mode;
  } readOnly[] = {{"LOCKED.RPT", 0}, {"READONLY.RPT", 0444}, {"MINE.RPT", 0400}};
  for (const Case& c : readOnly) {
    make(c.name, "old\r\n");
    ::chmod(c.name, c.mode);
    // Renaming a new file over the old one needs write permission on the directory only, so the
    // refusal has to come from the file's own mode.
    EXPECT_EQ(errorOf([&] { files_.openReplace(c.name); }), 75) << c.name;
    struct stat st;
    ASSERT_EQ(::stat(c.name, &st), 0);
    // The mask drops the file type from st_mode and keeps the permission bits, which the refused
    // replacement must not have changed.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    ::chmod(c.name, 0600);
    EXPECT_EQ(contents(c.name), "old\r\n") << c.name;
  }
  if (::geteuid() == 0) return;
  // Writable by the others but not by its owner, the effective user.
  make("OTHERS.RPT", "old\r\n");
  ::chmod("OTHERS.RPT", 0466);
  // With 0466 the owner may only read while group and others may write. The system applies the
  // owner's bits alone to the owner, so the other write bits do not help.
  EXPECT_EQ(errorOf([&] { files_.openReplace("OTHERS.RPT"); }), 75);
  EXPECT_EQ(contents("OTHERS.RPT"), "old\r\n");
  make("LOCKED.LOG", "line\r\n");
  ::chmod("LOCKED.LOG", 0);
  make("SHUT/RA.LOG", "line\r\n");
  ::chmod("SHUT", 0);
  EXPECT_EQ(errorOf([&] { files_.openRead("LOCKED.LOG"); }), 75);
  EXPECT_EQ(errorOf([&] { files_.openReplace("LOCKED.LOG"); }), 75);
  // Without search permission on SHUT nothing inside can be reached, which must read as 75 and not
  // as a missing file or path. The mode is restored at the end because an ordinary user could not
  // otherwise list or empty the directory.
  EXPECT_EQ(errorOf([&] { files_.openRead("SHUT\\RA.LOG"); }), 75);
  EXPECT_EQ(errorOf([&] { files_.changeDir("SHUT"); }), 75);
  ::chmod("SHUT", 0755);
}

// Tests the errno table by itself, since failures such as EIO or ENFILE are hard to bring about.
// ENOENT gives 53 here, yet a missing directory, which also fails with ENOENT, must give 76: errno
// alone cannot tell the two apart.
TEST_F(PosixFilesTest, SystemFailuresKeepTheirOwnNumbers) {
  struct Case {
    int err;
    int number;
  } cases[] = {
      {ENOSPC, 61}, {EDQUOT, 61}, {EFBIG, 61},   {EIO, 57},          {EPROTO, 57},
      {EROFS, 70},  {EMFILE, 67}, {ENFILE, 67},  {EACCES, 75},       {EPERM, 75},
      {EISDIR, 75}, {ENOENT, 53}, {ENOTDIR, 76}, {ENAMETOOLONG, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorNumberFromErrno(c.err), c.number) << std::strerror(c.err);
  }
}

TEST_F(PosixFilesTest, AFullDiskIs61) {
  // An append fails at its write; a replacement's bytes go out at close.
  for (auto open : {&Files::openAppend, &Files::openReplace}) {
    PosixFiles files;
    FileId f = (files.*open)("/dev/full");
    // Both calls stand inside errorOf because the error may come from either one, depending on how
    // the file was opened.
    EXPECT_EQ(errorOf([&] {
                files.writeLine(f, "Tallyrix processed this log");
                files.close(f);
              }),
              61);
  }
  // Shows that writing to a device is allowed, although reading one is refused with 75.
  FileId sink = files_.openAppend("/dev/null");
  EXPECT_EQ(errorOf([&] { files_.write(sink, "gone"); }), 0);
}

TEST_F(PosixFilesTest, RunningOutOfDescriptorsIs67) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtime needs free descriptors of its own to check the "
                  "raised error; the errno table covers EMFILE here";
#endif
  make("RA.LOG", "line\r\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back without
  // privilege, and descriptors already open go on working.
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  // The number is kept and compared only after the limit is restored, so that a failure is
  // reported with descriptors available again.
  const int number = errorOf([&] { files_.openRead("RA.LOG"); });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(number, 67);
}

TEST_F(PosixFilesTest, AFileOpenInThisRunIs55AndIsNotEmptied) {
  make("RA.LOG", "first\r\nsecond\r\n");
  // A hard link gives the same inode a second name, so comparing names could not find that the
  // file is already open.
  ASSERT_EQ(::link("RA.LOG", "SAME.LOG"), 0);
  FileId log = files_.openRead("RA.LOG");
  EXPECT_EQ(errorOf([&] { files_.openRead("RA.LOG"); }), 55);
  EXPECT_EQ(errorOf([&] { files_.openRead("ra.log"); }), 55);
  EXPECT_EQ(errorOf([&] { files_.openRead("SAME.LOG"); }), 55);
  EXPECT_EQ(errorOf([&] { files_.openAppend("RA.LOG"); }), 55);
  EXPECT_EQ(errorOf([&] { files_.openReplace("RA.LOG"); }), 55);
  EXPECT_EQ(contents("RA.LOG"), "first\r\nsecond\r\n");
  // The refused opens must not have disturbed the first reading either: it still starts at the
  // first line.
  EXPECT_EQ(files_.readLine(log), "first");

  FileId out = files_.openAppend("OUT.LOG");
  EXPECT_EQ(errorOf([&] { files_.openReplace("out.log"); }), 55);

  files_.close(log);
  files_.close(out);
  FileId again = files_.openReplace("RA.LOG");
  files_.close(again);
  EXPECT_EQ(contents("RA.LOG"), "");

  // A report that does not exist yet, opened twice under two spellings
  // (as the ANSI copy named like the report is): the second would rename
  // itself over the first.
  make("R/KEEP", "");
  FileId report = files_.openReplace("R\\STATS.RPT");
  // No file of this name exists yet, so there is no inode to compare; both spellings have to come
  // down to the same path, R/STATS.RPT.
  EXPECT_EQ(errorOf([&] { files_.openReplace("R\\..\\R\\STATS.RPT"); }), 55);
  files_.write(report, "report\r\n");
  files_.close(report);
  EXPECT_EQ(contents("R/STATS.RPT"), "report\r\n");
}

TEST_F(PosixFilesTest, ReadingPastTheEndIs62) {
  make("SHORT.CTL", "only line\r\n");
  FileId f = files_.openRead("SHORT.CTL");
  EXPECT_EQ(files_.readLine(f), "only line");
  // readLine raises an error at the end, where nextLine just returns false.
  EXPECT_EQ(errorOf([&] { files_.readLine(f); }), 62);
}

TEST_F(PosixFilesTest, AFileIsUsedOnlyAsItWasOpened) {
  make("RA.LOG", "line\r\n");
  FileId in = files_.openRead("RA.LOG");
  FileId out = files_.openAppend("OUT.LOG");
  std::string_view line;
  // The number is valid but the file was opened the other way, which gives the same 52 as an
  // unknown number.
  EXPECT_EQ(errorOf([&] { files_.write(in, "x"); }), 52);
  EXPECT_EQ(errorOf([&] { files_.nextLine(out, line); }), 52);
  files_.close(in);
  EXPECT_EQ(errorOf([&] { files_.close(in); }), 52);
  files_.closeAll();
  EXPECT_EQ(errorOf([&] { files_.write(out, "x"); }), 52);
  // Closing everything again with nothing open must not raise.
  files_.closeAll();
}

TEST_F(PosixFilesTest, AppendingWritesAtTheEndAndSeesTheLastLineEnd) {
  struct Case {
    std::string before;
    // Only an LF ends the last line: a lone CR does not count. Nothing is added on opening, so
    // "entry" becomes "entrymore\r\n" below, and the caller has to ask first.
    bool lacksLineEnd;
  } cases[] = {
      {"", false}, {"entry\r\n", false}, {"entry\n", false}, {"entry", true}, {"entry\r", true},
  };
  for (const Case& c : cases) {
    make("TALLYRIX.LOG", c.before);
    FileId f = files_.openAppend("TALLYRIX.LOG");
    EXPECT_EQ(files_.lacksFinalLineEnd(f), c.lacksLineEnd) << c.before;
    files_.write(f, "more");
    EXPECT_TRUE(files_.lacksFinalLineEnd(f)) << c.before;
    // An empty line writes just the CR LF, which ends "more" and clears the flag.
    files_.writeLine(f, "");
    EXPECT_FALSE(files_.lacksFinalLineEnd(f)) << c.before;
    files_.close(f);
    EXPECT_EQ(contents("TALLYRIX.LOG"), c.before + "more\r\n") << c.before;
  }
  FileId fresh = files_.openAppend("NEW.LOG");
  EXPECT_FALSE(files_.lacksFinalLineEnd(fresh));
}

TEST_F(PosixFilesTest, ReplacingEmptiesTheFileAndCreatesWithTheUmask) {
  // Longer than its replacement, so any old bytes left over would show after "new".
  make("REPORT.TXT", "last week's report, longer than this one\r\n");
  FileId f = files_.openReplace("REPORT.TXT");
  files_.writeLine(f, "new");
  files_.close(f);
  EXPECT_EQ(contents("REPORT.TXT"), "new\r\n");

  // The umask in force at opening must decide the mode, as it is put back before the close: 0666
  // without the bits of 027 is 0640.
  const mode_t previous = ::umask(027);
  FileId created = files_.openReplace("CREATED.TXT");
  ::umask(previous);
  files_.close(created);
  EXPECT_EQ(fs::status("CREATED.TXT").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace tallyrix
