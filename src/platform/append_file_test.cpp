/*
 * Runs the append helpers against real descriptors, checking the bytes left in the log after a
 * success or a refusal, and the error number when room or the device runs out.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "platform/posix_files_fixture.h"

namespace tallyrix {
namespace {

using namespace posix_test;

class AppendFileTest : public PosixFilesTest {
 protected:
  // Without O_APPEND the first write would start at offset 0, over what the test had put in the
  // file.
  int openLog(const char* name) {
    const int fd = ::open(name, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    return fd;
  }
};

TEST_F(AppendFileTest, AnAppendGoesToTheEndWholeAndIsSynced) {
  make("TALLYRIX.LOG", "first\r\n");
  const int fd = openLog("TALLYRIX.LOG");
  makeRoomToAppend(fd, 8);
  appendAll(fd, "second\r\n", true);
  const std::string dir = ".";
  EXPECT_EQ(syncAppended(fd, &dir), 0);
  EXPECT_EQ(syncAppended(fd, nullptr), 0);
  ::close(fd);
  EXPECT_EQ(contents("TALLYRIX.LOG"), "first\r\nsecond\r\n");
}

// Refused before a byte is written: a log never ends in half an entry.
TEST_F(AppendFileTest, WhatCannotFitUnderTheFileSizeLimitIs61) {
  make("TALLYRIX.LOG", "0123456789");
  const int fd = openLog("TALLYRIX.LOG");
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit low = saved;
  // With 10 bytes present, 6 more reach 16 exactly and pass; 7 would make 17 and are refused.
  low.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  const int fits = errorOf([&] { makeRoomToAppend(fd, 6); });
  const int over = errorOf([&] { makeRoomToAppend(fd, 7); });
  // The limit binds the whole process, so it is restored before anything else writes a file.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ::close(fd);
  EXPECT_EQ(fits, 0);
  EXPECT_EQ(over, 61);
  EXPECT_EQ(contents("TALLYRIX.LOG"), "0123456789");
}

TEST_F(AppendFileTest, AFullDeviceFailsTheAppendWithItsNumber) {
  const int fd = ::open("/dev/full", O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  // The write fails with ENOSPC before any byte is counted, so there is nothing to take back.
  EXPECT_EQ(errorOf([&] { appendAll(fd, "entry\r\n", false); }), 61);
  ::close(fd);
}

}  // namespace
}  // namespace tallyrix
