/*
 * Runs the derived totals over a table of counted values, among them negative totals and more
 * IEMSI sessions than BBS calls, and compares the whole record with the expected one.
 */
#include "base/statistics_record.h"

#include <gtest/gtest.h>

namespace tallyrix {
namespace {

TEST(DerivedTotals, FollowTheCountedCalls) {
  struct Case {
    std::int64_t totalSystemCalls, totalCallsMade, bbsCallsRcvd, iemsi;
    // The calls made and the BBS calls have no column here, as the function must leave them as
    // they were given.
    std::int64_t wantTotal, wantRcvd, wantMail, wantIemsi, wantNonIemsi;
  } cases[] = {
      {10, 4, 5, 2, 10, 6, 1, 2, 3},
      // No call counted by the mailer: the framed total shows the BBS calls.
      {0, 0, 7, 0, 7, 0, 0, 0, 7},
      {3, 5, 2, 1, 3, 0, 0, 1, 1},
      {-5, 0, 4, 0, 4, 0, 0, 0, 4},
      {-5, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 3, 0, 0, 0, 0, 0},
      {8, 2, 2, 5, 8, 6, 4, 5, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      {40000, 1, 30000, 10, 40000, 39999, 9999, 10, 29990},
  };
  for (const Case& c : cases) {
    StatisticsRecord r;
    r.totalSystemCalls = c.totalSystemCalls;
    r.totalCallsMade = c.totalCallsMade;
    r.bbsCallsRcvd = c.bbsCallsRcvd;
    r.iemsi = c.iemsi;
    computeDerivedTotals(r);
    // Both records are compared as text, so a counter changed by mistake fails the case too, and
    // the message names the counters that differ.
    EXPECT_EQ(describeCounters(r), describeCounters([&] {
                StatisticsRecord w;
                w.totalSystemCalls = c.wantTotal;
                w.totalCallsRcvd = c.wantRcvd;
                w.totalCallsMade = c.totalCallsMade;
                w.mailCallsRcvd = c.wantMail;
                w.bbsCallsRcvd = c.bbsCallsRcvd;
                w.iemsi = c.wantIemsi;
                w.nonIemsi = c.wantNonIemsi;
                return w;
              }()))
        << "totalSystemCalls " << c.totalSystemCalls << " totalCallsMade " << c.totalCallsMade
        << " bbsCallsRcvd " << c.bbsCallsRcvd << " iemsi " << c.iemsi;
  }
}

}  // namespace
}  // namespace tallyrix
