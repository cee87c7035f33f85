#include "fd/fd_log_aside.h"

#include <gtest/gtest.h>

#include <string>

#include "fd/fd_log_scanner.h"
#include "support/harness.h"

namespace tallyrix {
namespace {

using testing::Harness;

// A session of every kind of mark: coloured and plain marks, a received
// file's strip, and lines that count in several steps.
const std::string kFdSession =
    "\r\n"
    "----------  Tue 01 Jan 93, FD 2.02\r\n"
    "+ 00:00:00  Begin, FrontDoor 2.02 (Mailer)\r\n"
    "+ 00:50:01  Calling 2:292/817, Night Owl BBS (87-36-5852576)\r\n"
    "= 00:00:10  CONNECT 9600/ARQ/V32BIS\r\n"
    "  00:16:53  sType: EMSI\r\n"
    "* 00:17:10  Using: FrontDoor 2.02\r\n"
    ": 00:17:11  Rcvd C:\\FD\\INBOUND\\E0443216.MO1; 4143b, 9s, 784 cps\r\n"
    ": 00:17:19  Msg #58 from 2:280/428 to Sysop\r\n"
    ": 01:08:01  Sent C:\\FD\\OUTBOUND\\DC5B1068.MO3; 56209b, 30s, 880 cps\r\n"
    "= 00:17:23  NO CARRIER\r\n"
    "+ 00:33:42  Incoming call at 19200 bps\r\n"
    "= 00:33:40  BUSY\r\n";

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// The count on its own: what it counts and marks is what a scan in turn
// counts and marks, and a log that changed after its count is not taken.
TEST(FdLogAside, CountsAsAScanAndTakesOnlyTheLogItCounted) {
  Harness inTurn;
  inTurn.files.addFile("/FD/FD.LOG", repeated(kFdSession, 4));
  inTurn.files.changeDir("/FD");
  StatisticsRecord scanned;
  FdLogScanner(inTurn.files, inTurn.console, inTurn.clock).scan("FD.LOG", scanned, "");

  for (const bool grows : {false, true}) {
    SCOPED_TRACE(grows ? "the log grew after its count" : "the log as counted");
    Harness h;
    h.files.readsAside = true;
    h.files.addFile("/FD/FD.LOG", repeated(kFdSession, 4));
    h.files.addDir("/RA");
    h.files.changeDir("/RA");
    FdLogAside aside(h.files, "..\\FD\\FD.LOG", "");
    ASSERT_TRUE(aside.started());
    ASSERT_TRUE(aside.finish());
    EXPECT_EQ(describeCounters(aside.counts()), describeCounters(scanned));
    if (grows) h.files.addFile("/FD/FD.LOG", repeated(kFdSession, 5));
    h.files.changeDir("/FD");
    EXPECT_EQ(aside.takeAsRead("FD.LOG"), !grows);
    ASSERT_TRUE(aside.tape().playsInto(h.console));
    ASSERT_TRUE(aside.tape().playInto(h.console));
    EXPECT_EQ(h.marks, inTurn.marks);
  }
}

TEST(FdLogAside, StopsWhenDroppedBeforeItsEnd) {
  Harness h;
  h.files.readsAside = true;
  h.files.blockSize = 64;
  h.files.addFile("/FD/FD.LOG", repeated(kFdSession, 20000));
  h.files.changeDir("/FD");
  {
    FdLogAside aside(h.files, "FD.LOG", "");
    ASSERT_TRUE(aside.started());
  }
  EXPECT_EQ(h.files.openCount(), 0u);
}

TEST(FdLogAside, NothingStartsWhereTheFilesCannotReadAside) {
  Harness h;
  h.files.addFile("/FD/FD.LOG", kFdSession);
  h.files.changeDir("/FD");
  FdLogAside aside(h.files, "FD.LOG", "");
  EXPECT_FALSE(aside.started());
  EXPECT_FALSE(aside.finish());
  EXPECT_EQ(h.files.openCount(), 0u);
}

TEST(FdLogAside, CountsAddUp) {
  StatisticsRecord record;
  record.downLoads = 2;
  record.filesPktsRcvd = 1;
  StatisticsRecord counts;
  counts.filesPktsRcvd = 5;
  counts.totalCallsMade = 3;
  addCounts(record, counts);
  EXPECT_EQ(describeCounters(record), "totalCallsMade=3 downLoads=2 filesPktsRcvd=6");
}

}  // namespace
}  // namespace tallyrix
