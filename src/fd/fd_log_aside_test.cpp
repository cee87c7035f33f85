/*
 * Counts a mailer log on its own thread through FdLogAside and holds the result against an
 * ordinary scan of the same bytes. The tests call the steps of the hand-over one by one: finish()
 * first, which waits for the thread, then the counts, takeAsRead() and the tape. The harness's
 * files read aside only when `readsAside` is set, before the count is built.
 */
#include "fd/fd_log_aside.h"

#include <gtest/gtest.h>

#include <string>

#include "fd/fd_log_scanner.h"
#include "support/harness.h"
#include "support/mailer_session.h"

namespace tallyrix {
namespace {

using testing::Harness;

using testing::kFdSession;
using testing::repeated;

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
    // The log is named from /RA here but as plain FD.LOG after the change of directory below, as
    // in a run that enters the log's directory later.
    FdLogAside aside(h.files, "..\\FD\\FD.LOG", "");
    ASSERT_TRUE(aside.started());
    ASSERT_TRUE(aside.finish());
    EXPECT_EQ(describeCounters(aside.counts()), describeCounters(scanned));
    // The log is replaced only after finish(), so the count is complete and only takeAsRead() is
    // affected; the tape still plays.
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
    // Leaving the block runs the destructor, which stops and joins the thread before it closes the
    // log.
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
  // With no file opened, finish() has no thread to wait for and returns false.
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
