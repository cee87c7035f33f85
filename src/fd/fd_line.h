#pragma once

#include <cstddef>
#include <cstdint>

#include "base/chain_index.h"
#include "base/console.h"
#include "base/mark.h"
#include "base/statistics_record.h"

namespace tallyrix::fd {

// A FrontDoor line's event text begins here (1-based); columns 1 to 12 hold
// the type character and the time.
inline constexpr std::size_t kTextColumn = 13;

using Counter = std::int64_t StatisticsRecord::*;

// What a rung does when its test is the first of its chain to match.
enum class Action : std::uint8_t {
  Count,            // show the mark, add 1 to the counter
  IncomingCall,     // as Count; the line also ends a pending outgoing call
  ConnectSpeed,     // the call's speed row, see countConnectSpeed
  OutgoingCall,     // as Count, and the call is pending
  CallTakenBack,    // a pending call failed: the mark, one call back, no floor
  DialFailure,      // show the mark, take one call back, not below 0
  NetmailMessage,   // see countNetmailMessage
  ReceivedFile,     // see countReceivedFile
  ConnectionTypes,  // the mark and the connection types; ends a pending call
};

struct Rung {
  LineTest test;
  Action action = Action::Count;
  Mark mark = kDot;
  Counter counter = nullptr;
};

// The commonest rung: when the test matches, show the mark and add 1.
inline constexpr Rung counts(LineTest test, Mark mark, Counter counter) {
  return {test, Action::Count, mark, counter};
}

// Takes one back from a counter that must not go below 0: a counter at 0 or
// below is set to 0.
inline void takeBackWithFloor(std::int64_t& counter) { counter = counter > 0 ? counter - 1 : 0; }

}  // namespace tallyrix::fd
